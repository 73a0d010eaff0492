// The running instance's reader of a later launch's hand-over message (any process of the
// user can send one) and the file paths it takes from its arguments.

#include <cstddef>
#include <cstdint>

#include "base/utf8.h"
#include "fuzz_support.h"
#include "shell-core/hand_over_message.h"
#include "shell-core/opened_file_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = qvl::fuzz::as_text(data, size);
  auto hand_over = qvl::shell::decode_hand_over(bytes);
  if (!hand_over) return 0;
  QVL_FUZZ_CHECK(!hand_over->working_folder.empty());
  // The fields are the message itself: written again, they give the same bytes.
  QVL_FUZZ_CHECK(qvl::shell::encode_hand_over(*hand_over) == bytes);
  for (const auto& path : qvl::shell::opened_files_from_argv(hand_over->args, hand_over->working_folder)) {
    QVL_FUZZ_CHECK(qvl::core::is_valid_utf8(path));
  }
  return 0;
}
