#include "links/link_index_commands.h"


#include <algorithm>
#include <cerrno>
#include <atomic>
#include <thread>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "base/fault.h"
#include "directory_handle.h"
#include "entry_status.h"
#include "durable_append.h"
#include "file_stamp.h"
#include "links/link_index_journal.h"
#include "remove_entry.h"
#include "vault/relative_path.h"
#include "vault/write_atomic.h"
#include "vault/vault_guards.h"
#include "links/vault_note_list.h"

namespace qvl::app {
namespace {

constexpr std::size_t kParseThreads = 4;
constexpr std::size_t kNotesPerThread = 64;
// A file changed within the file clock's current tick cannot be told from a second change
// in that tick; waiting a few ticks for the clock to move on costs far less than a load.
constexpr int kSettleTries = 20;
constexpr auto kSettleStep = std::chrono::milliseconds(2);
// How far the journal grows before the next save writes the index whole: replaying it
// stays cheap, and the whole write comes once every few thousand saves.
constexpr std::size_t kJournalLimit = 4 << 20;

// The stamps of the index file and of its journal (none when there is none).
struct IndexStamps {
  sys::FileStamp file;
  std::optional<sys::FileStamp> journal;
  bool operator==(const IndexStamps&) const = default;
};

// The index a vault's commands last loaded or wrote, and the stamps of the files that
// held exactly it. Reading 50 MB of index through the strict reader takes about a second,
// so every command reuses it for as long as the files keep those stamps.
struct KnownIndex {
  IndexStamps stamps;
  std::shared_ptr<LinkIndex> index;
};

struct VaultIndexState {
  std::mutex mutex;
  std::optional<KnownIndex> known;  // guarded by `mutex`
};

// One state per vault folder, never freed: a process shows a handful of vaults.
VaultIndexState& vault_index_state(const std::filesystem::path& root) {
  static std::mutex table_mutex;
  static std::unordered_map<std::string, std::unique_ptr<VaultIndexState>> table;
  std::lock_guard guard(table_mutex);
  auto& slot = table[root.native()];
  if (!slot) slot = std::make_unique<VaultIndexState>();
  return *slot;
}

// The stamps of the index file and its journal when they can vouch for the content:
// regular files (not links) on a file system whose stat is not a lagging copy, last
// changed before a clock reading taken ahead of the stamps, so any later change gets
// another change time. None when the index file is absent or nothing can be vouched for.
std::optional<IndexStamps> settled_stamps(const std::filesystem::path& root) {
  auto dir = sys::DirectoryHandle::open(root);
  if (!dir) return std::nullopt;
  auto authoritative = sys::stat_is_authoritative(*dir);
  if (!authoritative || !*authoritative) return std::nullopt;
  for (int attempt = 0; attempt < kSettleTries; ++attempt) {
    const std::int64_t clock = sys::file_clock_now_ns();
    auto file = sys::stamp_beneath(*dir, kLinkIndexFileName);
    if (!file || !file->regular) return std::nullopt;
    IndexStamps stamps{*file, std::nullopt};
    auto journal = sys::stamp_beneath(*dir, kLinkIndexJournalName);
    if (journal) {
      if (!journal->regular) return std::nullopt;
      stamps.journal = *journal;
    } else if (journal.error().code != ENOENT) {
      return std::nullopt;
    }
    if (file->ctime_ns < clock && (!stamps.journal || stamps.journal->ctime_ns < clock)) return stamps;
    std::this_thread::sleep_for(kSettleStep);
  }
  return std::nullopt;
}

// The vault's index as the files hold it, reused while they keep their stamps. Runs
// under the vault's lock. A load that cannot be vouched for is answered but not kept.
std::expected<std::shared_ptr<LinkIndex>, LinkIndexLoadError> current_index(const std::filesystem::path& root,
                                                                           VaultIndexState& state) {
  auto before = settled_stamps(root);
  if (before && state.known && state.known->stamps == *before) return state.known->index;
  state.known.reset();
  auto loaded = load_link_index(root);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  auto index = std::make_shared<LinkIndex>(std::move(*loaded));
  if (before && settled_stamps(root) == before) state.known = KnownIndex{*before, index};
  return index;
}

// Writes the index whole, drops the journal it takes in, and keeps the index as the
// vault's known one when the new file's stamp can vouch for it (its size must be what was
// written, too: another process's file of the moment is never taken for ours).
core::Result<void> write_index(const std::filesystem::path& root, std::shared_ptr<LinkIndex> index,
                             VaultIndexState& state) {
  state.known.reset();
  auto text = link_index_to_json(*index);
  if (!text) return core::refuse("序列化链接索引失败", text.error());
  auto written = core::write_atomic(root / kLinkIndexFileName, *text, core::FileMode::kShared);
  if (!written) return core::refuse("写入链接索引失败", written.error().message);
  // A journal left behind would not match the new file and only cost a rebuild.
  (void)sys::remove_entry(root / kLinkIndexJournalName);
  auto stamps = settled_stamps(root);
  if (stamps && !stamps->journal && stamps->file.size == static_cast<std::int64_t>(text->size())) {
    state.known = KnownIndex{*stamps, std::move(index)};
  }
  return {};
}

// Records one note's change as a journal line beside the index file that `basis`
// vouched for, and keeps `index` (the change applied) as the vault's known one. False when
// the journal cannot take it (grown past its limit, changed by someone else, not
// writable): the caller writes the index whole instead.
bool journal_change(const std::filesystem::path& root, const IndexStamps& basis, std::shared_ptr<LinkIndex> index,
                    const std::string& relative, const std::optional<LinkIndexEntry>& entry, VaultIndexState& state) {
  if (basis.journal && basis.journal->size >= static_cast<std::int64_t>(kJournalLimit)) return false;
  std::string lines = basis.journal ? std::string() : journal_base_line(basis.file);
  lines += journal_change_line(relative, entry, index->updated_at);
  std::optional<std::uint64_t> expected;
  if (basis.journal) expected = static_cast<std::uint64_t>(basis.journal->size);
  auto appended = sys::append_durably(root / kLinkIndexJournalName, lines, expected);
  if (!appended || !*appended) return false;
  auto stamps = settled_stamps(root);
  if (stamps && stamps->file == basis.file && stamps->journal &&
      stamps->journal->size == static_cast<std::int64_t>(expected.value_or(0) + lines.size())) {
    state.known = KnownIndex{*stamps, std::move(index)};
  }
  return true;
}

// The links of every note, read and parsed by a few threads: reading and scanning the
// notes is most of a rebuild, and each note is independent of the others.
std::vector<std::vector<ParsedWikiLink>> parse_notes(const std::vector<NoteEntry>& notes) {
  std::vector<std::vector<ParsedWikiLink>> links(notes.size());
  std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kParseThreads);
  workers = std::min(workers, notes.size() / kNotesPerThread + 1);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    std::string text;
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

core::Result<std::shared_ptr<LinkIndex>> rebuild_locked(const core::CanonicalVault& root, VaultIndexState& state,
                                                       const WallClock& clock) {
  auto notes = collect_vault_notes(root);
  if (!notes) return std::unexpected(notes.error());
  std::vector<std::vector<ParsedWikiLink>> links = parse_notes(*notes);
  auto index = std::make_shared<LinkIndex>();
  for (std::size_t i = 0; i < notes->size(); ++i) {
    std::string relative = (*notes)[i].relative;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    std::string title = link_note_title(relative);
    index->notes.insert_or_assign(relative, LinkIndexEntry{relative, std::move(title), std::move(links[i])});
  }
  index->backlinks = compute_backlinks(index->notes);
  index->updated_at = unix_seconds(clock());
  index->version = 1;
  if (auto written = write_index(root.path(), index, state); !written) return std::unexpected(written.error());
  return index;
}

}  // namespace

core::Result<LinkIndex> rebuild_vault_link_index(std::string_view vault_path, const WallClock& clock) {
  auto root = resolve_vault_root(vault_path);
  if (!root) return std::unexpected(root.error());
  VaultIndexState& state = vault_index_state(root->path());
  std::lock_guard guard(state.mutex);
  auto rebuilt = rebuild_locked(*root, state, clock);
  if (!rebuilt) return std::unexpected(rebuilt.error());
  return **rebuilt;
}

core::Result<void> update_link_index_for_file(std::string_view vault_path, std::string_view relative_path,
                                              const WallClock& clock) {
  std::string relative = slash_relative(relative_path);
  auto root = resolve_vault_root(vault_path);
  if (!root) return std::unexpected(root.error());
  auto place = core::resolve_relative_path(*root, relative);
  if (!place) return std::unexpected(place.error());
  // The key is the path as the page spelled it (case kept), only cleaned of empty and "."
  // segments by the path rules.
  relative = place->relative;

  VaultIndexState& state = vault_index_state(root->path());
  std::lock_guard guard(state.mutex);
  auto kind = sys::entry_kind(place->full, sys::LinkAtName::kFollow);
  bool exists = kind && kind->has_value();
  std::string text;
  if (exists) read_note_text(place->full.native(), text);

  auto current = current_index(root->path(), state);
  if (!current) {
    if (!current.error().damaged) return std::unexpected(current.error().fault);
    current = std::make_shared<LinkIndex>();  // derived data gone bad: built again below
  }
  if ((*current)->never_built()) {
    auto rebuilt = rebuild_locked(*root, state, clock);
    if (!rebuilt) return std::unexpected(rebuilt.error());
    return {};
  }
  // What the files held when the index was taken from them: the journal continues them.
  std::optional<IndexStamps> basis;
  if (state.known && state.known->index == *current) basis = state.known->stamps;
  // Readers get the index only under this lock, so once the known copy is let go a sole
  // owner can change it in place; one a reader still holds is copied first.
  state.known.reset();
  std::shared_ptr<LinkIndex> index = std::move(*current);
  if (index.use_count() > 1) index = std::make_shared<LinkIndex>(*index);
  std::optional<LinkIndexEntry> entry;
  if (exists) entry = LinkIndexEntry{relative, link_note_title(relative), parse_wiki_links(text)};
  apply_note_change(*index, relative, entry);
  index->updated_at = unix_seconds(clock());
  if (basis && journal_change(root->path(), *basis, index, relative, entry, state)) return {};
  return write_index(root->path(), std::move(index), state);
}

core::Result<std::shared_ptr<const LinkIndex>> load_or_rebuild_link_index(const core::CanonicalVault& root,
                                                                         const WallClock& clock) {
  VaultIndexState& state = vault_index_state(root.path());
  std::lock_guard guard(state.mutex);
  auto index = current_index(root.path(), state);
  if (!index && !index.error().damaged) return std::unexpected(index.error().fault);
  if (index && !(*index)->notes.empty()) return std::shared_ptr<const LinkIndex>(std::move(*index));
  auto rebuilt = rebuild_locked(root, state, clock);
  if (!rebuilt) return std::unexpected(rebuilt.error());
  return std::shared_ptr<const LinkIndex>(std::move(*rebuilt));
}

}  // namespace qvl::app
