/*
 * Each acquire draws the next ticket and waits on the condition variable until serving_ reaches
 * it. release moves serving_ past abandoned tickets and wakes every waiter, so the owner of the
 * next ticket can go on.
 */
#include "base/ticket_lock.h"

namespace qvl::core {

std::optional<TicketLock::Turn> TicketLock::acquire(std::stop_token stop, const std::function<bool()>& gone,
                                                    std::chrono::milliseconds probe_interval) {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  auto my_turn = [&] { return serving_ == ticket; };
  for (;;) {
    if (my_turn()) {
      held_ = true;
      return Turn(this);
    }
    bool left = stop.stop_requested();
    if (!left && gone) {
      // The probe may be a system call: it runs without the lock.
      lock.unlock();
      left = gone();
      lock.lock();
      if (my_turn()) continue;
    }
    if (left) {
      abandoned_.insert(ticket);
      return std::nullopt;
    }
    if (gone) {
      turn_ended_.wait_for(lock, stop, probe_interval, my_turn);
    } else {
      turn_ended_.wait(lock, stop, my_turn);
    }
  }
}

std::size_t TicketLock::waiting() {
  std::lock_guard lock(mutex_);
  // Example: tickets 0 to 4 drawn, serving 2 held, 4 abandoned: 5 - 2 - 1 - 1 = 1 waiter, ticket
  // 3.
  return static_cast<std::size_t>(next_ticket_ - serving_) - (held_ ? 1 : 0) - abandoned_.size();
}

void TicketLock::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
    ++serving_;
    while (abandoned_.erase(serving_) != 0) ++serving_;
  }
  turn_ended_.notify_all();
}

}  // namespace qvl::core
