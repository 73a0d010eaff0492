#include "tools/note_listing.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "directory_handle.h"
#include "base/fast_utf8_check.h"
#include "file_stamp.h"
#include "base/lowercase_matcher.h"
#include "plans/note_revision.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "vault/vault_walk.h"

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
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

std::string lowered_query(const Json& args) {
  if (!args.is_object()) return {};
  auto it = args.find("query");
  if (it == args.end() || !it->is_string()) return {};
  return unicode_lower(it->get_ref<const std::string&>());
}

constexpr std::size_t kStampThreads = 4;
constexpr std::size_t kNotesPerStampThread = 1024;

// The stamps of the notes marked in `wanted` (none where fstatat fails), taken on a few
// threads: once the verdicts are cached, these calls are most of a listing's cost, and
// each stands alone.
std::vector<std::optional<sys::FileStamp>> stamp_notes(const sys::DirectoryHandle& root,
                                                       const std::vector<std::string>& paths,
                                                       const std::vector<char>& wanted) {
  std::vector<std::optional<sys::FileStamp>> stamps(paths.size());
  auto stamp_range = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if (!wanted[i]) continue;
      if (auto stamp = sys::stamp_beneath(root, paths[i])) stamps[i] = *stamp;
    }
  };
  const std::size_t threads = std::clamp<std::size_t>(paths.size() / kNotesPerStampThread, 1, kStampThreads);
  const std::size_t chunk = (paths.size() + threads - 1) / threads;
  std::vector<std::thread> workers;
  std::size_t begin = chunk;
  for (; begin < paths.size(); begin += chunk) {
    try {
      workers.emplace_back(stamp_range, begin, std::min(paths.size(), begin + chunk));
    } catch (const std::system_error&) {
      break;  // no thread to be had: the rest is stamped here
    }
  }
  stamp_range(0, std::min(paths.size(), chunk));
  if (begin < paths.size()) stamp_range(begin, paths.size());
  for (std::thread& worker : workers) worker.join();
  return stamps;
}

}  // namespace

Result<Json> list_notes(const CanonicalVault& vault, const Json& args) {
  return list_notes(vault, args, &NoteVerdictCache::process());
}

Result<Json> list_notes(const CanonicalVault& vault, const Json& args, NoteVerdictCache* cache) {
  const std::string query = lowered_query(args);
  const std::uint64_t offset = non_negative_integer(args, "offset").value_or(0);
  const std::uint64_t limit = std::min(non_negative_integer(args, "limit").value_or(kDefaultLimit), kMaxLimit);

  auto paths = list_vault_notes(vault);
  if (!paths) return std::unexpected(paths.error());
  auto root = sys::DirectoryHandle::open(vault.path());
  if (!root) return std::unexpected(io_fault(root.error()));

  LowercaseMatcher matcher(query);
  std::string text;
  std::uint64_t total = 0;
  Json page = Json::array();
  std::vector<char> path_matches(paths->size());
  for (std::size_t i = 0; i < paths->size(); ++i) path_matches[i] = query.empty() || matcher.found_in((*paths)[i]);
  std::vector<std::optional<sys::FileStamp>> stamps;
  // Verdicts are kept only for notes on the vault's own file system, and only when its
  // stat answers do not lag; a failure to tell just keeps none.
  std::optional<std::uint64_t> trusted_device;
  if (cache) {
    stamps = stamp_notes(*root, *paths, path_matches);
    auto authoritative = sys::stat_is_authoritative(*root);
    auto identity = root->identity();
    if (authoritative && *authoritative && identity) trusted_device = identity->device;
  }

  for (std::size_t i = 0; i < paths->size(); ++i) {
    const std::string& path = (*paths)[i];
    const bool on_page = total >= offset && page.size() < limit;
    if (cache && !on_page && path_matches[i] && stamps[i]) {
      // Only the verdict is needed. A stamp that could not be taken, or that matches
      // nothing, leaves the note to the plain read below, which answers as it always did.
      if (auto utf8 = cache->find(*stamps[i])) {
        if (*utf8) ++total;
        continue;
      }
    }
    const std::int64_t clock_before_open = sys::file_clock_now_ns();
    // Opened below the vault's own handle without following any link, so a name swapped
    // for a link since the walk is never read through.
    auto read = sys::read_stamped_file_beneath(*root, path, text);
    if (!read) return std::unexpected(io_fault(read.error()));
    if (!read->regular) continue;
    const bool utf8 = is_valid_utf8_fast(text);
    if (cache) cache->remember(*read, trusted_device == read->device, clock_before_open, utf8);
    if (!utf8) continue;
    if (!path_matches[i] && !matcher.found_in(text)) continue;
    if (on_page) {
      page.push_back(Json{{"path", path},
                          {"revision", note_revision(vault.path(), path, text)},
                          {"snippet", std::string(first_scalars(text, kSnippetScalars))}});
    }
    ++total;
  }
  return Json{{"notes", std::move(page)}, {"offset", offset}, {"total", total}};
}

}  // namespace qvl::core
