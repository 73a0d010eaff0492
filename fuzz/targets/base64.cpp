// Strict Base64: only the canonical text of some bytes decodes, and it decodes to them.

#include <cstddef>
#include <cstdint>

#include "base/base64.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = qvl::fuzz::as_text(data, size);
  using qvl::core::base64_decode;
  using qvl::core::base64_encode;

  // As a text: decoding succeeds exactly for canonical texts.
  if (auto bytes = base64_decode(input)) {
    QVL_FUZZ_CHECK(base64_encode(*bytes) == input);
  }
  // As bytes: every encoding is canonical and gives the bytes back.
  std::string text = base64_encode(input);
  QVL_FUZZ_CHECK(text.size() % 4 == 0);
  auto back = base64_decode(text);
  QVL_FUZZ_CHECK(back.has_value() && *back == input);
  return 0;
}
