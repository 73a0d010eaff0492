#include "upstream_slot.h"

namespace qvl::launcher {

bool Upstream::closed() const {
  if (!session || session->server_gone()) return true;
  return child && child->exit_status().has_value();
}

void UpstreamSlot::Guard::release() {
  if (slot_) std::exchange(slot_, nullptr)->unlock();
}

std::optional<UpstreamSlot::Guard> UpstreamSlot::lock(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_.wait(lock, stop, [&] { return serving_ == ticket; });
  if (serving_ == ticket) return Guard(this);
  // Given up while others were ahead: the ticket is skipped when its turn comes.
  abandoned_.insert(ticket);
  return std::nullopt;
}

void UpstreamSlot::unlock() {
  {
    std::lock_guard lock(mutex_);
    ++serving_;
    while (abandoned_.erase(serving_) > 0) ++serving_;
  }
  turn_.notify_all();
}

}  // namespace qvl::launcher
