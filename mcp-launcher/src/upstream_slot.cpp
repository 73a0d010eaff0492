/*
 * Decides whether a held tool server can be reused, and turns a ticket-lock turn into a guard over
 * the slot, or none when the stop fires first.
 */
#include "upstream_slot.h"

namespace qvl::launcher {

bool Upstream::closed() const {
  if (!session || session->server_gone()) return true;
  return child && child->exit_status().has_value();
}

std::optional<UpstreamSlot::Guard> UpstreamSlot::lock(std::stop_token stop) {
  auto turn = lock_.acquire(stop);
  if (!turn) return std::nullopt;
  return Guard(this, std::move(*turn));
}

}  // namespace qvl::launcher
