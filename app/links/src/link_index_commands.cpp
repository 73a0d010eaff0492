/*
 * Builds and updates a vault's link index file under a per-vault mutex. A rebuild lists the
 * vault's notes, parses their links on a few threads, records each under its slash-separated path,
 * recomputes backlinks, stamps the time and writes the file atomically. An update loads the index
 * and replaces or drops one note's entry, falling back to a rebuild when the index was never built
 * or is damaged. rebuild_locked expects its caller to hold the mutex.
 */
#include "link_index_commands.h"


#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "base/fault.h"
#include "entry_status.h"
#include "vault/relative_path.h"
#include "vault/write_atomic.h"
#include "vault_guards.h"
#include "vault_note_list.h"

namespace qvl::app {
namespace {

constexpr std::size_t kParseThreads = 4;
constexpr std::size_t kNotesPerThread = 64;

// One mutex per vault folder, never freed: a process shows a handful of vaults.
std::mutex& vault_index_mutex(const std::filesystem::path& root) {
  // The table has its own mutex; the references handed out stay valid because each mutex sits
  // behind a unique_ptr that is never erased, so rehashing moves only the pointer.
  static std::mutex table_mutex;
  static std::unordered_map<std::string, std::unique_ptr<std::mutex>> table;
  std::lock_guard guard(table_mutex);
  auto& slot = table[root.native()];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

std::uint64_t now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives 0 instead of a wrapped unsigned value.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

TextResult<void> write_index(const std::filesystem::path& root, const LinkIndex& index) {
  auto text = link_index_to_json(index);
  if (!text) return refuse("序列化链接索引失败: " + text.error());
  auto written = core::write_atomic(root / kLinkIndexFileName, *text, core::FileMode::kShared);
  if (!written) return refuse("写入链接索引失败: " + written.error().message);
  return {};
}

// The links of every note, read and parsed by a few threads: reading and scanning the
// notes is most of a rebuild, and each note is independent of the others.
std::vector<std::vector<ParsedWikiLink>> parse_notes(const std::vector<NoteEntry>& notes) {
  std::vector<std::vector<ParsedWikiLink>> links(notes.size());
  // Workers: hardware threads clamped to 1..4, then at most one per 64 notes plus one. With 8
  // cores and 100 notes, min(4, 100/64+1) = 2: the caller and one extra thread. Fewer than 64
  // notes stay on the calling thread.
  std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kParseThreads);
  workers = std::min(workers, notes.size() / kNotesPerThread + 1);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    std::string text;
    // Each worker claims the next index from the shared counter, so notes are split as they come
    // and each slot of `links` is written by one thread.
    for (std::size_t i; (i = next.fetch_add(1)) < notes.size();) {
      read_note_text(notes[i].path, text);
      links[i] = parse_wiki_links(text);
    }
  };
  std::vector<std::jthread> threads;
  for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
  work();
  return links;
}

TextResult<LinkIndex> rebuild_locked(const core::CanonicalVault& root) {
  auto notes = collect_vault_notes(root);
  if (!notes) return std::unexpected(notes.error());
  std::vector<std::vector<ParsedWikiLink>> links = parse_notes(*notes);
  LinkIndex index;
  for (std::size_t i = 0; i < notes->size(); ++i) {
    std::string relative = (*notes)[i].relative;
    // Backslashes become slashes so keys are the same on every platform; if two notes then share a
    // key, insert_or_assign keeps the later one.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    std::string title = link_note_title(relative);
    index.notes.insert_or_assign(relative, LinkIndexEntry{relative, std::move(title), std::move(links[i])});
  }
  index.backlinks = compute_backlinks(index.notes);
  index.updated_at = now_seconds();
  index.version = 1;
  // The index is returned only once it is written, so a failed write fails the rebuild.
  if (auto written = write_index(root.path(), index); !written) return std::unexpected(written.error());
  return index;
}

}  // namespace

TextResult<LinkIndex> rebuild_vault_link_index(std::string_view vault_path) {
  auto root = resolve_vault_root(vault_path);
  if (!root) return std::unexpected(root.error());
  std::lock_guard guard(vault_index_mutex(root->path()));
  return rebuild_locked(*root);
}

TextResult<void> update_link_index_for_file(std::string_view vault_path, std::string_view relative_path) {
  std::string relative = slash_relative(relative_path);
  auto root = resolve_vault_root(vault_path);
  if (!root) return std::unexpected(root.error());
  auto place = core::resolve_relative_path(*root, relative);
  if (!place) return refuse(core::fault_to_string(place.error()));
  // The key is the path as the page spelled it (case kept), only cleaned of empty and "."
  // segments by the path rules.
  relative = place->relative;

  std::lock_guard guard(vault_index_mutex(root->path()));
  auto kind = sys::entry_kind(place->full, sys::LinkAtName::kFollow);
  // Whether the file still exists decides below between refreshing its entry and dropping it.
  bool exists = kind && kind->has_value();
  std::string text;
  if (exists) read_note_text(place->full.native(), text);

  auto index = load_link_index(root->path());
  if (!index) {
    // A read failure is reported, while a damaged file is replaced by the empty index so the
    // never-built branch rebuilds it.
    if (!index.error().damaged) return refuse(index.error().text);
    index = LinkIndex{};  // derived data gone bad: built again below
  }
  if (index->never_built()) {
    auto rebuilt = rebuild_locked(*root);
    if (!rebuilt) return std::unexpected(rebuilt.error());
    return {};
  }
  if (exists) {
    index->notes.insert_or_assign(relative, LinkIndexEntry{relative, link_note_title(relative), parse_wiki_links(text)});
  } else {
    index->notes.erase(relative);
  }
  index->backlinks = compute_backlinks(index->notes);
  index->updated_at = now_seconds();
  return write_index(root->path(), *index);
}

TextResult<LinkIndex> load_or_rebuild_link_index(const core::CanonicalVault& root) {
  std::lock_guard guard(vault_index_mutex(root.path()));
  auto index = load_link_index(root.path());
  if (!index && !index.error().damaged) return refuse(index.error().text);
  // An index with notes is used as loaded; an empty one, whether from a missing file, a damaged
  // one or a vault without notes, is rebuilt.
  if (index && !index->notes.empty()) return std::move(*index);
  return rebuild_locked(root);
}

}  // namespace qvl::app
