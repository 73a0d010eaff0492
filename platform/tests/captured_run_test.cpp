/*
 * Tests run_captured, which starts a program with empty standard input and collects its standard
 * output and error up to byte limits. It stops the program at a time limit and reports in a
 * CapturedRun how the program ended, or returns an error when it cannot start.
 */
#include "captured_run.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "process_identity.h"
#include "temp_dir.h"

namespace qvl::sys {
namespace {

using namespace std::chrono_literals;

// Runs a shell script with a 10 s limit and a 1 MiB output cap. A failed start is recorded as a
// failed expectation and yields an empty CapturedRun, so the calling loop carries on.
CapturedRun sh(const std::string& script, std::chrono::milliseconds limit = 10s,
               std::size_t out_limit = 1 << 20) {
  auto run = run_captured("/bin/sh", {"-c", script}, limit, out_limit);
  EXPECT_TRUE(run) << (run ? "" : describe(run.error()));
  return run ? *run : CapturedRun{};
}

TEST(RunCaptured, CapturesOutputAndStatus) {
  struct Case {
    std::string script;
    bool exited;
    int status;
    std::string out;
  };
  // Standard error never lands in out, and a child ended by a signal reports exited false with
  // status -1.
  for (const auto& c : std::vector<Case>{
           {"printf '2\\n'", true, 0, "2\n"},
           {"printf 'x'; echo noise >&2; exit 3", true, 3, "x"},
           {"read line; echo \"[$line]\"", true, 0, "[]\n"},  // standard input is empty
           {"kill -TERM $$", false, -1, ""}}) {
    auto run = sh(c.script);
    EXPECT_FALSE(run.timed_out) << c.script;
    EXPECT_EQ(run.exited, c.exited) << c.script;
    EXPECT_EQ(run.status, c.status) << c.script;
    EXPECT_EQ(run.out, c.out) << c.script;
  }
}

TEST(RunCaptured, DrainsMoreThanAPipeHoldsOnBothStreams) {
  // 1 MiB on each stream is more than a pipe holds, so the child only finishes inside 60 s if both
  // streams are drained, while only 100 bytes are kept.
  auto run = sh("head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2", 60s, 100);
  EXPECT_FALSE(run.timed_out);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.size(), 100u);
  EXPECT_TRUE(run.out_truncated);
}

TEST(RunCaptured, KeepsStandardErrorUpToItsOwnLimit) {
  // The last argument caps standard error: "error text" is cut to its first 5 bytes.
  auto run = run_captured("/bin/sh", {"-c", "printf out; printf 'error text' >&2"}, 10s, 100, 5);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->out, "out");
  EXPECT_EQ(run->err, "error");
  EXPECT_TRUE(run->err_truncated);
  EXPECT_FALSE(run->out_truncated);
}

TEST(RunCaptured, KillsAndReapsAChildPastItsLimit) {
  // The second script closes both streams before sleeping, so reaching the end of output cannot
  // stand in for the child ending.
  for (std::string script : {"sleep 600", "exec >&- 2>&-; sleep 600"}) {
    auto run = sh("echo $$; " + script, 300ms);
    EXPECT_TRUE(run.timed_out) << script;
    EXPECT_FALSE(run.exited) << script;
    auto pid = static_cast<std::uint32_t>(std::stoul(run.out));
    // The shell's pid, printed first, must no longer be a live process, showing the child was both
    // killed and waited for.
    EXPECT_FALSE(process_identity(pid).value().running) << script << ": reaped, not left";
  }
}

TEST(RunCaptured, AProgramThatCannotStartIsAnError) {
  testing::TempDir dir;
  auto text = dir.write("text", "not a program");
  for (auto [program, code] : std::vector<std::pair<std::filesystem::path, int>>{
           {dir / "missing", ENOENT}, {text, EACCES}}) {
    auto run = run_captured(program, {}, 10s, 100);
    ASSERT_FALSE(run) << program;
    EXPECT_EQ(run.error().code, code) << program;
  }
}

}  // namespace
}  // namespace qvl::sys
