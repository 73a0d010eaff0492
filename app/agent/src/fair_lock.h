#pragma once

#include <condition_variable>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

namespace qvl::app {

// A lock with one holder at a time that admits its waiters in the order they started
// waiting (a ticket lock), so no agent request can be overtaken by a later one.
class FairLock {
 public:
  class Turn {
   public:
    Turn(Turn&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (lock_) lock_->release();
    }

   private:
    friend class FairLock;
    explicit Turn(FairLock* lock) : lock_(lock) {}
    FairLock* lock_;
  };

  // Blocks until every earlier caller has had and ended its turn, or gives up its place
  // when `gone` (if given, asked about every `probe_interval` while waiting) answers
  // true: a waiter whose caller has left must not hold up the line, nor run once its
  // turn comes. None when it gave up.
  std::optional<Turn> acquire(const std::function<bool()>& gone = {},
                              std::chrono::milliseconds probe_interval = std::chrono::milliseconds(100));

  // How many callers wait for their turn now (the holder not counted).
  std::size_t waiting();

 private:
  void release();

  std::mutex mutex_;
  std::condition_variable turn_ended_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
  // Tickets whose callers gave up before their turn; the turn passes over them.
  std::set<std::uint64_t> abandoned_;
  bool held_ = false;
};

}  // namespace qvl::app
