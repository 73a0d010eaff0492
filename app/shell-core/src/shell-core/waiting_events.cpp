/*
 * Events sit in arrival order beside a running byte total that keep and take both update. keep
 * trims from the front. take splits the queue into matched payloads and the rest.
 */
#include "shell-core/waiting_events.h"

#include <utility>

namespace qvl::shell {

void WaitingEvents::keep(std::string name, std::string payload) {
  bytes_ += payload.size();
  events_.push_back({std::move(name), std::move(payload)});
  // The size() > 1 guard keeps the newest event even when it alone exceeds kMaxBytes; a 257th
  // event drops only the front one.
  while (events_.size() > 1 && (events_.size() > kMaxEvents || bytes_ > kMaxBytes)) {
    bytes_ -= events_.front().payload.size();
    events_.pop_front();
  }
}

std::vector<std::string> WaitingEvents::take(std::string_view name) {
  std::vector<std::string> taken;
  std::deque<Event> others;
  for (Event& event : events_) {
    if (event.name == name) {
      bytes_ -= event.payload.size();
      taken.push_back(std::move(event.payload));
    } else {
      others.push_back(std::move(event));
    }
  }
  events_ = std::move(others);
  return taken;
}

}  // namespace qvl::shell
