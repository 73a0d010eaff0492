#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace qvl::shell {

// The events sent to one page for names it has not listened to yet, kept so that an event
// sent while the page still loads reaches it once it listens. A page may never listen for
// a name (a print window for the main window's events, a name the page emits for pages
// that are not open), so what is kept has a bound: at most `kMaxEvents` events and
// `kMaxBytes` of payload, the oldest given up first. The newest event is always kept.
class WaitingEvents {
 public:
  static constexpr std::size_t kMaxEvents = 256;
  static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;

  void keep(std::string name, std::string payload);

  // The payloads kept for `name`, in the order they were sent; they are kept no longer.
  std::vector<std::string> take(std::string_view name);

  std::size_t size() const { return events_.size(); }
  // What the kept payloads hold together.
  std::size_t bytes() const { return bytes_; }

 private:
  struct Event {
    std::string name;
    std::string payload;
  };
  std::deque<Event> events_;
  std::size_t bytes_ = 0;
};

}  // namespace qvl::shell
