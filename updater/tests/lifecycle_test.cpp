// Whole installations through the real qvl-update, as an installation package runs it:
// prepare, the desktop program copied, install-payload, stage, verify; and the real
// launcher's own install check on the result.

#include "base/sha256.h"
#include "file_facts.h"
#include "install/install_records.h"
#include "install_record_json.h"
#include "update_lease.h"
#include "updater_test_support.h"
#include "uninstall_payloads.h"
#include "verify_update.h"

namespace qvl::update::testing {
namespace {

using qvl::testing::names_in;

// A hex SHA-256 of the file's bytes, the same digests the records hold.
std::string digest(const fs::path& file) { return core::sha256_hex(text_of(file)); }

// The files of one package: a desktop program, a tool server of `version` and the built
// launcher.
struct Package {
  TempDir dir;
  std::string version;
  fs::path app, server, launcher;
  // The server's bytes include the version, so two packages never share a server digest. The
  // launcher is a copy of the built qvl-mcp, so its real install check can run on the result.
  Package(std::string v, std::string app_bytes = "app") : version(std::move(v)) {
    app = dir.write("quorvel", app_bytes);
    server = dir.write("qvl-mcp-server", "server " + version);
    launcher = dir / "qvl-mcp";
    fs::copy_file(built_program("qvl-mcp"), launcher);
  }
  // The options shared by "stage" and "verify".
  std::vector<std::string> files() const {
    return {"--app", app.string(), "--mcp", server.string(), "--launcher", launcher.string(),
            "--version", version};
  }
  // The bundle that verify should write: the version, then the server, app and launcher digests.
  core::Bundle bundle() const { return {version, digest(server), digest(app), digest(launcher)}; }
};

// One install folder plus one live process whose id is the owner in every run.
struct Install {
  TempDir dir;
  WaitingChild installer;
  Finished run(const std::string& operation, std::vector<std::string> more = {}) {
    return run_update(op(operation, dir.path(), installer.pid(), std::move(more)));
  }
  // The package's steps up to "stage"; "verify" is the caller's.
  void lay_out(const Package& p) {
    // "--timeout 0" sets a wait limit of zero seconds.
    auto prepared = run("prepare", {"--launcher", p.launcher.string(), "--timeout", "0"});
    ASSERT_EQ(prepared.status, 0) << prepared.err;
    // The desktop program is copied in between "prepare" and "install-payload", as a package does.
    fs::copy_file(p.app, dir / "quorvel", fs::copy_options::overwrite_existing);
    auto payload = run("install-payload", {"--mcp", p.server.string(), "--launcher", p.launcher.string(),
                                           "--version", p.version});
    ASSERT_EQ(payload.status, 0) << payload.err;
    auto staged = run("stage", p.files());
    ASSERT_EQ(staged.status, 0) << staged.err;
  }
  std::string launcher_version() {
    auto run = Started(dir / "qvl-mcp", {"--version"}).finish();
    // The status is put before the output so one string can be compared, for example "0 qvl-mcp
    // 1.0.0\n".
    return std::to_string(run.status) + " " + run.out + run.err;
  }
};

TEST(Lifecycle, InstallsThenUpdatesAndSweepsOnlyWhatIsNoLongerNeeded) {
  Install install;
  Package first("1.0.0");
  install.lay_out(first);
  auto verified = install.run("verify", first.files());
  ASSERT_EQ(verified.status, 0) << verified.err;
  EXPECT_EQ(verified.out + verified.err, "");
  EXPECT_EQ(text_of(install.dir / "mcp/current.json"), bundle_json(first.bundle()));
  // The pair record holds the app digest, the launcher's digest under "mcp", and the whole bundle
  // under "server".
  EXPECT_EQ(text_of(install.dir / ".qvl-pair.json"),
            "{\"app\":\"" + digest(first.app) + "\",\"mcp\":\"" + digest(first.launcher) +
                "\",\"server\":" + bundle_json(first.bundle()) + "}");
  // A first install has no earlier current.json, so nothing is kept as previous.
  EXPECT_FALSE(fs::exists(install.dir / "mcp/previous.json"));
  EXPECT_FALSE(fs::exists(install.dir / ".qvl-update.json"));
  EXPECT_EQ(install.launcher_version(), "0 qvl-mcp 1.0.0\n");

  // Older versions beside it: 0.9.0 is named by previous.json and goes once 1.0.0 takes
  // its place; 0.8.0 holds a stray file, 0.7.0's server runs, 0.6.0 was left empty.
  place_stub(install.dir / "mcp/0.9.0/qvl-mcp-server");
  install.dir.write("mcp/previous.json", bundle_json({"0.9.0", "a", "b", "c"}));
  place_stub(install.dir / "mcp/0.8.0/qvl-mcp-server");
  install.dir.write("mcp/0.8.0/server.log", "kept");
  place_stub(install.dir / "mcp/0.7.0/qvl-mcp-server");
  fs::create_directories(install.dir / "mcp/0.6.0");
  // The 1.0.0 record, which must become previous.json after the update.
  const std::string old_pointer = text_of(install.dir / "mcp/current.json");

  Package second("1.1.0");
  install.lay_out(second);
  Finished updated;
  {
    // 0.7.0's server keeps running during the verify, so the sweep must keep it without printing a
    // warning.
    Running held(install.dir / "mcp/0.7.0/qvl-mcp-server");
    updated = install.run("verify", second.files());
  }
  ASSERT_EQ(updated.status, 0) << updated.err;
  EXPECT_EQ(updated.out + updated.err, "") << "no warning";
  EXPECT_EQ(text_of(install.dir / "mcp/previous.json"), old_pointer);
  EXPECT_EQ(text_of(install.dir / "mcp/current.json"), bundle_json(second.bundle()));
  // The expected result: 0.9.0 is gone once previous.json names 1.0.0, and the empty 0.6.0 is
  // gone. 0.8.0 with its extra file stays, and so does the running 0.7.0.
  EXPECT_EQ(names_in(install.dir / "mcp"),
            (std::vector<std::string>{"0.7.0", "0.8.0", "1.0.0", "1.1.0", "current.json", "previous.json"}));
  EXPECT_EQ(names_in(install.dir / "mcp/0.8.0"), (std::vector<std::string>{"qvl-mcp-server", "server.log"}));
  EXPECT_FALSE(fs::exists(install.dir / ".qvl-update.json"));
  EXPECT_EQ(install.launcher_version(), "0 qvl-mcp 1.1.0\n");

  // A repair of the current version keeps previous.json as it is.
  const std::string previous = text_of(install.dir / "mcp/previous.json");
  // Same version again: verify finds current.json already naming 1.1.0 and leaves previous.json
  // alone.
  install.lay_out(second);
  ASSERT_EQ(install.run("verify", second.files()).status, 0);
  EXPECT_EQ(text_of(install.dir / "mcp/previous.json"), previous);
}

TEST(Lifecycle, VerifyWritesNothingWhenTheInstallIsNotThePackages) {
  Install install;
  Package first("1.0.0");
  install.lay_out(first);
  ASSERT_EQ(install.run("verify", first.files()).status, 0);
  // Different app bytes, so this package's app digest differs from the one installed for 1.0.0.
  Package second("1.1.0", "app 2");
  install.lay_out(second);
  // Taken after "stage" but before "verify", so both records still describe 1.0.0.
  const std::string pair = text_of(install.dir / ".qvl-pair.json");
  const std::string current = text_of(install.dir / "mcp/current.json");

  struct Case {
    std::string label;
    fs::path file;
    std::string bytes;
  };
  // Each case damages one installed file that verify hashes.
  for (const auto& c : std::vector<Case>{{"desktop program", install.dir / "quorvel", "replaced"},
                                         {"tool server", install.dir / "mcp/1.1.0/qvl-mcp-server", "other"}}) {
    std::string kept = text_of(c.file);
    // TempDir::write takes a path relative to the temporary folder.
    install.dir.write(fs::relative(c.file, install.dir.path()).string(), c.bytes);
    auto run = install.run("verify", second.files());
    EXPECT_EQ(run.status, 20) << c.label;
    EXPECT_EQ(run.err, std::string(kInstallMismatch) + "\n") << c.label;
    EXPECT_EQ(text_of(install.dir / ".qvl-pair.json"), pair) << c.label;
    EXPECT_EQ(text_of(install.dir / "mcp/current.json"), current) << c.label;
    // Had verify gone on, the 1.0.0 record would have been kept here as previous.json.
    EXPECT_FALSE(fs::exists(install.dir / "mcp/previous.json")) << c.label;
    // The lease survives the failure, so the retry below can still verify under it.
    EXPECT_TRUE(check_lease_owner(install.dir.path(), install.installer.pid())) << c.label << ": lease still active";
    install.dir.write(fs::relative(c.file, install.dir.path()).string(), kept);
  }
  // With every file restored, the same verify now succeeds.
  EXPECT_EQ(install.run("verify", second.files()).status, 0);
}

TEST(Lifecycle, TheLegacyFormChecksAndPairsWithoutTouchingVersions) {
  Install install;
  TempDir package;
  auto app = package.write("quorvel", "app");
  auto mcp = package.write("qvl-mcp", "the whole MCP program");
  install.dir.write("quorvel", "app");
  install.dir.write("qvl-mcp", "the whole MCP program");
  install.dir.write("mcp/current.json", "untouched");
  install.dir.write("mcp/0.1.0/qvl-mcp-server", "untouched");
  // The legacy form takes its lease with a plain "prepare" and passes no "--launcher" or
  // "--version".
  ASSERT_EQ(install.run("prepare").status, 0);
  std::vector<std::string> files{"--app", app.string(), "--mcp", mcp.string()};

  package.write("qvl-mcp", "another build");
  auto refused = install.run("verify", files);
  EXPECT_EQ(refused.status, 20);
  EXPECT_EQ(refused.err, std::string(kLegacyInstallMismatch) + "\n");
  package.write("qvl-mcp", "the whole MCP program");

  auto verified = install.run("verify", files);
  ASSERT_EQ(verified.status, 0) << verified.err;
  EXPECT_EQ(text_of(install.dir / ".qvl-pair.json"),
            "{\"app\":\"" + digest(app) + "\",\"mcp\":\"" + digest(mcp) + "\"}");
  EXPECT_EQ(names_in(install.dir / "mcp"), (std::vector<std::string>{"0.1.0", "current.json"}));
  EXPECT_EQ(text_of(install.dir / "mcp/current.json"), "untouched");
  EXPECT_FALSE(fs::exists(install.dir / ".qvl-update.json"));
}

TEST(Uninstall, RemovesThePayloadsOnlyOnceNothingRunsFromThem) {
  {
    // With nothing installed, uninstalling leaves only the lease and lock that "prepare" made.
    Install empty;
    ASSERT_EQ(empty.run("prepare").status, 0);
    auto run = empty.run("uninstall-payloads");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(names_in(empty.dir.path()),
              (std::vector<std::string>{".qvl-update.json", ".qvl-update.lock"}));
  }
  Install install;
  Package package("1.0.0");
  install.lay_out(package);
  ASSERT_EQ(install.run("verify", package.files()).status, 0);
  // Runnable stubs at the launcher path and a 0.9.0 server, so each can be held running below.
  place_stub(install.dir / "qvl-mcp");
  place_stub(install.dir / "mcp/0.9.0/qvl-mcp-server");
  install.dir.write("mcp/1.0.0/server.log", "kept");
  fs::create_directories(install.dir / "mcp/old");
  TempDir outside;
  // A link under "mcp" is not a version folder, so the in-use check neither lists it nor fails on
  // it.
  fs::create_directory_symlink(outside.path(), install.dir / "mcp/2.0.0");
  install.dir.write("mcp/previous.json", "{}");
  // A fresh lease for the uninstall runs.
  ASSERT_EQ(install.run("prepare", {"--timeout", "0"}).status, 0);
  const std::string pair = text_of(install.dir / ".qvl-pair.json");
  const std::string lease = text_of(install.dir / ".qvl-update.json");

  // Either program running blocks the removal, and every payload file stays.
  for (const char* running : {"qvl-mcp", "mcp/0.9.0/qvl-mcp-server"}) {
    Running program(install.dir / running);
    auto refused = install.run("uninstall-payloads");
    EXPECT_EQ(refused.status, 20) << running;
    EXPECT_EQ(refused.err, std::string(kDisconnectBeforeUninstall) + "\n") << running;
    EXPECT_TRUE(fs::exists(install.dir / "qvl-mcp")) << running;
    EXPECT_TRUE(fs::exists(install.dir / "mcp/0.9.0/qvl-mcp-server")) << running;
    EXPECT_TRUE(fs::exists(install.dir / "mcp/1.0.0/qvl-mcp-server")) << running;
    EXPECT_TRUE(fs::exists(install.dir / "mcp/current.json")) << running;
  }

  auto removed = install.run("uninstall-payloads");
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out + removed.err, "");
  // The payloads and the mcp records are gone. The pair record, lease, lock, desktop program and
  // "mcp" itself remain.
  EXPECT_EQ(names_in(install.dir.path()),
            (std::vector<std::string>{".qvl-pair.json", ".qvl-update.json", ".qvl-update.lock", "mcp", "quorvel"}));
  EXPECT_EQ(names_in(install.dir / "mcp"), (std::vector<std::string>{"1.0.0", "2.0.0", "old"}));
  // Only the server program is removed from a version folder; a stray file in it stays.
  EXPECT_EQ(names_in(install.dir / "mcp/1.0.0"), std::vector<std::string>{"server.log"});
  EXPECT_EQ(text_of(install.dir / ".qvl-pair.json"), pair);
  EXPECT_EQ(text_of(install.dir / ".qvl-update.json"), lease);
  EXPECT_EQ(text_of(install.dir / "quorvel"), "app");
}

}  // namespace
}  // namespace qvl::update::testing
