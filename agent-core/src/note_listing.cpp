/*
 * Serves note listing and search. Arguments are read leniently. Each note from list_vault_notes is
 * read, in order, beneath an open vault handle into one reused buffer, then filtered by UTF-8
 * validity and the lower-cased query. Every match raises `total`, but only matches whose position
 * falls in [offset, offset + limit) join the page. Reading goes on past a full page so that
 * `total` counts every match.
 */
#include "note_listing.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "directory_handle.h"
#include "fast_utf8_check.h"
#include "lowercase_matcher.h"
#include "note_revision.h"
#include "regular_file.h"
#include "unicode_text.h"
#include "utf8.h"
#include "vault_walk.h"

namespace qvl::core {
namespace {

constexpr std::size_t kSnippetScalars = 180;
constexpr std::uint64_t kDefaultLimit = 30;
constexpr std::uint64_t kMaxLimit = 100;

// A member that is a JSON integer not below zero; floats such as 2.0 do not count.
std::optional<std::uint64_t> non_negative_integer(const Json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end()) return std::nullopt;
  // Unsigned is tested first so that a value above the int64 range is still accepted. A negative
  // integer falls through to nullopt.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

std::string lowered_query(const Json& args) {
  if (!args.is_object()) return {};
  auto it = args.find("query");
  if (it == args.end() || !it->is_string()) return {};
  // An absent or non-string query gives "", which matches every note.
  return unicode_lower(it->get_ref<const std::string&>());
}

}  // namespace

Result<Json> list_notes(const CanonicalVault& vault, const Json& args) {
  const std::string query = lowered_query(args);
  const std::uint64_t offset = non_negative_integer(args, "offset").value_or(0);
  // Example: limit 500 gives 100, an absent limit gives 30, and -1 gives 30.
  const std::uint64_t limit = std::min(non_negative_integer(args, "limit").value_or(kDefaultLimit), kMaxLimit);

  auto paths = list_vault_notes(vault);
  if (!paths) return std::unexpected(paths.error());
  auto root = sys::DirectoryHandle::open(vault.path());
  if (!root) return std::unexpected(io_fault(root.error()));

  LowercaseMatcher matcher(query);
  // One buffer is reused for every note, so only one note's text is held at a time.
  std::string text;
  std::uint64_t total = 0;
  Json page = Json::array();
  for (const std::string& path : *paths) {
    // Opened below the vault's own handle without following any link, so a name swapped
    // for a link since the walk is never read through.
    auto read = sys::read_regular_file_beneath(*root, path, text);
    if (!read) return std::unexpected(io_fault(read.error()));
    // A read that answers false, or text that is not UTF-8, skips the note without counting it.
    if (!*read || !is_valid_utf8_fast(text)) continue;
    if (!query.empty() && !matcher.found_in(path) && !matcher.found_in(text)) continue;
    // Example: with offset 2 and limit 3, matches 0 and 1 are only counted, matches 2 to 4 are
    // listed, and later ones are only counted.
    if (total >= offset && page.size() < limit) {
      page.push_back(Json{{"path", path},
                          {"revision", note_revision(vault.path(), path, text)},
                          {"snippet", std::string(first_scalars(text, kSnippetScalars))}});
    }
    ++total;
  }
  return Json{{"notes", std::move(page)}, {"offset", offset}, {"total", total}};
}

}  // namespace qvl::core
