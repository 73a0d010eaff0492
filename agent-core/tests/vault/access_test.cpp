/*
 * Tests how the access grant is stored in `agent-access.json` under a configuration folder and
 * read back. `save_access` checks an enabled grant's folders and resolves the vault and export
 * paths to canonical ones. It also draws a new generation and token, writes indented JSON the
 * owner alone may read, and on any failure leaves the earlier file byte for byte. `load_access`
 * answers a fresh disabled grant when no file exists and fills absent members from a fresh
 * default. It accepts the object form or a positional array and reports CONFIG_ERROR or IO_ERROR
 * for anything else. `GrantFixture` supplies real folders so that a full grant passes the checks,
 * and `replace_all` fills placeholders in golden texts.
 */
#include "vault/access.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "file_facts.h"
#include "temp_dir.h"

namespace qvl::core {
namespace {

using qvl::testing::mode_of;
using qvl::testing::names_in;

namespace fs = std::filesystem;
using testing::TempDir;

// Replaces every occurrence of `from` in `text` and answers the result. For example, with `from`
// "@" and `to` "/tmp/d", "@/a @/b" becomes "/tmp/d/a /tmp/d/b".
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // Each search resumes just past the inserted text, so a replacement that itself contains `from`
  // is never scanned again.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A grant with every field set, on a real vault and real outside folders.
struct GrantFixture {
  // Every path below lives in this temporary folder and is removed with it.
  TempDir dir;
  // Not created here: `save_access` must create it, and the tests check the mode it gets.
  fs::path config = dir / "config";
  fs::path vault = dir / "vault";
  fs::path images = dir / "images";
  fs::path external = dir / "external";

  // Creates only the vault, image and external folders. The configuration and export folders are
  // left for `save_access` to make.
  GrantFixture() {
    fs::create_directories(vault);
    fs::create_directories(images);
    fs::create_directories(external);
  }

  // Sets every member. `external` is listed both as an image folder and as an external one, and
  // the export folder does not exist yet.
  Access full_grant() const {
    Access a = default_access();
    a.enabled = true;
    a.vault_path = vault.string();
    a.write = true;
    a.manage = true;
    a.export_ = true;
    a.image_directories = {images.string(), external.string()};
    a.external_directories = {external.string()};
    a.export_directory = (dir / "exports").string();
    return a;
  }

  // Reads the stored grant file back as raw bytes, so tests can compare exact text.
  std::string file_bytes() const { return TempDir::read_file(config / "agent-access.json"); }
};

// The saved file must match this text exactly: key order, two-space indent, one array element per
// line and no final newline.
TEST(SaveAccess, WritesTheGoldenTextPrivately) {
  GrantFixture f;
  auto stored = save_access(f.config, f.full_grant());
  ASSERT_TRUE(stored) << stored.error().message;

  // "@" stands for the temporary folder, and GEN and TOK for the random secrets, which are only
  // known from the stored result.
  std::string golden = R"({
  "enabled": true,
  "vaultPath": "@/vault",
  "write": true,
  "manage": true,
  "export": true,
  "imageDirectories": [
    "@/images",
    "@/external"
  ],
  "externalDirectories": [
    "@/external"
  ],
  "exportDirectory": "@/exports",
  "generation": "GEN",
  "token": "TOK"
})";
  // The path goes in before the secrets, so a GEN or TOK inside a secret is never mistaken for a
  // placeholder.
  golden = replace_all(golden, "@", f.dir.path().string());
  golden = replace_all(golden, "GEN", stored->generation);
  golden = replace_all(golden, "TOK", stored->token);
  EXPECT_EQ(f.file_bytes(), golden);

  // The file holds the pipe token: only its owner may read it, in a folder only its
  // owner may open.
  EXPECT_EQ(mode_of(f.config / "agent-access.json"), 0600u);
  // The configuration folder is created with mode 0700, so only its owner can list or enter it.
  EXPECT_EQ(mode_of(f.config), 0700u);
  // Saving an enabled grant with export on creates the export folder.
  EXPECT_TRUE(fs::is_directory(f.dir / "exports"));

  // Reading the file back must give exactly the grant that `save_access` answered, secrets
  // included.
  auto loaded = load_access(f.config);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, *stored);
}

// A value-initialised `Access` is disabled, so nothing is checked. Empty arrays are written as
// `[]` on one line and empty strings stay as "".
TEST(SaveAccess, EmptyListsAndTextsKeepTheirForm) {
  TempDir dir;
  auto stored = save_access(dir.path(), Access{});
  ASSERT_TRUE(stored);
  std::string golden = R"({
  "enabled": false,
  "vaultPath": "",
  "write": false,
  "manage": false,
  "export": false,
  "imageDirectories": [],
  "externalDirectories": [],
  "exportDirectory": "",
  "generation": "GEN",
  "token": "TOK"
})";
  golden = replace_all(golden, "GEN", stored->generation);
  golden = replace_all(golden, "TOK", stored->token);
  EXPECT_EQ(dir.read("agent-access.json"), golden);
}

// An existing grant file readable by others is rewritten with mode 0600, not left at 0644.
TEST(SaveAccess, NarrowsAnOlderGrantThatOthersCouldRead) {
  GrantFixture f;
  fs::create_directories(f.config);
  fs::path file = f.config / "agent-access.json";
  // Its content does not matter; only its mode is under test.
  f.dir.write("config/agent-access.json", "{}");
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  ASSERT_TRUE(save_access(f.config, f.full_grant()));
  EXPECT_EQ(mode_of(file), 0600u);
}

// The generation and token handed in are replaced, and two saves of the same grant never share
// either secret.
TEST(SaveAccess, RenewsGenerationAndTokenOnEverySave) {
  GrantFixture f;
  Access grant = f.full_grant();
  auto first = save_access(f.config, grant);
  auto second = save_access(f.config, grant);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->generation, grant.generation);
  EXPECT_NE(first->token, grant.token);
  EXPECT_NE(first->generation, second->generation);
  EXPECT_NE(first->token, second->token);
  // The two secrets are drawn separately and never the same text.
  EXPECT_NE(second->generation, second->token);
}

// The vault is stored as the folder the link leads to, and the export folder is created and stored
// canonically. Image folders keep their spelling, including "../images/" with its trailing slash.
TEST(SaveAccess, StoresCanonicalPathsButFoldersAsGiven) {
  GrantFixture f;
  fs::create_symlink(f.vault, f.dir / "vault-link");
  Access grant = f.full_grant();
  grant.vault_path = (f.dir / "vault-link").string();
  grant.image_directories = {(f.dir / "images/../images/").string()};
  // "vault-link/.." leads back to the temporary folder whether the link is followed or not, so the
  // stored text is the temporary folder followed by "new/deeper".
  grant.export_directory = (f.dir / "vault-link/../new/deeper").string();
  auto stored = save_access(f.config, grant);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(stored->vault_path, f.vault.string());
  EXPECT_EQ(stored->image_directories, grant.image_directories);
  EXPECT_EQ(stored->export_directory, (f.dir / "new/deeper").string());
}

// Each case starts from a successfully saved full grant, spoils one member, and expects the exact
// fault and the earlier file unchanged.
TEST(SaveAccess, RefusesWhatCannotBeAuthorised) {
  struct Case {
    std::string name;
    std::function<void(GrantFixture&, Access&)> change;
    Fault expected;
  };
  // The fault for a folder that is not an existing absolute directory named in UTF-8.
  const Fault not_a_folder{"INVALID_PATH", "授权目录无效"};
  // System errors are reported with the OS error text and number, in this form.
  const Fault missing{"IO_ERROR", "No such file or directory (os error 2)"};
  std::vector<Case> cases{
      {"vault missing", [](GrantFixture& f, Access& a) { a.vault_path = (f.dir / "nope").string(); },
       missing},
      {"vault is a file",
       [](GrantFixture& f, Access& a) { a.vault_path = f.dir.write("file.md", "x").string(); },
       {"INVALID_PATH", "笔记库不是目录"}},
      {"image folder missing",
       [](GrantFixture& f, Access& a) { a.image_directories = {(f.dir / "nope").string()}; }, missing},
      {"image folder is a file",
       [](GrantFixture& f, Access& a) { a.image_directories = {f.dir.write("img.png", "x").string()}; },
       not_a_folder},
      {"relative image folder",
       [](GrantFixture&, Access& a) { a.image_directories = {"images"}; }, not_a_folder},
      {"relative external folder",
       [](GrantFixture&, Access& a) { a.external_directories = {"external"}; }, not_a_folder},
      {"external folder is a file, checked after the image folders",
       [](GrantFixture& f, Access& a) {
         // The image folders stay valid, so the refusal can only come from the external list.
         a.external_directories = {f.dir.write("ext.md", "x").string()};
       },
       not_a_folder},
      {"external folder cut by a NUL byte",
       [](GrantFixture& f, Access& a) {
         // Cut at the NUL byte, this path would name the real external folder; it must be refused
         // rather than read as that folder.
         a.external_directories = {f.external.string() + std::string("\0/x", 3)};
       },
       not_a_folder},
      {"vault cut by a NUL byte",
       [](GrantFixture& f, Access& a) { a.vault_path = f.vault.string() + std::string("\0/x", 3); },
       {"IO_ERROR", "Invalid argument (os error 22)"}},
      // Every record and result names paths in UTF-8: such a vault could never be written.
      {"vault not named in UTF-8",
       [](GrantFixture& f, Access& a) {
         // The name is not valid UTF-8, so a grant on it is refused even though the folder exists.
         std::filesystem::create_directory(f.dir / "caf\xe9");
         a.vault_path = (f.dir / "caf\xe9").string();
       },
       not_a_folder},
      {"export on without a folder", [](GrantFixture&, Access& a) { a.export_directory.clear(); },
       {"INVALID_PATH", "请选择导出目录"}},
      {"export folder under a file",
       [](GrantFixture& f, Access& a) {
         // Creating the export folder fails because its parent is a regular file.
         a.export_directory = (f.dir.write("plain", "x") / "exports").string();
       },
       {"IO_ERROR", "Not a directory (os error 20)"}},
  };
  // Each case gets a fresh fixture, so no change leaks into the next case.
  for (const auto& c : cases) {
    GrantFixture f;
    auto before = save_access(f.config, f.full_grant());
    ASSERT_TRUE(before) << c.name;
    // The bytes of the valid grant, which a refused save must leave as they are.
    std::string bytes = f.file_bytes();

    Access grant = f.full_grant();
    c.change(f, grant);
    auto r = save_access(f.config, grant);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.expected) << c.name;
    // A refused save must not rewrite or truncate the stored grant.
    EXPECT_EQ(f.file_bytes(), bytes) << c.name;
  }
}

// With access off, paths are stored without being checked or resolved, even a missing vault and a
// relative image folder with export on.
TEST(SaveAccess, WithAccessOffStoresPathsAsGiven) {
  TempDir dir;
  Access grant = default_access();
  grant.vault_path = "/no/such/vault";
  grant.image_directories = {"relative/images"};
  grant.export_ = true;
  auto stored = save_access(dir.path(), grant);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(stored->vault_path, "/no/such/vault");
  EXPECT_EQ(stored->image_directories, grant.image_directories);

  // The same grant enabled is refused. The missing vault is reported (IO_ERROR) before the
  // relative image folder or the empty export folder, which would give INVALID_PATH.
  grant.enabled = true;
  auto refused = save_access(dir.path(), grant);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "IO_ERROR");
}

// A write that the system refuses halfway (the file size limit here, which holds for
// every user, root included) leaves the stored grant and the folder as they were.
TEST(SaveAccess, AFailedWriteLeavesTheFileUnchanged) {
  // A valid grant is stored first, so there are known bytes that must survive the failing save.
  GrantFixture f;
  ASSERT_TRUE(save_access(f.config, f.full_grant()));
  std::string bytes = f.file_bytes();

  // The current limits are kept, so they can be restored right after the failing save.
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the test
  // process.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // 64 bytes is far shorter than a full grant's text, so the save fails partway through its write.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = save_access(f.config, f.full_grant());
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  // The limit is restored before any assertion, so a failed assertion cannot leave the test
  // process limited.
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "IO_ERROR");
  EXPECT_EQ(f.file_bytes(), bytes);
  // The failed save leaves no partial or temporary file behind in the configuration folder.
  EXPECT_EQ(names_in(f.config), std::vector<std::string>{"agent-access.json"});
}

// With no file, each load draws new secrets (36 characters each) and writes nothing to disk.
TEST(LoadAccess, WithoutAFileAnswersAFreshDisabledGrant) {
  TempDir dir;
  auto first = load_access(dir.path());
  auto second = load_access(dir.path());
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first->enabled);
  EXPECT_EQ(first->vault_path, "");
  EXPECT_TRUE(first->image_directories.empty());
  // The generation drawn for a missing file is 36 characters long.
  EXPECT_EQ(first->generation.size(), 36u);
  EXPECT_NE(first->generation, first->token);
  EXPECT_NE(first->generation, second->generation);
  EXPECT_NE(first->token, second->token);
  // Loading never creates the grant file.
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// Unknown members of any shape are ignored. Absent ones come from a default whose generation and
// token are drawn anew on each load.
TEST(LoadAccess, MissingMembersComeFromAFreshDefault) {
  TempDir dir;
  dir.write("agent-access.json",
            R"({"vaultPath": "/v", "enabled": true, "unknown": [1, {"x": null}]})");
  auto first = load_access(dir.path());
  auto second = load_access(dir.path());
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->enabled);
  EXPECT_EQ(first->vault_path, "/v");
  EXPECT_FALSE(first->write || first->manage || first->export_);
  EXPECT_TRUE(first->external_directories.empty());
  EXPECT_EQ(first->export_directory, "");
  EXPECT_NE(first->generation, second->generation);
  EXPECT_NE(first->token, second->token);
}

// An empty generation or token in the file is replaced by a freshly drawn 36-character one on
// every load.
TEST(LoadAccess, AnEmptySecretIsNeverKept) {
  TempDir dir;
  dir.write("agent-access.json", R"({"enabled": true, "generation": "", "token": ""})");
  auto first = load_access(dir.path());
  auto second = load_access(dir.path());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->generation.size(), 36u);
  EXPECT_EQ(first->token.size(), 36u);
  EXPECT_NE(first->token, second->token);
}

// The array form lists members by position in record order. A shorter array leaves the remaining
// members at their defaults.
TEST(LoadAccess, ReadsTheArrayForm) {
  TempDir dir;
  dir.write("agent-access.json", R"([true, "/v", true, false, true, ["/i"], [], "/e", "g", "t"])");
  auto a = load_access(dir.path());
  ASSERT_TRUE(a) << a.error().message;
  // Aggregate initialisation follows the same member order as the array.
  Access expected{true, "/v", true, false, true, {"/i"}, {}, "/e", "g", "t"};
  EXPECT_EQ(*a, expected);

  dir.write("agent-access.json", R"([true, "/v"])");
  auto short_form = load_access(dir.path());
  ASSERT_TRUE(short_form);
  EXPECT_EQ(short_form->vault_path, "/v");
  EXPECT_FALSE(short_form->write);
}

// Each text must be refused with CONFIG_ERROR, and each message is checked as the reader words it.
TEST(LoadAccess, RefusesWhatIsNotAGrant) {
  struct Case {
    std::string text;
    // For syntax errors, only the trailing position is compared, because the wording before it
    // comes from the JSON reader.
    std::string message;  // for syntax errors, only the position the reader names
  };
  // Each case gets its own temporary folder and file.
  for (const auto& [text, message] : std::vector<Case>{
           {"", " at line 1 column 1"},
           {"{\n  \"enabled\": true,\n}", " at line 3 column 1"},
           {R"({"enabled": true, "enabled": true})", "duplicate key `enabled` at line 1 column 27"},
           {"{} {}", "trailing characters at line 1 column 4"},
           {R"({"enabled": null})", "invalid type for `enabled`: expected a boolean, found null"},
           {R"({"vaultPath": 3})", "invalid type for `vaultPath`: expected a string, found an integer"},
           {R"({"imageDirectories": ["/a", 1]})",
            "invalid type for `imageDirectories`: expected an array of strings, found an integer"},
           {R"({"externalDirectories": "/a"})",
            "invalid type for `externalDirectories`: expected an array of strings, found a string"},
           {R"({"token": null})", "invalid type for `token`: expected a string, found null"},
           {R"("grant")", "invalid type: expected an object, found a string"},
           {R"([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11])", "invalid length 11, expected at most 10 values"},
           {R"([1])", "invalid type for `enabled`: expected a boolean, found an integer"},
       }) {
    TempDir dir;
    dir.write("agent-access.json", text);
    auto r = load_access(dir.path());
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().code, "CONFIG_ERROR") << text;
    // Messages starting with " at line" are syntax errors, whose wording is the reader's; the
    // other messages must match in full.
    if (message.starts_with(" at line")) {
      EXPECT_TRUE(r.error().message.ends_with(message)) << r.error().message;
    } else {
      EXPECT_EQ(r.error().message, message) << text;
    }
  }
}

// A directory standing where the grant file belongs is an I/O failure, not a missing grant.
TEST(LoadAccess, AnUnreadableFileIsAnIoError) {
  TempDir dir;
  fs::create_directories(dir / "agent-access.json");
  auto r = load_access(dir.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), new_fault("IO_ERROR", "Is a directory (os error 21)"));
}

// Only a grant file that is not there means "no grant"; anything else at its name is a
// failure to report, and a FIFO there is never opened (the read would block).
TEST(LoadAccess, OnlyAMissingFileIsNoGrant) {
  // With nothing at the file's name, loading succeeds.
  TempDir dir;
  EXPECT_TRUE(load_access(dir.path()));
  // A FIFO at the file's name must be refused with IO_ERROR; opening it to read would block.
  ASSERT_EQ(::mkfifo((dir / "agent-access.json").c_str(), 0600), 0);
  auto fifo = load_access(dir.path());
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().code, "IO_ERROR");
  dir.write("plain", "x");
  // Here the configuration "folder" is a regular file, so the grant path below it fails with
  // ENOTDIR.
  auto below_a_file = load_access(dir / "plain");
  ASSERT_FALSE(below_a_file);
  EXPECT_EQ(below_a_file.error(), new_fault("IO_ERROR", "Not a directory (os error 20)"));
}

// The JSON value holds the ten members in record order under their camelCase keys, with `export_`
// written as "export".
TEST(AccessToValue, HoldsTheTenMembersInRecordOrder) {
  Access a{true, "/v", false, true, false, {"/i"}, {"/e"}, "/x", "g", "t"};
  EXPECT_EQ(compact_json(access_to_value(a)),
            R"({"enabled":true,"vaultPath":"/v","write":false,"manage":true,"export":false,)"
            R"("imageDirectories":["/i"],"externalDirectories":["/e"],"exportDirectory":"/x",)"
            R"("generation":"g","token":"t"})");
  // Reading a value whose keys are sorted gives back the same grant, so reading does not depend on
  // key order.
  auto back = access_from_value(sorted_json(access_to_value(a)));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, a);
}

}  // namespace
}  // namespace qvl::core
