/*
 * Tests check_install against a freshly built InstallFolder. A consistent install answers its
 * bundle, and each way of breaking it gives its own failure text. The programs are hashed in a
 * fixed order, and the digest and record caches reuse a file only while its stamp holds. Every
 * case starts from a new folder, changes it, and compares the answer or the exact error text.
 */
#include "check_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <functional>
#include <string>
#include <vector>

#include "base/json_reader.h"
#include "file_changes.h"
#include "launcher_test_support.h"

namespace qvl::launcher {
namespace {

using testing::bundle_text;
using testing::InstallFolder;
namespace fs = std::filesystem;

// The text launcher_io_error_text gives for ENOENT. A missing pair file or program expects it
// bare, and a missing versioned server expects it after "UPDATE_INCOMPLETE: ".
const std::string kNotFound = "No such file or directory (os error 2)";

// Each case changes the install in a way the check must accept, and the answer must still equal
// the bundle the folder was built with.
TEST(CheckInstall, AnswersTheCurrentBundleOfAConsistentInstall) {
  struct Case {
    std::string name;
    std::function<void(InstallFolder&)> mutate;
  };
  std::vector<Case> cases{
      {"as installed", [](auto&) {}},
      {"pair server as an array of the four texts",
       [](auto& i) {
         // The pair's server is written as an array of the four texts (version, server, app and
         // launcher hash), which the check accepts as well as the object form.
         const auto& b = i.bundle;
         i.write_pair(R"([")" + b.version + R"(",")" + b.serverSha256 + R"(",")" + b.appSha256 +
                      R"(",")" + b.launcherSha256 + R"("])");
       }},
      {"unknown members in the records",
       [](auto& i) {
         std::string current = bundle_text(i.bundle);
         // Inserting right after the opening brace puts an unknown member first, and the check
         // must pass over it.
         current.insert(1, R"("note":1,)");
         i.dir.write("mcp/current.json", current);
         // The pair carries an unknown array member beside app, mcp and the real server bundle.
         i.dir.write(".qvl-pair.json", R"({"future":[1],"app":")" + i.bundle.appSha256 +
                                           R"(","mcp":")" + i.bundle.launcherSha256 +
                                           R"(","server":)" + bundle_text(i.bundle) + "}");
       }},
      {"version folder is a link that stays inside",
       [](auto& i) {
         // The real version folder is renamed, and a relative link under the old name points to
         // it, so the path still resolves inside mcp.
         fs::rename(i.path() / "mcp/1.4.3", i.path() / "mcp/store");
         fs::create_directory_symlink("store", i.path() / "mcp/1.4.3");
       }},
  };
  // A new InstallFolder for each case keeps one case's change out of the next.
  for (auto& c : cases) {
    InstallFolder install;
    c.mutate(install);
    auto r = check_install(install.path());
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(*r, install.bundle) << c.name;
  }
}

// Each case breaks one thing and expects exactly one failure text, either a constant of the check
// or a text derived from the system or the JSON reader.
TEST(CheckInstall, NamesEachWayAnInstallCanBeBroken) {
  struct Case {
    std::string name;
    std::function<void(InstallFolder&)> mutate;
    std::string text;
  };
  // Copies of the check's text constants, so that every case's expected text has the type
  // std::string.
  const std::string not_installed(kNotInstalled);
  const std::string pointer_damaged(kVersionPointerDamaged);
  const std::string pair_missing(kPairListMissing);
  const std::string switch_unfinished(kVersionSwitchUnfinished);
  const std::string folder_invalid(kVersionFolderInvalid);
  const std::string mismatch(kProgramsMismatch);
  // Writes the records from a bundle with another version, so that the version text itself is what
  // the check refuses.
  auto with_version = [](std::string version) {
    return [version](InstallFolder& i) {
      i.bundle.version = version;
      i.write_records();
    };
  };
  // Takes a pointer to one of Bundle's string members and appends "0" to it in the pair's server
  // only, so the pointer and the pair differ in exactly that member.
  auto with_server_member = [](std::string core::Bundle::*member) {
    return [member](InstallFolder& i) {
      core::Bundle other = i.bundle;
      other.*member += "0";
      i.write_pair(bundle_text(other));
    };
  };
  // Upper-cases a hex digest. The case using it expects a mismatch, so a hash must be recorded
  // exactly as the check's digest text reads.
  auto upper = [](std::string hex) {
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
  };
  std::vector<Case> cases{
      {"current.json missing", [](auto& i) { fs::remove(i.path() / "mcp/current.json"); },
       not_installed},
      {"current.json is a folder",
       [](auto& i) {
         // A folder in place of current.json counts as not installed, the same as a missing file.
         fs::remove(i.path() / "mcp/current.json");
         fs::create_directory(i.path() / "mcp/current.json");
       },
       not_installed},
      {"current.json not JSON", [](auto& i) { i.dir.write("mcp/current.json", "{\"version\""); },
       pointer_damaged},
      {"current.json lacks a member",
       [](auto& i) { i.dir.write("mcp/current.json", R"({"version":"1.4.3"})"); },
       pointer_damaged},
      {"current.json gives a member twice",
       [](auto& i) {
         // A second version member inserted at the front gives the member twice. The check refuses
         // this as a damaged pointer rather than taking either value.
         std::string current = bundle_text(i.bundle);
         current.insert(1, R"("version":"9.9.9",)");
         i.dir.write("mcp/current.json", current);
       },
       pointer_damaged},
      {"pair file missing", [](auto& i) { fs::remove(i.path() / ".qvl-pair.json"); }, kNotFound},
      {"pair file not JSON", [](auto& i) { i.dir.write(".qvl-pair.json", "{\"app\":"); },
       core::read_json("{\"app\":").error()},
      {"pair without server",
       [](auto& i) {
         // A pair with app and mcp but no server counts as a missing pair list, as does a null
         // server, a server lacking a member, a server given as a text, or an array in place of
         // the pair.
         i.dir.write(".qvl-pair.json", R"({"app":")" + i.bundle.appSha256 + R"(","mcp":")" +
                                           i.bundle.launcherSha256 + R"("})");
       },
       pair_missing},
      {"pair server null", [](auto& i) { i.write_pair("null"); }, pair_missing},
      {"pair server lacks a member",
       [](auto& i) { i.write_pair(R"({"version":"1.4.3","serverSha256":"x","appSha256":"y"})"); },
       pair_missing},
      {"pair server a text", [](auto& i) { i.write_pair("\"1.4.3\""); }, pair_missing},
      {"pair is an array", [](auto& i) { i.dir.write(".qvl-pair.json", "[]"); }, pair_missing},
      {"pair server has another version", with_server_member(&core::Bundle::version),
       switch_unfinished},
      {"pair server has another server hash", with_server_member(&core::Bundle::serverSha256),
       switch_unfinished},
      {"pair server has another app hash", with_server_member(&core::Bundle::appSha256),
       switch_unfinished},
      {"pair server has another launcher hash", with_server_member(&core::Bundle::launcherSha256),
       switch_unfinished},
      {"pair mcp is the tool server's hash",
       [](auto& i) {
         // mcp holds the tool server's hash instead of the launcher's, which the check reports as
         // an unfinished switch.
         i.dir.write(".qvl-pair.json", R"({"app":")" + i.bundle.appSha256 + R"(","mcp":")" +
                                           i.bundle.serverSha256 + R"(","server":)" +
                                           bundle_text(i.bundle) + "}");
       },
       switch_unfinished},
      {"pair app absent",
       [](auto& i) {
         // A pair without app, or with a null app as in the next case, is an unfinished switch
         // rather than a missing list, since its server member is intact.
         i.dir.write(".qvl-pair.json", R"({"mcp":")" + i.bundle.launcherSha256 +
                                           R"(","server":)" + bundle_text(i.bundle) + "}");
       },
       switch_unfinished},
      {"pair app not a text",
       [](auto& i) {
         i.dir.write(".qvl-pair.json", R"({"app":null,"mcp":")" + i.bundle.launcherSha256 +
                                           R"(","server":)" + bundle_text(i.bundle) + "}");
       },
       switch_unfinished},
      {"version of two parts", with_version("1.4"), folder_invalid},
      {"version of four parts", with_version("1.4.3.0"), folder_invalid},
      {"version part with a letter", with_version("1.4a.3"), folder_invalid},
      {"version with an empty part", with_version("1..3"), folder_invalid},
      {"version empty", with_version(""), folder_invalid},
      {"version leaving the folder", with_version("../../x"), folder_invalid},
      {"versioned server missing",
       [](auto& i) { fs::remove(i.path() / "mcp/1.4.3/qvl-mcp-server"); },
       "UPDATE_INCOMPLETE: " + kNotFound},
      {"version folder links outside, hashes matching",
       [](auto& i) {
         // The outside folder holds a server with the same bytes as the installed one, yet a
         // version folder leading out of the install is still refused as a mismatch.
         i.outside.write("qvl-mcp-server", "server 1.4.3");
         fs::remove_all(i.path() / "mcp/1.4.3");
         fs::create_directory_symlink(i.outside.path(), i.path() / "mcp/1.4.3");
       },
       mismatch},
      {"server file links outside",
       [](auto& i) {
         // A server file linking outside is refused the same way, even though its bytes equal the
         // installed server's.
         i.outside.write("server", "server 1.4.3");
         fs::remove(i.path() / "mcp/1.4.3/qvl-mcp-server");
         fs::create_symlink(i.outside.path() / "server", i.path() / "mcp/1.4.3/qvl-mcp-server");
       },
       mismatch},
      {"tool server replaced", [](auto& i) { i.dir.write("mcp/1.4.3/qvl-mcp-server", "other"); },
       mismatch},
      {"desktop program replaced by another build",
       [](auto& i) { i.dir.write("quorvel", "other app"); }, mismatch},
      {"launcher replaced", [](auto& i) { i.dir.write("qvl-mcp", "other launcher"); }, mismatch},
      {"hashes recorded in upper case",
       [&](auto& i) {
         // Both records agree with each other, but the app hash is upper case, so it no longer
         // equals the computed digest text.
         i.bundle.appSha256 = upper(i.bundle.appSha256);
         i.write_records();
       },
       mismatch},
      {"desktop program missing", [](auto& i) { fs::remove(i.path() / "quorvel"); }, kNotFound},
      {"launcher missing", [](auto& i) { fs::remove(i.path() / "qvl-mcp"); }, kNotFound},
  };
  // For a failing case, ASSERT_FALSE stops the test before r.error() could be read from a success.
  for (auto& c : cases) {
    InstallFolder install;
    c.mutate(install);
    auto r = check_install(install.path());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.text) << c.name;
  }
}

// The server is hashed first. With it changed, the missing desktop program is never reached, so
// the error is the mismatch and not ENOENT. With the server restored and the app changed, the
// missing launcher is not reached either.
TEST(CheckInstall, HashesTheServerThenTheDesktopProgramThenTheLauncher) {
  InstallFolder install;
  install.dir.write("mcp/1.4.3/qvl-mcp-server", "other");
  fs::remove(install.path() / "quorvel");
  EXPECT_EQ(check_install(install.path()).error(), kProgramsMismatch);

  install.dir.write("mcp/1.4.3/qvl-mcp-server", "server 1.4.3");
  install.dir.write("quorvel", "other app");
  fs::remove(install.path() / "qvl-mcp");
  EXPECT_EQ(check_install(install.path()).error(), kProgramsMismatch);
}

// The one-argument check sees a replaced launcher on the very next call, and accepts the install
// again once the original bytes are back.
TEST(CheckInstall, SeesAReplacedFileOnTheNextCall) {
  InstallFolder install;
  ASSERT_TRUE(check_install(install.path()));
  install.dir.write("qvl-mcp", "launcher 2");
  EXPECT_EQ(check_install(install.path()).error(), kProgramsMismatch);
  install.dir.write("qvl-mcp", "launcher");
  EXPECT_TRUE(check_install(install.path()));
}

using qvl::testing::copy_times;
using qvl::testing::let_the_file_clock_pass;
using qvl::testing::write_in_place;

// Each case changes the launcher between checks and counts digest hits. Only the launcher may be
// hashed again, whether or not its bytes changed.
TEST(CheckInstall, RemembersDigestsOnlyWhileEveryStampOfTheProgramHolds) {
  struct Case {
    std::string name;
    // Changes the launcher "qvl-mcp" ("launcher"), the last program checked, between two
    // checks; `saved` holds its times from before.
    std::function<void(InstallFolder&, const fs::path& saved)> change;
    // True when the change alters the launcher's bytes, so the check must refuse with a mismatch.
    // Otherwise it must still pass.
    bool bytes_changed;
  };
  std::vector<Case> cases{
      {"replaced by a file of the same size and times",
       [](auto& i, const fs::path& saved) {
         // Same size as "launcher" and the same times, but a new inode once renamed over it.
         i.dir.write("qvl-mcp.new", "Launcher");
         copy_times(saved, i.path() / "qvl-mcp.new");
         fs::rename(i.path() / "qvl-mcp.new", i.path() / "qvl-mcp");
       },
       true},
      {"rewritten in place, size and times kept",
       [](auto& i, const fs::path& saved) {
         // Same inode, size and times. Only the change time, moved by the write and again by
         // setting the times, can tell it apart.
         write_in_place(i.path() / "qvl-mcp", "Launcher");
         copy_times(saved, i.path() / "qvl-mcp");
       },
       true},
      {"truncated",
       [](auto& i, const fs::path& saved) {
         // Truncated to two bytes, then given back its times, so the size differs.
         fs::resize_file(i.path() / "qvl-mcp", 2);
         copy_times(saved, i.path() / "qvl-mcp");
       },
       true},
      {"truncated and written again to its size, times kept",
       [](auto& i, const fs::path& saved) {
         // Cut to nothing and written back to the old size with one letter changed. The times are
         // restored, so only the change time moves.
         fs::resize_file(i.path() / "qvl-mcp", 0);
         write_in_place(i.path() / "qvl-mcp", "launcheR");
         copy_times(saved, i.path() / "qvl-mcp");
       },
       true},
      {"chmod-ed after a rewrite in place",
       [](auto& i, const fs::path& saved) {
         write_in_place(i.path() / "qvl-mcp", "Launcher");
         copy_times(saved, i.path() / "qvl-mcp");
         // chmod moves the change time again, but the bytes already differ.
         fs::permissions(i.path() / "qvl-mcp", fs::perms::owner_read);
       },
       true},
      {"chmod-ed only",
       [](auto& i, const fs::path&) { fs::permissions(i.path() / "qvl-mcp", fs::perms::owner_read); },
       false},
      {"touched only",
       [](auto& i, const fs::path&) {
         // utimensat with null times sets both times to now. The bytes stay the same, so the check
         // passes, yet the program is still hashed again.
         ASSERT_EQ(::utimensat(AT_FDCWD, (i.path() / "qvl-mcp").c_str(), nullptr, 0), 0);
       },
       false},
  };
  for (auto& c : cases) {
    InstallFolder install;
    // An empty file that takes the launcher's times, so that a change can put them back
    // afterwards.
    install.dir.write("times", "");
    copy_times(install.path() / "qvl-mcp", install.path() / "times");
    // Called before the first check, so that the stamps of the writes above have settled when the
    // checks read them.
    let_the_file_clock_pass();
    // 0 as the settling time, so a digest is kept as soon as it is read.
    FileDigestCache digests(0);
    ASSERT_TRUE(check_install(install.path(), digests)) << c.name;
    // The second check answers all three programs from memory, which gives three hits.
    ASSERT_TRUE(check_install(install.path(), digests)) << c.name;
    const auto remembered = digests.hits();
    EXPECT_EQ(remembered, 3u) << c.name << ": an unchanged install is not read again";

    c.change(install, install.path() / "times");
    auto r = check_install(install.path(), digests);
    if (c.bytes_changed) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), kProgramsMismatch) << c.name;
    } else {
      EXPECT_TRUE(r) << c.name;
    }
    // The server and the desktop program still hit, adding two, while the changed launcher is
    // hashed again in every case, the harmless ones included.
    EXPECT_EQ(digests.hits(), remembered + 2) << c.name << ": the changed program was hashed again";
  }
}

TEST(CheckInstall, KeepsNoDigestOfAProgramChangedJustBeforeItWasRead) {
  // With the default settling time a program written a moment ago is hashed on every
  // check, so two writes inside one tick of the file clock cannot hide behind one stamp.
  InstallFolder install;
  FileDigestCache digests;
  ASSERT_TRUE(check_install(install.path(), digests));
  ASSERT_TRUE(check_install(install.path(), digests));
  // Zero hits: the install was just written, so neither check kept a digest.
  EXPECT_EQ(digests.hits(), 0u);
}

}  // namespace
}  // namespace qvl::launcher

namespace qvl::launcher {
namespace {

// Each case changes mcp/current.json between two checks and counts record hits. A refusal must
// come from the record read again, never from the remembered bytes.
TEST(CheckInstall, RemembersRecordsOnlyWhileEveryStampOfTheRecordHolds) {
  // "mcp/current.json" naming 1.4.4 is as long as the one naming 1.4.3, and no longer
  // agrees with the pair.
  struct Case {
    std::string name;
    std::function<void(InstallFolder&, const fs::path& current, const fs::path& saved)> change;
    std::string refusal;  // empty: the install still passes, from a record read again
  };
  // The pointer rewritten to name 1.4.4, the same length as 1.4.3, so size alone cannot reveal the
  // change.
  auto other_version = [](const InstallFolder& i) {
    core::Bundle b = i.bundle;
    b.version = "1.4.4";
    return bundle_text(b);
  };
  std::vector<Case> cases{
      {"replaced by a file of the same size and times",
       [&](InstallFolder& i, const fs::path& current, const fs::path& saved) {
         // A new inode with the same size and times. The check reads 1.4.4 against the pair's
         // 1.4.3 and reports an unfinished switch.
         i.dir.write("mcp/current.new", other_version(i));
         copy_times(saved, i.path() / "mcp/current.new");
         fs::rename(i.path() / "mcp/current.new", current);
       },
       std::string(kVersionSwitchUnfinished)},
      {"rewritten in place, size and times kept",
       [&](InstallFolder& i, const fs::path& current, const fs::path& saved) {
         // Same inode, size and times, yet the moved change time forces a read, which finds the
         // disagreeing version.
         write_in_place(current, other_version(i));
         copy_times(saved, current);
       },
       std::string(kVersionSwitchUnfinished)},
      {"truncated",
       [](InstallFolder&, const fs::path& current, const fs::path& saved) {
         // Two bytes of the pointer no longer parse, so it is reported as damaged.
         fs::resize_file(current, 2);
         copy_times(saved, current);
       },
       std::string(kVersionPointerDamaged)},
      {"removed", [](InstallFolder&, const fs::path& current, const fs::path&) { fs::remove(current); },
       std::string(kNotInstalled)},
      {"chmod-ed only",
       [](InstallFolder&, const fs::path& current, const fs::path&) {
         // Only the mode changes: the bytes are the same, so the install passes after current.json
         // is read again.
         fs::permissions(current, fs::perms::owner_read);
       },
       ""},
      {"touched only",
       [](InstallFolder&, const fs::path& current, const fs::path&) {
         // Only the times change, to now, with the same outcome as the chmod case.
         ASSERT_EQ(::utimensat(AT_FDCWD, current.c_str(), nullptr, 0), 0);
       },
       ""},
  };
  for (auto& c : cases) {
    InstallFolder install;
    const fs::path current = install.path() / "mcp/current.json";
    install.dir.write("times", "");
    copy_times(current, install.path() / "times");
    let_the_file_clock_pass();
    FileDigestCache digests(0);
    // Settling time 0, so records are kept as soon as they are read.
    RecordFileCache records(0);
    ASSERT_TRUE(check_install(install.path(), digests, records)) << c.name;
    // The second check answers both records from memory, which gives two hits.
    ASSERT_TRUE(check_install(install.path(), digests, records)) << c.name;
    const auto remembered = records.hits();
    EXPECT_EQ(remembered, 2u) << c.name << ": unchanged records are not read again";

    c.change(install, current, install.path() / "times");
    auto r = check_install(install.path(), digests, records);
    if (c.refusal.empty()) {
      EXPECT_TRUE(r) << c.name;
      // One more hit, because the pair still came from memory while current.json was read again.
      EXPECT_EQ(records.hits(), remembered + 1) << c.name << ": the changed record was read again";
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.refusal) << c.name;
    }
  }
}

// With the default settling time, records written a moment ago are never kept, so both checks read
// them and the hits stay at zero.
TEST(CheckInstall, KeepsNoRecordWrittenJustBeforeItWasRead) {
  InstallFolder install;
  FileDigestCache digests;
  RecordFileCache records;
  ASSERT_TRUE(check_install(install.path(), digests, records));
  ASSERT_TRUE(check_install(install.path(), digests, records));
  EXPECT_EQ(records.hits(), 0u);
}

}  // namespace
}  // namespace qvl::launcher
