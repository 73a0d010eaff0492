// "install-payload" and "stage" on real install folders, under a lease taken by "prepare".

#include "base/sha256.h"
#include "file_facts.h"
#include "install/install_records.h"
#include "install_payload.h"
#include "install_record_json.h"
#include "updater_test_support.h"
#include "version_folder.h"

namespace qvl::update::testing {
namespace {

using qvl::testing::mode_of;

// The package an installer would hand over: a server with known text, an app file, and a launcher
// that is a plain stub copy, so its bytes equal any other freshly placed stub's.
struct PayloadPackage {
  TempDir dir;
  // Default member initializers run in declaration order, so `dir` exists before `write` is called
  // on it.
  fs::path server = dir.write("qvl-mcp-server", "server 1.1.0");
  fs::path app = dir.write("quorvel", "app");
  fs::path launcher = dir / "qvl-mcp";
  // `launcher` is only a path until the constructor places the stub there.
  PayloadPackage() { place_stub(launcher); }
};

// An install folder leased to a live waiting child: "prepare" runs once in the constructor with
// that child's pid as owner, and every later operation passes the same pid, so the lease check
// sees the caller that took it.
struct LeasedInstall {
  TempDir dir;
  WaitingChild installer;
  LeasedInstall() {
    auto taken = run_update(op("prepare", dir.path(), installer.pid()));
    // Throwing instead of asserting stops the test at construction, with prepare's error text as
    // the message.
    if (taken.status != 0) throw std::runtime_error(taken.err);
  }
  Finished run(const std::string& operation, std::vector<std::string> more) {
    return run_update(op(operation, dir.path(), installer.pid(), std::move(more)));
  }
  // Passes the server, launcher and version only; the package's app file plays no part in
  // "install-payload".
  Finished install_payload(const PayloadPackage& p, const std::string& version) {
    return run("install-payload", {"--mcp", p.server.string(), "--launcher", p.launcher.string(),
                                   "--version", version});
  }
};

TEST(InstallPayload, WritesTheServerAndAChangedLauncherAsPrograms) {
  PayloadPackage package;
  LeasedInstall install;
  auto first = install.install_payload(package, "1.1.0");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out + first.err, "");
  EXPECT_EQ(text_of(install.dir / "mcp/1.1.0/qvl-mcp-server"), "server 1.1.0");
  EXPECT_EQ(text_of(install.dir / "qvl-mcp"), text_of(package.launcher));
  EXPECT_EQ(mode_of(install.dir / "mcp/1.1.0/qvl-mcp-server"), 0755u);
  EXPECT_EQ(mode_of(install.dir / "qvl-mcp"), 0755u);

  // Again over a 0644 server of the same version: the package's bytes, executable again.
  fs::permissions(install.dir / "mcp/1.1.0/qvl-mcp-server", fs::perms(0644));
  install.dir.write("mcp/1.1.0/qvl-mcp-server", "older build");
  ASSERT_EQ(install.install_payload(package, "1.1.0").status, 0);
  EXPECT_EQ(text_of(install.dir / "mcp/1.1.0/qvl-mcp-server"), "server 1.1.0");
  EXPECT_EQ(mode_of(install.dir / "mcp/1.1.0/qvl-mcp-server"), 0755u);
  EXPECT_EQ(qvl::testing::names_in(install.dir / "mcp/1.1.0"), std::vector<std::string>{"qvl-mcp-server"});
}

TEST(InstallPayload, LeavesProgramsInUseAlone) {
  PayloadPackage package;
  LeasedInstall install;
  // The installed server is a plain stub, while the installed launcher gets extra bytes so it
  // differs from the package's launcher.
  place_stub(install.dir / "mcp/1.1.0/qvl-mcp-server");
  place_stub(install.dir / "qvl-mcp", "older launcher");
  const std::string old_launcher = text_of(install.dir / "qvl-mcp");
  {
    // A running server in the target version folder refuses with status 20 and leaves the stub's
    // bytes in place.
    Running server(install.dir / "mcp/1.1.0/qvl-mcp-server");
    auto refused = install.install_payload(package, "1.1.0");
    EXPECT_EQ(refused.status, 20);
    EXPECT_EQ(refused.err, std::string(kServerVersionInUse) + "\n");
    EXPECT_EQ(text_of(install.dir / "mcp/1.1.0/qvl-mcp-server"), text_of(built_program("qvl-update-stub")));
  }
  // With the server stopped but a differing launcher running, the server is written before the
  // launcher is refused, and the old launcher stays.
  Running launcher(install.dir / "qvl-mcp");
  auto changed = install.install_payload(package, "1.1.0");
  EXPECT_EQ(changed.status, 20);
  EXPECT_EQ(changed.err, std::string(kChangedLauncherInUse) + "\n");
  EXPECT_EQ(text_of(install.dir / "mcp/1.1.0/qvl-mcp-server"), "server 1.1.0") << "the server comes first";
  EXPECT_EQ(text_of(install.dir / "qvl-mcp"), old_launcher);

  // A launcher with the installed bytes stays, running or not.
  fs::copy_file(install.dir / "qvl-mcp", package.launcher, fs::copy_options::overwrite_existing);
  EXPECT_EQ(install.install_payload(package, "1.1.0").status, 0);
  EXPECT_EQ(text_of(install.dir / "qvl-mcp"), old_launcher);
}

TEST(InstallPayload, RefusesBadVersionNamesAndLinkedFolders) {
  PayloadPackage package;
  LeasedInstall install;
  // Refused: two or four parts, an empty part, a non-digit, the empty string, and a first part of
  // 31 digits.
  for (const std::string& version : std::vector<std::string>{"1.2", "1.2.3.4", "1..3", "1.2.a", "", std::string(31, '1') + ".2.3"}) {
    auto run = install.install_payload(package, version);
    EXPECT_EQ(run.status, 20) << version;
    EXPECT_EQ(run.err, "版本目录无效\n") << version;
  }
  // Every refusal comes before the "mcp" folder is created.
  EXPECT_FALSE(fs::exists(install.dir / "mcp"));
  // Leading zeros are accepted and the folder keeps the name as given, which the first link below
  // points to.
  EXPECT_EQ(install.install_payload(package, "01.002.3").status, 0);

  TempDir outside;
  fs::create_directories(outside / "elsewhere");
  // One link points to a version folder inside the install, the other to a folder outside; both
  // are refused alike and nothing is written through either.
  fs::create_directory_symlink(install.dir / "mcp/01.002.3", install.dir / "mcp/1.0.0");
  fs::create_directory_symlink(outside / "elsewhere", install.dir / "mcp/2.0.0");
  for (std::string version : {"1.0.0", "2.0.0"}) {
    auto run = install.install_payload(package, version);
    EXPECT_EQ(run.status, 20) << version;
    EXPECT_EQ(run.err, std::string(kFolderIsLink) + "\n") << version;
  }
  EXPECT_FALSE(fs::exists(outside / "elsewhere/qvl-mcp-server"));
}

TEST(Stage, WritesThePairOfThePackage) {
  PayloadPackage package;
  LeasedInstall install;
  const auto digest = [](const fs::path& f) { return core::sha256_hex(text_of(f)); };

  // Without --launcher the pair holds only the app and server digests, the server's under "mcp".
  auto legacy = install.run("stage", {"--app", package.app.string(), "--mcp", package.server.string(),
                                      "--version", "9.9.9"});
  ASSERT_EQ(legacy.status, 0) << legacy.err;
  EXPECT_EQ(text_of(install.dir / ".qvl-pair.json"),
            "{\"app\":\"" + digest(package.app) + "\",\"mcp\":\"" + digest(package.server) + "\"}");
  EXPECT_FALSE(fs::exists(install.dir / ".qvl-pair.tmp"));

  // An unchanged launcher (same banner, accepted by the pair): the installed one's digest.
  place_stub(install.dir / "qvl-mcp");
  stub_answers(install.dir / "qvl-mcp", "launcher-version", "qvl-mcp-launcher 0.1.0\n");
  stub_answers(package.launcher, "launcher-version", "qvl-mcp-launcher 0.1.0\n");
  place_stub(package.launcher, "rebuilt");
  const std::string installed = digest(install.dir / "qvl-mcp");
  install.dir.write(".qvl-pair.json", "{\"app\":\"x\",\"mcp\":\"" + installed + "\"}");
  auto staged = install.run("stage", {"--app", package.app.string(), "--mcp", package.server.string(),
                                      "--launcher", package.launcher.string(), "--version", "1.1.0"});
  ASSERT_EQ(staged.status, 0) << staged.err;
  // Fields in order: version, server digest, app digest, launcher digest, as the JSON check below
  // spells out.
  core::Bundle bundle{"1.1.0", digest(package.server), digest(package.app), installed};
  EXPECT_EQ(text_of(install.dir / ".qvl-pair.json"),
            "{\"app\":\"" + digest(package.app) + "\",\"mcp\":\"" + installed + "\",\"server\":" +
                bundle_json(bundle) + "}");
  EXPECT_EQ(bundle_json(bundle), "{\"version\":\"1.1.0\",\"serverSha256\":\"" + bundle.serverSha256 +
                                     "\",\"appSha256\":\"" + bundle.appSha256 + "\",\"launcherSha256\":\"" +
                                     installed + "\"}");
  // Stage succeeds for 1.1.0 though that version folder was never installed.
  EXPECT_FALSE(fs::exists(install.dir / "mcp/1.1.0")) << "only the name is checked";

  // With --launcher but no --version, stage reports the missing option instead of writing a pair.
  auto missing = install.run("stage", {"--app", package.app.string(), "--mcp", package.server.string(),
                                       "--launcher", package.launcher.string()});
  EXPECT_EQ(missing.err, "缺少 --version\n");
}

// No lease file fails with the OS not-found error; a lease naming this pid with a start time one
// higher is refused as another installer's, so both pid and start time must match.
TEST(Stage, NeedsTheCallersLiveLease) {
  PayloadPackage package;
  TempDir dir;
  WaitingChild installer;
  auto none = run_update(op("stage", dir.path(), installer.pid(),
                            {"--app", package.app.string(), "--mcp", package.server.string()}));
  EXPECT_EQ(none.status, 20);
  EXPECT_EQ(none.err, "No such file or directory (os error 2)\n");
  dir.write(".qvl-update.json", lease_text(installer.pid(), started_of(installer.pid()) + 1));
  auto reused = run_update(op("stage", dir.path(), installer.pid(),
                              {"--app", package.app.string(), "--mcp", package.server.string()}));
  EXPECT_EQ(reused.err, "更新通知不属于当前安装器\n");
  EXPECT_FALSE(fs::exists(dir / ".qvl-pair.json"));
}

}  // namespace
}  // namespace qvl::update::testing
