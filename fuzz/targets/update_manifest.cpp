// The update check's reader of the maker's "version.json", which arrives over the network,
// and the version comparison it feeds.

#include <cstddef>
#include <cstdint>

#include "base/json_reader.h"
#include "fuzz_support.h"
#include "update_check/update_manifest.h"
#include "update_check/version_triple.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = qvl::fuzz::as_text(data, size);
  auto manifest = qvl::app::read_update_manifest(text);
  if (!manifest) return 0;
  // A manifest is one JSON object, so the strict reader takes every text it accepts.
  QVL_FUZZ_CHECK(qvl::core::read_json(text).has_value());
  if (auto version = qvl::app::parse_version(manifest->version)) {
    auto running = qvl::app::parse_version("1.4.3");
    QVL_FUZZ_CHECK(running.has_value());
    (void)(*version <=> *running);
  }
  return 0;
}
