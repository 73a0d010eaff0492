/*
 * Checks the manifest shipped inside the program and the reader of manifest texts. The built-in
 * text is read twice. A key-ordered read checks its exact layout and raw entries, and
 * builtin_update_manifest gives the typed record. The reader test lists texts that must be refused
 * and one minimal manifest that must be read.
 */
#include "update_check/update_manifest.h"

#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "base/program_version.h"
#include "update_check/update_sites.h"

namespace qvl::app {
namespace {

TEST(BuiltinUpdateManifest, IsThePublishedCopyOfThisVersion) {
  std::string_view text = builtin_update_manifest_text();
  // The text must end with a closing brace and a newline, as a saved file does.
  ASSERT_TRUE(text.ends_with("}\n"));
  auto ordered = core::read_ordered_json(text);
  ASSERT_TRUE(ordered) << ordered.error();
  std::vector<std::string> keys;
  for (const auto& item : ordered->items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "releaseDate", "highlights", "releaseNotesIntro",
                                            "releaseNotesPatchTitle", "releaseNotesMajorTitle", "releaseNotesPatch",
                                            "releaseNotesMajor", "downloadUrl", "downloadUrlArm64", "releaseNotes",
                                            "downloadUrlNsisX64", "downloadUrlNsisArm64", "downloadUrlMsixBundle",
                                            "downloadUrlMsixX64", "downloadUrlMsixArm64",
                                            "releaseNotesPatchHistoryTitle", "releaseNotesPatchHistory"}));
  // The notes of the current patch must be the same list as releaseNotes, which is the list the
  // program shows.
  EXPECT_EQ((*ordered)["releaseNotesPatch"], (*ordered)["releaseNotes"]);
  EXPECT_EQ((*ordered)["releaseNotesPatchHistory"].size(), 2u);

  auto manifest = builtin_update_manifest();
  ASSERT_TRUE(manifest) << core::fault_to_string(manifest.error());
  // The built-in manifest is the published file of this very version.
  EXPECT_EQ(manifest->version, core::kProgramVersion);
  const std::string downloads = "https://" + update_sites().download_host + "/downloads/";
  // The addresses the program opens lead a Linux user to the download page, never to an
  // installer of another system; those stay under their own keys.
  EXPECT_EQ(manifest->download_url, downloads);
  EXPECT_EQ(manifest->download_url_arm64, downloads);
  // Installers for other systems are named after this version and are kept only under their own
  // keys.
  EXPECT_EQ((*ordered)["downloadUrlNsisX64"], downloads + "Quorvel_1.4.3_x64-setup.exe");
  EXPECT_EQ((*ordered)["downloadUrlMsixX64"], downloads + "Quorvel_1.4.3_x64.msix");
  ASSERT_EQ(manifest->release_notes.size(), 3u);
  EXPECT_TRUE(manifest->release_notes[0].starts_with("新增：表格提供边缘操作"));
}

TEST(ReadUpdateManifest, RefusesWhatIsNoManifest) {
  // Refused in turn: a top-level array, a numeric version, a null downloadUrl, a numeric
  // downloadUrlArm64, releaseNotes given as a string, and content after the object.
  for (const char* text : {R"([])", R"({"version":1,"downloadUrl":"x"})", R"({"version":"1","downloadUrl":null})",
                           R"({"version":"1","downloadUrl":"x","downloadUrlArm64":2})",
                           R"({"version":"1","downloadUrl":"x","releaseNotes":"a"})",
                           R"({"version":"1","downloadUrl":"x"} [])"}) {
    EXPECT_FALSE(read_update_manifest(text)) << text;
  }
  // Key order does not matter. A null downloadUrlArm64 reads as absent, and a missing releaseNotes
  // reads as an empty list.
  auto bare = read_update_manifest(R"({"downloadUrl":"x","version":"1","downloadUrlArm64":null})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_FALSE(bare->download_url_arm64);
  EXPECT_TRUE(bare->release_notes.empty());
}

}  // namespace
}  // namespace qvl::app
