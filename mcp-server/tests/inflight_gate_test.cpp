/*
 * Checks the in-flight gate's counting and drain rules. begin hands out a guard that holds one
 * slot until it is released or destroyed. drain marks the gate draining and says whether no slot
 * is held. A draining gate refuses every later begin.
 */
#include "inflight_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace qvl::server {
namespace {

TEST(InflightGate, CountsAdmittedCallsAndRefusesOnceDraining) {
  auto gate = std::make_shared<InflightGate>();
  auto first = InflightGate::begin(gate);
  auto second = InflightGate::begin(gate);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(gate->in_flight(), 2u);

  // drain returns false while calls hold slots, but it still sets draining, so the begin that
  // follows is refused.
  EXPECT_FALSE(gate->drain());  // two calls left
  EXPECT_FALSE(InflightGate::begin(gate));
  EXPECT_EQ(gate->in_flight(), 2u);  // a refused call holds no slot

  first->release();
  // A second release frees nothing, so the count drops by one only.
  first->release();  // once only
  EXPECT_EQ(gate->in_flight(), 1u);
  {
    // After the move, resetting the emptied guard frees nothing. The slot is freed only when
    // `moved` leaves the block.
    InflightGuard moved = std::move(*second);  // the slot goes with the guard
    second.reset();
    EXPECT_EQ(gate->in_flight(), 1u);
  }
  // Once draining, drain stays true while the count is zero.
  EXPECT_TRUE(gate->drain());
  EXPECT_TRUE(gate->drain());
  EXPECT_TRUE(gate->draining());
  EXPECT_FALSE(InflightGate::begin(gate));
}

// Eight threads take and drop slots while the main thread drains. Once a drain has seen no call,
// none may ever be admitted again.
TEST(InflightGate, ADrainThatFindsNoCallMeansNoneIsLeft) {
  auto gate = std::make_shared<InflightGate>();
  std::atomic<bool> drained{false};
  std::atomic<int> admitted_after{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 8; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        auto slot = InflightGate::begin(gate);
        if (!slot) break;
        // This counts any admission seen after the drain reported no call left, and the test
        // requires zero.
        if (drained.load()) ++admitted_after;
      }
    });
  }
  while (!gate->drain()) std::this_thread::yield();
  drained = true;
  for (auto& t : callers) t.join();
  EXPECT_EQ(admitted_after.load(), 0);
  EXPECT_EQ(gate->in_flight(), 0u);
}

}  // namespace
}  // namespace qvl::server
