// The ticket lock: turns in arrival order, and a waiter that gives up leaves the line.

#include "base/ticket_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace qvl::core {
namespace {

void wait_for_waiters(TicketLock& lock, std::size_t n) {
  while (lock.waiting() != n) std::this_thread::yield();
}

TEST(TicketLock, AdmitsInArrivalOrderAndPassesOverWhoGaveUp) {
  TicketLock lock;
  auto holder = lock.acquire();
  ASSERT_TRUE(holder);

  std::mutex turns_mutex;
  std::vector<int> turns;
  std::atomic<bool> had_turn[4] = {};
  std::stop_source stopped;
  std::atomic<bool> left = false;
  std::vector<std::jthread> waiters;
  // Waiter 1 gives up by its stop token, waiter 2 by its probe; 0 and 3 take their turns.
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&, i] {
      std::optional<TicketLock::Turn> turn =
          i == 1   ? lock.acquire(stopped.get_token())
          : i == 2 ? lock.acquire({}, [&] { return left.load(); }, std::chrono::milliseconds(1))
                   : lock.acquire();
      had_turn[i] = turn.has_value();
      if (!turn) return;
      std::lock_guard guard(turns_mutex);
      turns.push_back(i);
    });
    wait_for_waiters(lock, i + 1);
  }

  stopped.request_stop();
  wait_for_waiters(lock, 3);
  left = true;
  wait_for_waiters(lock, 2);
  holder->release();
  waiters.clear();
  EXPECT_EQ(turns, (std::vector<int>{0, 3}));
  EXPECT_FALSE(had_turn[1]);
  EXPECT_FALSE(had_turn[2]);
  EXPECT_EQ(lock.waiting(), 0u);
  EXPECT_TRUE(lock.acquire()) << "the lock is free again";
}

}  // namespace
}  // namespace qvl::core
