#include "ai/ai_request_stops.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

namespace qvl::app {
namespace {

// Cancels of ids not (yet) registered are kept this long a list: a page cancels only its
// last few requests, and an id is never used twice.
constexpr std::size_t kEarlyCancels = 64;

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::stop_source, std::less<>> running;
  std::deque<std::string> early;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

AiRequestStop::AiRequestStop(std::string_view id) : id_(id) {
  if (id_.empty()) return;
  Registry& r = registry();
  std::lock_guard hold(r.mutex);
  auto early = std::find(r.early.begin(), r.early.end(), id_);
  if (early != r.early.end()) {
    r.early.erase(early);
    source_.request_stop();
  }
  r.running.insert_or_assign(id_, source_);
}

AiRequestStop::~AiRequestStop() {
  if (id_.empty()) return;
  Registry& r = registry();
  std::lock_guard hold(r.mutex);
  r.running.erase(id_);
}

void cancel_ai_request(std::string_view id) {
  if (id.empty()) return;
  Registry& r = registry();
  std::lock_guard hold(r.mutex);
  if (auto found = r.running.find(id); found != r.running.end()) {
    found->second.request_stop();
    return;
  }
  r.early.emplace_back(id);
  if (r.early.size() > kEarlyCancels) r.early.pop_front();
}

}  // namespace qvl::app
