#include "fair_lock.h"

namespace qvl::app {

std::optional<FairLock::Turn> FairLock::acquire(const std::function<bool()>& gone,
                                                std::chrono::milliseconds probe_interval) {
  std::unique_lock lock(mutex_);
  std::uint64_t ticket = next_ticket_++;
  if (!gone) {
    turn_ended_.wait(lock, [&] { return serving_ == ticket; });
    held_ = true;
    return Turn(this);
  }
  for (;;) {
    if (serving_ == ticket) {
      held_ = true;
      return Turn(this);
    }
    // The probe may be a system call: it runs without the lock.
    lock.unlock();
    bool left = gone();
    lock.lock();
    if (serving_ == ticket) {
      // The turn came meanwhile; the caller sees the departure itself and ends it.
      held_ = true;
      return Turn(this);
    }
    if (left) {
      abandoned_.insert(ticket);
      return std::nullopt;
    }
    turn_ended_.wait_for(lock, probe_interval, [&] { return serving_ == ticket; });
  }
}

std::size_t FairLock::waiting() {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(next_ticket_ - serving_) - (held_ ? 1 : 0) - abandoned_.size();
}

void FairLock::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
    ++serving_;
    while (abandoned_.erase(serving_) != 0) ++serving_;
  }
  turn_ended_.notify_all();
}

}  // namespace qvl::app
