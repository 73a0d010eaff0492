/*
 * Tests install verification. verify_install_pair reads .qvl-pair.json and compares the hashes of
 * the desktop program and the launcher. When the pair names a server, it also follows
 * mcp/current.json to the versioned server file and checks that file's hash. Each failure is
 * reported with an InstallErrorKind and a text. The tests also cover version-name rules, building
 * the server path, hash_app_and_launcher and update_in_progress. update_in_progress reads
 * .qvl-update.json and counts a lease as active only while its owner process runs with the
 * recorded start time. The fixtures create real files, links, a FIFO and a child process, so the
 * error kinds and texts come from actual system calls.
 */
#include "install/install_check.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "install_folder.h"
#include "process_identity.h"
#include "base/sha256.h"
#include "temp_dir.h"
#include "waiting_child.h"

extern char** environ;

namespace qvl::core {
namespace {

namespace fs = std::filesystem;

// The system's message for ENOENT followed by the errno in parentheses; this is the expected text
// whenever a file is missing.
const std::string kNoSuchFile = "No such file or directory (os error 2)";

using testing::bundle_text;
using testing::InstallFolder;  // complete and consistent

TEST(VerifyInstallPair, PassesAConsistentInstall) {
  InstallFolder install;
  auto r = verify_install_pair(install.path());
  EXPECT_TRUE(r) << r.error().text;
}

// A missing pair file counts as success. A pair whose server is null or left out skips the server
// check, so deleting current.json and the server program must not matter.
TEST(VerifyInstallPair, SucceedsWithNothingToCheck) {
  testing::TempDir empty;  // no pair file, and no programs either
  EXPECT_TRUE(verify_install_pair(empty.path()));

  // A pair without a server checks only the two programs: current.json may be gone.
  for (const std::string& server : {std::string("null"), std::string("absent")}) {
    InstallFolder install;
    if (server == "absent") {
      // Writes the pair with no server key at all, which is a different input from an explicit
      // null.
      install.dir.write(".qvl-pair.json", R"({"mcp":")" + install.bundle.launcherSha256 +
                                              R"(","app":")" + install.bundle.appSha256 + R"("})");
    } else {
      install.write_pair(server);
    }
    // Both server records are removed to prove they are not read when the pair names no server.
    fs::remove(install.path() / "mcp/current.json");
    fs::remove(install.path() / "mcp/1.4.3/qvl-mcp-server");
    auto r = verify_install_pair(install.path());
    EXPECT_TRUE(r) << server << ": " << r.error().text;
  }
}

// Each case starts from a fresh, consistent install and breaks one thing. The kind is always
// checked, and the text only when a case gives one, because reader messages for malformed JSON
// vary. Every failure must still carry some text.
TEST(VerifyInstallPair, NamesEachWayAnInstallCanBeBroken) {
  struct Case {
    std::string name;
    std::function<void(InstallFolder&)> mutate;
    InstallErrorKind kind;
    std::string text;  // empty: any reader message
  };
  // The constants are copied into std::string so they fit the Case text field.
  const std::string app_mismatch(kAppLauncherMismatch);
  const std::string switch_incomplete(kVersionSwitchIncomplete);
  const std::string server_mismatch(kServerVersionMismatch);
  // Upper-cases a hex digest. The upper-case case below expects a mismatch, which shows the hash
  // comparison is case-sensitive and the pair must hold lower-case hex.
  auto upper = [](std::string hex) {
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
  };
  std::vector<Case> cases{
      {"pair is cut short", [](auto& i) { i.dir.write(".qvl-pair.json", "{\"app\":"); },
       InstallErrorKind::UnexpectedEof, ""},
      {"pair is not JSON", [](auto& i) { i.dir.write(".qvl-pair.json", "{\"app\":]"); },
       InstallErrorKind::InvalidData, ""},
      {"pair lacks mcp", [](auto& i) { i.dir.write(".qvl-pair.json", R"({"app":"x"})"); },
       InstallErrorKind::InvalidData, "missing field `mcp`"},
      {"pair is a folder",
       [](auto& i) {
         // A directory at the pair's name is reported as Other with "not a regular file", not as a
         // read error.
         fs::remove(i.path() / ".qvl-pair.json");
         fs::create_directory(i.path() / ".qvl-pair.json");
       },
       InstallErrorKind::Other, "not a regular file"},
      {"desktop program missing", [](auto& i) { fs::remove(i.path() / "quorvel"); },
       InstallErrorKind::NotFound, kNoSuchFile},
      {"launcher missing", [](auto& i) { fs::remove(i.path() / "qvl-mcp"); },
       InstallErrorKind::NotFound, kNoSuchFile},
      {"desktop program replaced", [](auto& i) { i.dir.write("quorvel", "other app"); },
       InstallErrorKind::Other, app_mismatch},
      {"launcher replaced", [](auto& i) { i.dir.write("qvl-mcp", "other launcher"); },
       InstallErrorKind::Other, app_mismatch},
      {"pair hashes in upper case",
       [&](auto& i) {
         i.dir.write(".qvl-pair.json", R"({"app":")" + upper(i.bundle.appSha256) + R"(","mcp":")" +
                                           upper(i.bundle.launcherSha256) + R"("})");
       },
       InstallErrorKind::Other, app_mismatch},
      {"current.json missing", [](auto& i) { fs::remove(i.path() / "mcp/current.json"); },
       InstallErrorKind::NotFound, kNoSuchFile},
      {"current.json empty", [](auto& i) { i.dir.write("mcp/current.json", ""); },
       InstallErrorKind::UnexpectedEof, ""},
      {"current.json not a Bundle", [](auto& i) { i.dir.write("mcp/current.json", "[\"1.4.3\"]"); },
       InstallErrorKind::InvalidData, "invalid length 1, expected struct Bundle with 4 elements"},
      {"current.json names another version",
       [](auto& i) {
         // current.json now names a bundle that differs from the one the pair records, which is
         // reported as kVersionSwitchIncomplete.
         Bundle other = i.bundle;
         other.launcherSha256 = sha256_hex("another launcher");
         i.dir.write("mcp/current.json", bundle_text(other));
       },
       InstallErrorKind::Other, switch_incomplete},
      {"invalid version name",
       [](auto& i) {
         // The two-number version is written the same way into current.json, the pair and the
         // server's folder, so the name itself is the only fault left.
         i.bundle.version = "1.4";
         i.dir.write("mcp/current.json", bundle_text(i.bundle));
         i.write_pair(bundle_text(i.bundle));
         i.dir.write("mcp/1.4/qvl-mcp-server", "server 1.4.3");
       },
       InstallErrorKind::Other, std::string(kInvalidVersionFolder)},
      {"version file missing", [](auto& i) { fs::remove(i.path() / "mcp/1.4.3/qvl-mcp-server"); },
       InstallErrorKind::NotFound, kNoSuchFile},
      {"version folder links outside",
       [](auto& i) {
         i.outside.write("qvl-mcp-server", "server 1.4.3");  // the hash would match
         fs::remove_all(i.path() / "mcp/1.4.3");
         // The link's target lies outside the install. It is reported as a server mismatch even
         // though the file there would hash correctly.
         fs::create_directory_symlink(i.outside.path(), i.path() / "mcp/1.4.3");
       },
       InstallErrorKind::Other, server_mismatch},
      {"version file replaced",
       [](auto& i) { i.dir.write("mcp/1.4.3/qvl-mcp-server", "server 1.4.4"); },
       InstallErrorKind::Other, server_mismatch},
  };
  // A fresh install per case keeps one case's change from leaking into the next.
  for (auto& c : cases) {
    InstallFolder install;
    c.mutate(install);
    auto r = verify_install_pair(install.path());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().text;
    if (!c.text.empty()) {
      EXPECT_EQ(r.error().text, c.text) << c.name;
    }
    EXPECT_FALSE(r.error().text.empty()) << c.name;
  }
}

// Unlike the link that leads outside, a link to a sibling folder inside mcp is followed and the
// install passes.
TEST(VerifyInstallPair, FollowsALinkThatStaysInsideTheInstall) {
  InstallFolder install;
  fs::rename(install.path() / "mcp/1.4.3", install.path() / "mcp/store");
  // The relative target "store" resolves against mcp/, the directory that holds the link.
  fs::create_directory_symlink("store", install.path() / "mcp/1.4.3");
  auto r = verify_install_pair(install.path());
  EXPECT_TRUE(r) << r.error().text;
}

// A valid name is exactly three dot-separated runs of ASCII digits. Leading zeros are allowed; a
// run of 10 digits passes and one of 11 fails. Signs, spaces, suffixes, empty runs and non-ASCII
// bytes are refused.
TEST(VersionNames, FollowTheThreeNumberRule) {
  for (const char* name : {"1.4.3", "10.0.12", "01.002.3", "0.0.0",
                           "1111111111.1111111111.1111111111"}) {
    EXPECT_TRUE(is_valid_version_name(name)) << name;
  }
  for (const char* name : {"", "1.4", "1.4.3.0", "1..3", ".1.4", "1.4.3.", "v1.4.3", " 1.4.3",
                           "1.4.3 ", "1.4.3-beta", "1.+4.3", "1.4.\xD9\xA3",
                           "1111111111.1111111111.11111111111"}) {
    EXPECT_FALSE(is_valid_version_name(name)) << name;
  }
  EXPECT_EQ(versioned_server_path("/opt/quorvel", "1.4.3").value(),
            fs::path("/opt/quorvel/mcp/1.4.3/qvl-mcp-server"));
  // "../1.4.3" fails the name rule, so no path is built; the error has kind Other and errno 0.
  auto refused = versioned_server_path("/opt/quorvel", "../1.4.3");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (InstallError{InstallErrorKind::Other, 0, "版本目录无效"}));
}

// The server member is nullopt because this call hashes only the two programs.
TEST(HashAppAndLauncher, AnswersBothProgramHashesAsAPairWithoutServer) {
  InstallFolder install;
  // sha256sum of "app" and of "launcher".
  EXPECT_EQ(hash_app_and_launcher(install.path()).value(),
            (Pair{"a172cedcae47474b615c54d510a5d84a8dea3032e958587430b413538be3f333",
                  "ec9a6e9fe278eb1a471fbab6f40367d8548078b651d9c71581c57c2a6ca379e0", std::nullopt}));
}

// Builds lease JSON: lease_text(42, 7) gives {"owner":42,"started":7}.
std::string lease_text(std::uint32_t owner, std::uint64_t started) {
  return R"({"owner":)" + std::to_string(owner) + R"(,"started":)" + std::to_string(started) + "}";
}

// A lease is active only while a live process has both the owner pid and the recorded start time.
// A zombie or reaped owner, a changed start time or pid 0 makes it inactive, and the file is never
// deleted.
TEST(UpdateInProgress, IsActiveOnlyWhileTheOwnerRunsWithItsStartTime) {
  testing::TempDir install;
  EXPECT_EQ(update_in_progress(install.path()).value(), false) << "no lease file";

  testing::WaitingChild child;
  // The start time ties the lease to this one process; the pid alone could later belong to another
  // process.
  auto identity = sys::process_identity(child.pid());
  ASSERT_TRUE(identity && identity->running);
  // On an error the lambda records a failure and returns true, so an error can never pass as "no
  // update".
  auto active = [&] {
    auto r = update_in_progress(install.path());
    EXPECT_TRUE(r) << r.error().text;
    return r.value_or(true);
  };

  install.write(".qvl-update.json", lease_text(child.pid(), identity->started));
  EXPECT_TRUE(active()) << "the live owner with its start time";
  install.write(".qvl-update.json", lease_text(child.pid(), identity->started + 1));
  EXPECT_FALSE(active()) << "the same pid with another start time";

  install.write(".qvl-update.json", lease_text(child.pid(), identity->started));
  child.end();
  // The child has exited but is not yet reaped, so its pid still exists as a zombie.
  child.wait_exited_unreaped();
  EXPECT_FALSE(active()) << "a zombie owner";
  child.reap();
  EXPECT_FALSE(active()) << "a reaped owner";
  EXPECT_TRUE(fs::exists(install.path() / ".qvl-update.json")) << "an inactive lease stays";

  install.write(".qvl-update.json", lease_text(0, 0));
  EXPECT_FALSE(active()) << "process id 0";
}

// Truncated input, including empty or whitespace-only text, gives UnexpectedEof. A bad token, a
// float owner or a repeated key gives InvalidData.
TEST(UpdateInProgress, TreatsAnUnreadableLeaseAsAnError) {
  struct Case {
    std::string content;
    InstallErrorKind kind;
  };
  for (const auto& [content, kind] : std::vector<Case>{
           {"", InstallErrorKind::UnexpectedEof},
           {" \n", InstallErrorKind::UnexpectedEof},
           {"{\"owner\": 1", InstallErrorKind::UnexpectedEof},
           {"{\"owner\": 1, \"star", InstallErrorKind::UnexpectedEof},
           {"{\"owner\": tru", InstallErrorKind::UnexpectedEof},
           {"{\"owner\": 1,}", InstallErrorKind::InvalidData},
           {"{\"owner\": x", InstallErrorKind::InvalidData},
           {R"({"owner":1.0,"started":2})", InstallErrorKind::InvalidData},
           {R"({"owner":1,"started":2,"owner":1})", InstallErrorKind::InvalidData},
       }) {
    testing::TempDir install;
    install.write(".qvl-update.json", content);
    auto r = update_in_progress(install.path());
    ASSERT_FALSE(r) << content;
    EXPECT_EQ(r.error().kind, kind) << content << ": " << r.error().text;
  }
  // A folder or a FIFO at the lease's name is refused without being read, so nothing hangs.
  testing::TempDir install;
  fs::create_directories(install.path() / "folder" / ".qvl-update.json");
  fs::create_directory(install.path() / "fifo");
  // Opening a FIFO for reading would block until a writer appears, so the regular-file check has
  // to come before any read.
  ASSERT_EQ(::mkfifo((install.path() / "fifo" / ".qvl-update.json").c_str(), 0600), 0);
  for (const char* name : {"folder", "fifo"}) {
    auto r = update_in_progress(install.path() / name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), (InstallError{InstallErrorKind::Other, 0, "not a regular file"})) << name;
  }
  // A file where the install folder should be leaves no lease to find.
  install.write("file", "");
  // The lease path passes through a regular file and fails with ENOTDIR, which is answered as "no
  // update" rather than as an error.
  EXPECT_EQ(update_in_progress(install.path() / "file"), false);
  // Any other system failure is an error with the system's text, never "no update".
  fs::create_symlink("loop", install.path() / "loop");
  auto r = update_in_progress(install.path() / "loop");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (InstallError{InstallErrorKind::Os, ELOOP,
                                     "Too many levels of symbolic links (os error 40)"}));
}

}  // namespace
}  // namespace qvl::core
