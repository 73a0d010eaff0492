// "prepare" against running programs: ELF stand-ins copied to the install's program
// names (holding the lock on their files, as the real programs do), and the real
// launcher and tool server.

#include "base/sha256.h"
#include "file_free.h"
#include "launcher_banner.h"
#include "prepare_update.h"
#include "updater_test_support.h"
#include "version_folder.h"

namespace qvl::update::testing {
namespace {

// Stub copies at the desktop program, launcher and version 1.0.0 server paths, with a separate
// `outside` folder for link targets.
struct StubInstall {
  TempDir dir;
  TempDir outside;
  WaitingChild installer;
  fs::path app = dir / "quorvel";
  fs::path launcher = dir / "qvl-mcp";
  fs::path server = dir / "mcp/1.0.0/qvl-mcp-server";

  StubInstall() {
    place_stub(app);
    place_stub(launcher);
    place_stub(server);
  }
  Finished prepare(std::vector<std::string> more = {}) {
    return run_update(op("prepare", dir.path(), installer.pid(), std::move(more)));
  }
  // The lease counts as taken when its file exists.
  bool leased() const { return fs::exists(dir / ".qvl-update.json"); }
};

TEST(Prepare, TellsWhatToCloseWithoutWaitingWhereWaitingCannotHelp) {
  {
    // A running desktop program gives status 10 and no lease is written.
    StubInstall install;
    Running app(install.app);
    auto run = install.prepare();
    EXPECT_EQ(run.status, 10);
    EXPECT_EQ(run.err, std::string(kAppRunning) + "\n");
    EXPECT_FALSE(install.leased()) << "nothing written while the desktop program runs";
  }
  struct Case {
    std::string answer;
    int status;
    std::string_view text;
  };
  // Only "2\n" with exit status 0 reads as a protocol answer (status 11); a carriage return, a
  // non-zero exit even with "2\n" after it, "3\n", or 1 MiB of output all give 12.
  for (const auto& c : std::vector<Case>{
           {"2\n", 11, kLauncherMustChange},
           {"2\r\n", 12, kNotCoordinated},
           {"exit 1\n2\n", 12, kNotCoordinated},
           {"3\n", 12, kNotCoordinated},
           {"flood", 12, kNotCoordinated}}) {
    StubInstall install;
    stub_answers(install.launcher, "update-protocol", c.answer);
    Running launcher(install.launcher);
    // A zero timeout makes any case that would wait return at once.
    auto run = install.prepare({"--timeout", "0"});
    EXPECT_EQ(run.status, c.status) << c.answer;
    EXPECT_EQ(run.err, std::string(c.text) + "\n") << c.answer;
    EXPECT_EQ(run.out, "") << c.answer;
    // Each refusal keeps the lease, and a second prepare by the same owner takes it again and
    // reaches the same status.
    EXPECT_TRUE(install.leased()) << "the lease stays for a retry or a cancel";
    auto retried = install.prepare({"--timeout", "0"});
    EXPECT_EQ(retried.status, c.status) << "a retry takes the same lease and checks anew";
  }
}

// The stub never ends; prepare with no --timeout still returns 12, so the probe has a bound of its
// own.
TEST(Prepare, AProbeChildThatNeverEndsCountsAsNoAnswer) {
  StubInstall install;
  stub_answers(install.launcher, "update-protocol", "hang");
  Running launcher(install.launcher);
  auto run = install.prepare();
  EXPECT_EQ(run.status, 12);
  EXPECT_EQ(run.err, std::string(kNotCoordinated) + "\n");
}

// A launcher answering "1\n" still waits for release, so with a running server and timeout 0 the
// result is "still in use" (12).
TEST(Prepare, WaitsForProgramsThatLetGoAndGivesUpOnThoseThatDoNot) {
  StubInstall install;
  stub_answers(install.launcher, "update-protocol", "1\n");
  Running launcher(install.launcher);
  Running server(install.server);

  auto timed_out = install.prepare({"--timeout", "0"});
  EXPECT_EQ(timed_out.status, 12);
  EXPECT_EQ(timed_out.err, std::string(kStillInUse) + "\n");

  // A limit near 2^64 seconds must not overflow into an immediate time-out.
  Started waiting(built_program("qvl-update"),
                  op("prepare", install.dir.path(), install.installer.pid(), {"--timeout", "18446744073709551615"}));
  // The sleeps only give the waiting prepare time; it must outlast the launcher's end and finish
  // with status 0, no output and the lease kept only after the server ends too.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_FALSE(waiting.ended()) << "still waiting while the launcher and a tool server run";
  launcher.end();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(waiting.ended()) << "still waiting while a tool server runs";
  server.end();
  auto done = waiting.finish();
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.out + done.err, "");
  EXPECT_TRUE(install.leased());
}

TEST(Prepare, KeepsALauncherThatStaysAndRefusesALinkedVersionsFolder) {
  StubInstall install;
  stub_answers(install.launcher, "update-protocol", "2\n");
  stub_answers(install.launcher, "launcher-version", "qvl-mcp-launcher 0.1.0\n");
  Running launcher(install.launcher);

  // The same bytes: the running launcher stays and does not block.
  auto same = install.dir / "package/qvl-mcp";
  place_stub(same);
  EXPECT_EQ(install.prepare({"--launcher", same.string(), "--timeout", "0"}).status, 0);

  // Other bytes with the same banner stay only when the pair names the installed launcher.
  auto rebuilt = install.dir / "package/rebuilt/qvl-mcp";
  place_stub(rebuilt, "rebuilt");
  stub_answers(rebuilt, "launcher-version", "qvl-mcp-launcher 0.1.0\n");
  auto not_kept = install.prepare({"--launcher", rebuilt.string(), "--timeout", "0"});
  EXPECT_EQ(not_kept.status, 11) << "no pair";
  std::string installed = core::sha256_hex(text_of(install.launcher));
  install.dir.write(".qvl-pair.json", "{\"app\":\"a\",\"mcp\":\"" + installed + "\"}");
  EXPECT_EQ(install.prepare({"--launcher", rebuilt.string(), "--timeout", "0"}).status, 0);
  // A different version, 1 MiB of output and a probe that never ends all count as another banner.
  for (std::string banner : {"qvl-mcp-launcher 0.2.0\n", "flood", "hang"}) {
    stub_answers(rebuilt, "launcher-version", banner);
    EXPECT_FALSE(same_launcher_banner(rebuilt, "qvl-mcp-launcher 0.1.0\n")) << banner;
  }
  stub_answers(rebuilt, "launcher-version", "qvl-mcp-launcher 0.2.0\n");
  EXPECT_EQ(install.prepare({"--launcher", rebuilt.string(), "--timeout", "0"}).status, 11);
  // Ended so the launcher no longer blocks the folder checks below.
  launcher.end();

  // "mcp" a link, even to a folder that holds a version: refused, not skipped.
  fs::rename(install.dir / "mcp", install.outside / "mcp");
  fs::create_symlink(install.outside / "mcp", install.dir / "mcp");
  auto linked = install.prepare();
  EXPECT_EQ(linked.status, 20);
  EXPECT_EQ(linked.err, std::string(kFolderIsLink) + "\n");
  // Entries that are no version folder are passed over.
  fs::remove(install.dir / "mcp");
  fs::create_directories(install.dir / "mcp/old");
  install.dir.write("mcp/current.json", "{}");
  fs::create_symlink(install.outside / "mcp/1.0.0", install.dir / "mcp/1.0.1");
  EXPECT_EQ(install.prepare({"--timeout", "0"}).status, 0);
}

// The real programs are free before they start, in use while they serve on a standard-input pipe,
// and free again after they end.
TEST(Prepare, TheRealLauncherAndToolServerAreInUseWhileTheyRun) {
  TempDir dir;
  for (const char* name : {"qvl-mcp", "qvl-mcp-server"}) {
    auto program = dir / name;
    fs::copy_file(built_program(name), program);
    auto free = is_file_free(program);
    ASSERT_TRUE(free);
    EXPECT_TRUE(*free) << name;
    {
      // Both serve MCP on standard input until it ends.
      Started running(program, {"--config-dir", (dir / "config").string()}, true);
      // Also stopping on `ended()` avoids the full 10 s bound when the program quits early; the
      // next check then fails.
      EXPECT_TRUE(eventually([&] { return in_use(program) || running.ended(); })) << name;
      EXPECT_FALSE(running.ended()) << name;
      EXPECT_FALSE(is_file_free(program).value()) << name;
    }
    // By now the destructor has closed standard input and reaped the program.
    EXPECT_TRUE(is_file_free(program).value()) << name << " once it has ended";
  }
}

}  // namespace
}  // namespace qvl::update::testing
