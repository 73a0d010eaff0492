#pragma once

#include <stop_token>
#include <string>
#include <string_view>

namespace qvl::app {

// The AI requests the page may cancel, each by the id the page gave it. A cancel ends the
// request's transfer at once, so a request the person gave up on never holds one of the
// command pool's threads until its time limit.
class AiRequestStop {
 public:
  // Registers `id` (none when empty: that request cannot be cancelled). A cancel that
  // arrived before the request itself (the two travel separately) stops it at once.
  explicit AiRequestStop(std::string_view id);
  ~AiRequestStop();
  AiRequestStop(const AiRequestStop&) = delete;
  AiRequestStop& operator=(const AiRequestStop&) = delete;

  std::stop_token token() const { return source_.get_token(); }

 private:
  std::string id_;
  std::stop_source source_;
};

// Stops the request registered under `id`, or the one that registers under it next.
void cancel_ai_request(std::string_view id);

}  // namespace qvl::app
