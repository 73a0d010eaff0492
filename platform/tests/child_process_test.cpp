/*
 * Tests ChildProcess::spawn, which starts a program connected through to_child and from_child
 * descriptors. It runs a bare name only when search_path is set. The child is then reaped and
 * inspected through wait, exit_status and send_signal.
 */
#include "child_process.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "descriptor_io.h"

namespace qvl::sys {
namespace {

// Reads until end of input or an error, retrying reads interrupted by a signal.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    auto got = read_some(fd, buffer, sizeof buffer);
    if (!got && got.error().code == EINTR) continue;
    if (!got || *got == 0) return text;
    text.append(buffer, *got);
  }
}

TEST(ChildProcess, SpeaksOverItsOwnStandardStreamsAndIsReaped) {
  ::signal(SIGPIPE, SIG_IGN);
  // SIGPIPE is ignored above, so a write to a closed pipe fails instead of ending the test.
  auto started = ChildProcess::spawn("/bin/sh", {"-c", "read line; echo \"got $line\"; exit 3"});
  ASSERT_TRUE(started) << describe(started.error());
  std::string line = "hello\n";
  auto put = write_some(started->to_child.get(), line.data(), line.size());
  ASSERT_TRUE(put);
  // Closing this end gives the child end of input; reading from_child to its end then collects the
  // whole output.
  started->to_child.reset();
  EXPECT_EQ(read_all(started->from_child.get()), "got hello\n");
  // ExitStatus holds the exit code and then the signal: 3 and none here.
  EXPECT_EQ(started->child->wait(), (ExitStatus{3, 0}));
  EXPECT_EQ(describe_exit(*started->child->exit_status()), "exit status 3");
  EXPECT_FALSE(started->child->send_signal(SIGKILL));  // reaped: never a reused pid
}

TEST(ChildProcess, FindsAProgramOnThePathOnlyWhenAsked) {
  // Without search_path, the bare name is not looked up and fails with ENOENT.
  auto plain = ChildProcess::spawn("sh", {"-c", "exit 0"});
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().code, ENOENT);

  auto searched = ChildProcess::spawn("sh", {"-c", "exit 0"}, {.search_path = true});
  ASSERT_TRUE(searched) << describe(searched.error());
  EXPECT_EQ(searched->child->wait(), (ExitStatus{0, 0}));
}

TEST(ChildProcess, StartsWithTheDefaultSigpipeActionWhateverThisProcessSet) {
  ::signal(SIGPIPE, SIG_IGN);
  // `yes` writes until its reader is gone; with SIGPIPE ignored it would see EPIPE and
  // exit 1 instead of ending by the signal.
  auto started = ChildProcess::spawn("/usr/bin/yes", {});
  ASSERT_TRUE(started) << describe(started.error());
  // Closing the read end makes yes's next write raise SIGPIPE, so it ends by that signal with code
  // 0.
  started->from_child.reset();
  EXPECT_EQ(started->child->wait(), (ExitStatus{0, SIGPIPE}));
}

}  // namespace
}  // namespace qvl::sys
