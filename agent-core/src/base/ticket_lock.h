#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <utility>

namespace qvl::core {

// A lock with one holder at a time that admits its waiters in the order they started
// waiting (a ticket lock), so no caller is overtaken by a later one. A waiter that gives
// up leaves the line: the turn passes over its place.
class TicketLock {
 public:
  // The holder's turn; it ends with release() or the end of the object.
  class Turn {
   public:
    Turn(Turn&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Turn& operator=(Turn&&) = delete;
    Turn(const Turn&) = delete;
    ~Turn() { release(); }

    void release() {
      if (lock_) std::exchange(lock_, nullptr)->release();
    }

   private:
    friend class TicketLock;
    explicit Turn(TicketLock* lock) : lock_(lock) {}
    TicketLock* lock_;
  };

  // Blocks until every earlier caller has had and ended its turn. Gives up its place when
  // `stop` fires, or when `gone` (if given, asked about every `probe_interval` while
  // waiting, without the lock held) answers true: a waiter whose caller has left must not
  // hold up the line, nor run once its turn comes. A turn that comes while it decides is
  // taken all the same (the caller sees the departure itself). None when it gave up.
  std::optional<Turn> acquire(std::stop_token stop = {}, const std::function<bool()>& gone = {},
                              std::chrono::milliseconds probe_interval = std::chrono::milliseconds(100));

  // How many callers wait for their turn now (the holder not counted).
  std::size_t waiting();

 private:
  void release();

  std::mutex mutex_;
  std::condition_variable_any turn_ended_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
  // Tickets whose callers gave up before their turn; the turn passes over them.
  std::set<std::uint64_t> abandoned_;
  bool held_ = false;
};

}  // namespace qvl::core
