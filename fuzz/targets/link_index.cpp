// The reader of a vault's link index, ".quorvel-link-index.json", and of the journal of
// changes beside it: both are files in the vault, which other programs (a sync client, an
// editor, a restore) may have written. The input is the index file's text, then, after a
// NUL byte, the journal's change lines; the target puts the journal's first line, which
// names the index file by its stamp, in front of them, so a journal is taken whenever its
// changes are. Without a NUL there is no journal. Whatever the files say, an index that
// loads is written again and read back as the same index.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/json_reader.h"
#include "file_stamp.h"
#include "fuzz_support.h"
#include "links/link_index.h"
#include "links/link_index_journal.h"

namespace {

namespace fs = std::filesystem;

const qvl::fuzz::FixtureFolder& vault() {
  static qvl::fuzz::FixtureFolder folder;
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = qvl::fuzz::as_text(data, size);
  auto nul = input.find('\0');
  std::string_view index_text = input.substr(0, nul);

  const fs::path& root = vault().path();
  std::error_code ignored;
  fs::remove(root / qvl::app::kLinkIndexJournalName, ignored);
  vault().write(std::string(qvl::app::kLinkIndexFileName), index_text);
  if (nul != std::string_view::npos) {
    std::string bytes;
    auto stamped = qvl::sys::read_stamped_file(root / qvl::app::kLinkIndexFileName, bytes);
    QVL_FUZZ_CHECK(stamped.has_value() && bytes == index_text);
    vault().write(std::string(qvl::app::kLinkIndexJournalName),
                  qvl::app::journal_base_line(stamped->stamp) + std::string(input.substr(nul + 1)));
  }

  auto index = qvl::app::load_link_index(root);
  if (!index) {
    // Bytes in the vault are never the system's trouble: only damage is reported.
    QVL_FUZZ_CHECK(index.error().damaged);
    return 0;
  }
  auto written = qvl::app::link_index_to_json(*index);
  QVL_FUZZ_CHECK(written.has_value());
  auto parsed = qvl::core::read_json(*written);
  QVL_FUZZ_CHECK(parsed.has_value());
  auto again = qvl::app::link_index_from_json(*parsed);
  QVL_FUZZ_CHECK(again.has_value() && *again == *index);
  QVL_FUZZ_CHECK(qvl::app::link_index_text(*again, false) == qvl::app::link_index_text(*index, false));
  return 0;
}
