#include "fair_lock.h"

namespace qvl::app {

FairLock::Turn FairLock::acquire() {
  std::unique_lock lock(mutex_);
  std::uint64_t ticket = next_ticket_++;
  turn_ended_.wait(lock, [&] { return serving_ == ticket; });
  return Turn(this);
}

void FairLock::release() {
  {
    std::lock_guard lock(mutex_);
    ++serving_;
  }
  turn_ended_.notify_all();
}

}  // namespace qvl::app
