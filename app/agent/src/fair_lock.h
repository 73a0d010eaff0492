#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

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

  // Blocks until every earlier caller has had and ended its turn.
  Turn acquire();

 private:
  void release();

  std::mutex mutex_;
  std::condition_variable turn_ended_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace qvl::app
