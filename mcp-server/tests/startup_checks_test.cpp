// The start-up checks of the real qvl-mcp-server, run from fixture install folders. A
// server whose checks pass serves, and with its standard input empty it then ends with
// the library's handshake failure (testing::kServedLine).

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <utility>

#include "install/install_check.h"
#include "server_entry.h"
#include "server_test_support.h"
#include "verify_server_bundle.h"

namespace qvl::server {
namespace {

namespace fs = std::filesystem;
using testing::Finished;
using testing::Install;
using testing::run_program;

const std::string kServed = testing::kServedLine;

std::string custom_line(std::string_view text) {
  return "Error: Custom { kind: Other, error: \"" + std::string(text) + "\" }\n";
}
const std::string kNotFoundLine =
    "Error: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n";

TEST(StartupChecks, EachCheckOfTheInstallAndItsText) {
  testing::LiveHelper installer;
  struct Case {
    std::string name;
    std::function<void(Install&)> arrange;
    std::string err;
  };
  const std::vector<Case> cases{
      {"a consistent install without a pair", [](Install&) {}, kServed},
      {"a consistent install with its pair", [](Install& i) { i.write_pair(i.bundle); }, kServed},
      {"a live lease", [&](Install& i) { i.write_lease(installer.live_lease()); },
       "Error: \"" + std::string(kUpdateInProgressAtStart) + "\"\n"},
      {"a lease whose process id now names another process",
       [&](Install& i) { i.write_lease(installer.stale_lease()); }, kServed},
      {"a pair that another desktop program belongs to",
       [](Install& i) {
         i.write_pair(i.bundle);
         i.dir.write("quorvel", "another build");
       },
       custom_line(core::kAppLauncherMismatch)},
      {"a pair naming another accepted version",
       [](Install& i) {
         core::Bundle other = i.bundle;
         other.version = "1.4.4";
         i.write_pair(other);
       },
       custom_line(core::kVersionSwitchIncomplete)},
      {"current.json naming another version",
       [](Install& i) {
         i.dir.write("mcp/1.4.4/qvl-mcp-server", "the next version");
         core::Bundle next = i.bundle;
         next.version = "1.4.4";
         i.write_current(next);
       },
       custom_line(kServerNotAccepted)},
      {"current.json naming a version that is not installed",
       [](Install& i) {
         core::Bundle next = i.bundle;
         next.version = "1.4.4";
         i.write_current(next);
       },
       kNotFoundLine},
      {"a server replaced after the install",
       [](Install& i) {
         core::Bundle changed = i.bundle;
         changed.serverSha256 = core::sha256_hex("the build that was accepted");
         i.write_current(changed);
       },
       custom_line(kServerNotAccepted)},
      {"a digest recorded in upper case",
       [](Install& i) {
         core::Bundle upper = i.bundle;
         for (char& c : upper.serverSha256) c = static_cast<char>(std::toupper(c));
         i.write_current(upper);
       },
       custom_line(kServerNotAccepted)},
      {"no current.json", [](Install& i) { fs::remove(i.path() / "mcp/current.json"); }, kNotFoundLine},
      {"a version that is no version name",
       [](Install& i) {
         core::Bundle odd = i.bundle;
         odd.version = "1.4";
         i.write_current(odd);
       },
       custom_line(core::kInvalidVersionFolder)},
  };
  for (const auto& c : cases) {
    Install install;
    c.arrange(install);
    Finished done = run_program(install.server, {"--config-dir", "/c"});
    EXPECT_EQ(done.status, 1) << c.name;
    EXPECT_EQ(done.out, "") << c.name;
    EXPECT_EQ(done.err, c.err) << c.name;
  }
}

TEST(StartupChecks, ARecordThatDoesNotReadStopsTheStartOnOneLine) {
  for (const char* file : {".qvl-update.json", ".qvl-pair.json", "mcp/current.json"}) {
    // A record cut short is told apart from one holding a wrong byte.
    for (auto [text, kind] : {std::pair{"{\"owner\":", "UnexpectedEof"}, std::pair{"{\"owner\":]", "InvalidData"}}) {
      Install install;
      install.dir.write(file, text);
      Finished done = run_program(install.server, {"--config-dir", "/c"});
      EXPECT_EQ(done.status, 1) << file;
      EXPECT_EQ(done.out, "") << file;
      EXPECT_TRUE(done.err.starts_with(std::string("Error: Custom { kind: ") + kind + ", error: \"")) << done.err;
      EXPECT_EQ(done.err.find('\n'), done.err.size() - 1) << done.err;
    }
  }
}

TEST(StartupChecks, OtherLayoutsTakeTheServersOwnFolder) {
  testing::LiveHelper installer;
  {
    // Another name inside the version folder: the version folder is the install folder,
    // so the lease beside "mcp" goes unseen, but the bundle check still applies and finds
    // no "mcp/current.json" in the version folder.
    Install install("mcp/1.4.3/qvl-mcp-server-copy");
    install.write_lease(installer.live_lease());
    Finished done = run_program(install.server, {"--config-dir", "/c"});
    EXPECT_EQ(done.err, kNotFoundLine);
  }
  {
    // A build outside any "mcp" folder skips the bundle check but honours a lease and a
    // pair in its own folder.
    Install install("bin/qvl-mcp-server");
    EXPECT_EQ(run_program(install.server, {"--config-dir", "/c"}).err, kServed);
    install.write_lease(installer.live_lease(), install.path() / "bin");
    EXPECT_EQ(run_program(install.server, {"--config-dir", "/c"}).err,
              "Error: \"" + std::string(kUpdateInProgressAtStart) + "\"\n");
    fs::remove(install.path() / "bin/.qvl-update.json");
    install.dir.write("bin/.qvl-pair.json", R"({"app":"a","mcp":"m"})");
    EXPECT_EQ(run_program(install.server, {"--config-dir", "/c"}).err, kNotFoundLine);  // no bin/quorvel
  }
}

}  // namespace
}  // namespace qvl::server
