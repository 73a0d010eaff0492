#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "ai/chat_client.h"

namespace qvl::app {

// What the provider answered one chat request with, from its status and its body as it
// arrived (any bytes: it is read as lossy UTF-8). A 2xx answer is read as far as the
// result needs it: "choices" required, the first choice's message content (absent or
// null gives "") and finish reason, "usage" and "model" optional (the model is then
// `sent_model`); the fault is "API 响应缺少 choices" for no choice at all, else "解析 API
// 响应失败: {reason}". Any other status gives "HTTP {status}: {said}", where `said` is the
// provider's own error message, an HTML error page's title or the body, at most 2 KiB of
// it, or our phrase for the status when that is blank.
core::Result<ChatCompletionResult> read_chat_answer(std::uint16_t status, std::string_view body,
                                                    std::string_view sent_model);

}  // namespace qvl::app
