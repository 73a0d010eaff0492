// The reader of an AI provider's answer to a chat request: any bytes a server (or what
// stands between it and the program) sends. The first two bytes of the input are the
// status (big-endian), the rest the body. Whatever the body, the result is valid UTF-8,
// and so is the error of a refused request, which quotes at most a bounded part of the
// body. (The JSON reader's reason for an unreadable answer may quote a cut character of
// the text; the page's writer makes it U+FFFD.)

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "base/utf8.h"
#include "ai/chat_answer.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto status = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  std::string_view body = qvl::fuzz::as_text(data + 2, size - 2);
  auto answer = qvl::app::read_chat_answer(status, body, "sent-model");
  if (!answer) {
    const std::string text = qvl::core::fault_to_string(answer.error());
    QVL_FUZZ_CHECK(!text.empty());
    if (status < 200 || status > 299) {
      // "HTTP 65535: " and the quoted part, never the whole of a long body.
      QVL_FUZZ_CHECK(text.starts_with("HTTP "));
      QVL_FUZZ_CHECK(text.size() <= 4096);
      QVL_FUZZ_CHECK(qvl::core::is_valid_utf8(text));
    }
    return 0;
  }
  QVL_FUZZ_CHECK(status >= 200 && status <= 299);
  QVL_FUZZ_CHECK(qvl::core::is_valid_utf8(answer->content));
  QVL_FUZZ_CHECK(qvl::core::is_valid_utf8(answer->model));
  QVL_FUZZ_CHECK(!answer->finish_reason || qvl::core::is_valid_utf8(*answer->finish_reason));
  (void)qvl::app::chat_completion_result_to_value(*answer);
  return 0;
}
