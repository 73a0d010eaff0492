/*
 * Tests wait_ready on a real pipe: which of input, a stop signal or a nudge signal decides the
 * answer, which wins when several are set together, whether a seen nudge or stop persists into the
 * next wait, a stop raised from another thread during a wait with no deadline, and a write end
 * whose reader has closed.
 */
#include "wait_ready.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "unique_fd.h"

namespace qvl::sys {
namespace {

using namespace std::chrono_literals;

// A close-on-exec pipe with both ends owned by UniqueFd, so each case gets fresh descriptors that
// close when it ends.
struct Pipe {
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
  }
  UniqueFd read_end;
  UniqueFd write_end;
};

TEST(WaitReady, AnswersWhatHappenedFirst) {
  // Taken anew for each wait, so every timed-out wait ends after about 20 ms.
  auto soon = [] { return std::chrono::steady_clock::now() + 20ms; };
  struct Case {
    const char* what;
    bool input, stop, nudge;
    Readiness expected;
  };
  // The table fixes precedence: a stop beats input and input beats a nudge; with nothing set, the
  // 20 ms deadline gives timed_out.
  for (const Case& c : {Case{"nothing", false, false, false, Readiness::timed_out},
                        Case{"input", true, false, false, Readiness::ready},
                        Case{"a stop", false, true, false, Readiness::stopped},
                        Case{"a stop beside input", true, true, false, Readiness::stopped},
                        Case{"a nudge", false, false, true, Readiness::nudged},
                        Case{"a nudge beside input", true, false, true, Readiness::ready}}) {
    Pipe pipe;
    auto stop = StopSignal::open();
    auto nudge = StopSignal::open();
    ASSERT_TRUE(stop && nudge);
    if (c.input) {
      ASSERT_EQ(::write(pipe.write_end.get(), "x", 1), 1);
    }
    if (c.stop) stop->raise();
    if (c.nudge) nudge->raise();
    auto ready = wait_ready(pipe.read_end.get(), ReadyFor::input, *stop, soon(), &*nudge);
    ASSERT_TRUE(ready) << c.what;
    EXPECT_EQ(*ready, c.expected) << c.what;
    // A nudge is taken once it has been seen; a stop stays.
    if (c.nudge) {
      // Asking for output on the read end, with an empty StopSignal, leaves only the nudge able to
      // end this wait early; timed_out shows the first wait consumed it.
      auto again = wait_ready(pipe.read_end.get(), ReadyFor::output, StopSignal(), soon(), &*nudge);
      ASSERT_TRUE(again) << c.what;
      EXPECT_EQ(*again, Readiness::timed_out) << c.what;
    }
    if (c.stop) {
      auto again = wait_ready(pipe.read_end.get(), ReadyFor::input, *stop, soon());
      ASSERT_TRUE(again) << c.what;
      EXPECT_EQ(*again, Readiness::stopped) << c.what;
    }
  }
}

TEST(WaitReady, AStopFromAnotherThreadEndsAWaitWithoutDeadline) {
  Pipe pipe;
  auto stop = StopSignal::open();
  ASSERT_TRUE(stop);
  std::thread raiser([&] {
    std::this_thread::sleep_for(10ms);
    stop->raise();
  });
  // No deadline is passed, so only the stop raised 10 ms later can end this wait; joining
  // afterwards keeps the raiser from outliving stop.
  auto ready = wait_ready(pipe.read_end.get(), ReadyFor::input, *stop);
  raiser.join();
  ASSERT_TRUE(ready);
  EXPECT_EQ(*ready, Readiness::stopped);
}

TEST(WaitReady, AWriterIsReadyWhenTheReaderIsGone) {
  Pipe pipe;
  // Dropping the read end leaves the write end with no reader.
  pipe.read_end.reset();
  auto ready = wait_ready(pipe.write_end.get(), ReadyFor::output, StopSignal());
  ASSERT_TRUE(ready);
  EXPECT_EQ(*ready, Readiness::ready);  // the write then names the error
}

}  // namespace
}  // namespace qvl::sys
