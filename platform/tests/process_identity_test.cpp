/*
 * Tests for process_identity and parse_process_stat, which read a process's /proc stat entry and
 * reduce it to whether it is running and its start time in clock ticks. The first test follows one
 * child from running, through a zombie, to reaped, checking that the start time stays fixed
 * between reads. Ids with no process, and thread ids, count as not running rather than as errors.
 * The parser is fed hand-made stat lines that hide parentheses in the command name, and malformed
 * lines that it must refuse with one message.
 */
#include "process_identity.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"
#include "waiting_child.h"

extern char** environ;

namespace qvl::sys {
namespace {

// Upper bound, in clock ticks, for any start time read so far: uptime in seconds times ticks per
// second, plus 1 to cover the dropped fraction. For example, 12.345 s at 100 ticks per second
// gives 1234 + 1 = 1235.
std::uint64_t ticks_since_boot() {
  std::ifstream uptime("/proc/uptime");
  double seconds = 0;
  uptime >> seconds;
  return static_cast<std::uint64_t>(seconds * static_cast<double>(::sysconf(_SC_CLK_TCK))) + 1;
}

TEST(ProcessIdentity, FollowsASpawnedChildThroughItsLife) {
  auto self = process_identity(current_process_id());
  ASSERT_TRUE(self) << describe(self.error());
  ASSERT_TRUE(self->running);

  // A command name with blanks and parentheses shifts every field for a reader that
  // splits at the first ')'.
  testing::TempDir dir;
  auto program = dir.path() / "a) R 1 (b";
  std::filesystem::create_symlink("/bin/cat", program);
  testing::WaitingChild child(program.string());

  auto live = process_identity(child.pid());
  ASSERT_TRUE(live) << describe(live.error());
  EXPECT_TRUE(live->running);
  // The child began after this test process, so its start tick cannot be earlier.
  EXPECT_GE(live->started, self->started);
  EXPECT_LE(live->started, ticks_since_boot());
  EXPECT_EQ(process_identity(child.pid()).value(), *live) << "the same process reads the same";

  child.end();
  // The child has exited but is not yet reaped, so its /proc entry still exists as a zombie.
  child.wait_exited_unreaped();
  auto zombie = process_identity(child.pid());
  ASSERT_TRUE(zombie) << describe(zombie.error());
  EXPECT_FALSE(zombie->running) << "a zombie has ended";

  child.reap();
  // Once reaped the entry is gone, which is reported as not running rather than as an error.
  auto reaped = process_identity(child.pid());
  ASSERT_TRUE(reaped) << describe(reaped.error());
  EXPECT_FALSE(reaped->running);
}

TEST(ProcessIdentity, IdsWithoutAProcessAreNotRunning) {
  // 0, an id the test expects no process to have, and the largest 32-bit value.
  for (std::uint32_t pid : {0u, 4194305u, 4294967295u}) {
    auto r = process_identity(pid);
    ASSERT_TRUE(r) << pid << ": " << describe(r.error());
    EXPECT_FALSE(r->running) << pid;
  }
}

TEST(ProcessIdentity, AThreadIdIsNotAProcess) {
  // /proc/<tid> of a thread answers by name though no listing shows it.
  std::promise<pid_t> tid;
  std::promise<void> done;
  std::thread thread([&] {
    tid.set_value(::gettid());
    done.get_future().wait();
  });
  // The thread blocks on `done` until the probe has run, so its id stays live while it is checked.
  pid_t id = tid.get_future().get();
  bool entry = std::filesystem::exists("/proc/" + std::to_string(id) + "/stat");
  auto r = process_identity(static_cast<std::uint32_t>(id));
  done.set_value();
  thread.join();
  ASSERT_TRUE(r) << describe(r.error());
  EXPECT_TRUE(entry) << "the thread has an entry of its own";
  EXPECT_FALSE(r->running);
}

TEST(ParseProcessStat, CountsFieldsFromTheLastParenthesis) {
  // Fields 3 to 22 after the command name; the start time is the last one here.
  const std::string tail = " 1 1 1 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 ";
  struct Case {
    std::string text;
    ProcessIdentity expected;
  };
  // Fields are counted from the last ')': in the second case the command is "a) R 1 (b", and in
  // the third it is ")) ". The largest 64-bit start time is accepted, Z and X count as ended, and
  // D counts as running.
  for (const auto& [text, expected] : std::vector<Case>{
           {"42 (cat) S" + tail + "98765 1000 2 3\n", {true, 98765}},
           {"42 (a) R 1 (b) S" + tail + "7 0\n", {true, 7}},
           {"42 ()) ) R" + tail + "18446744073709551615", {true, 18446744073709551615u}},
           {"42 (sh) Z" + tail + "5 0", {false, 5}},
           {"42 (sh) X" + tail + "5 0", {false, 5}},
           {"42 (sh) D" + tail + "5 0", {true, 5}},
       }) {
    auto r = parse_process_stat(text);
    ASSERT_TRUE(r) << text << ": " << describe(r.error());
    EXPECT_EQ(*r, expected) << text;
  }
}

// Refused in turn: empty text, no parentheses, no start field, trailing characters, a negative
// value, a two-letter state, and a start time of 2^64 that overflows.
TEST(ParseProcessStat, RefusesWhatIsNotAStatEntry) {
  const std::string tail = " 1 1 1 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0";
  for (const std::string& text : {std::string(""), std::string("42 cat S 1 2 3"),
                                  "42 (cat) S" + tail, "42 (cat) S" + tail + " 12x",
                                  "42 (cat) S" + tail + " -1", "42 (cat) SS" + tail + " 5",
                                  "42 (cat) S" + tail + " 18446744073709551616"}) {
    auto r = parse_process_stat(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(describe(r.error()), "unreadable process status in /proc");
  }
}

}  // namespace
}  // namespace qvl::sys
