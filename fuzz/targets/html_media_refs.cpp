// The media references of a note body, which the image policy and export judge. Never
// fails, whatever the body.

#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "markdown/html_media_refs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)qvl::core::html_media_refs(qvl::fuzz::as_text(data, size));
  return 0;
}
