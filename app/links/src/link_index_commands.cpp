#include "link_index_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "base/fault.h"
#include "vault/relative_path.h"
#include "vault/write_atomic.h"
#include "vault_guards.h"
#include "vault_note_list.h"

namespace qvl::app {
namespace {

// One mutex per vault folder, never freed: a process shows a handful of vaults.
std::mutex& vault_index_mutex(const std::filesystem::path& root) {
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
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

TextResult<void> write_index(const std::filesystem::path& root, const LinkIndex& index) {
  auto text = link_index_to_json(index);
  if (!text) return refuse("序列化链接索引失败: " + text.error());
  auto written = core::write_atomic(root / kLinkIndexFileName, *text, core::FileMode::kShared);
  if (!written) return refuse("写入链接索引失败: " + written.error().message);
  return {};
}

TextResult<LinkIndex> rebuild_locked(const core::CanonicalVault& root) {
  auto notes = collect_vault_notes(root);
  if (!notes) return std::unexpected(notes.error());
  LinkIndex index;
  std::string text;
  for (const NoteEntry& note : *notes) {
    std::string relative = note.relative;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    read_note_text(note.path, text);
    index.notes.insert_or_assign(relative, LinkIndexEntry{relative, note_title(relative), parse_wiki_links(text)});
  }
  index.backlinks = compute_backlinks(index.notes);
  index.updated_at = now_seconds();
  index.version = 1;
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
  struct stat st {};
  bool exists = ::stat(place->full.c_str(), &st) == 0;
  std::string text;
  if (exists) read_note_text(place->full.native(), text);

  auto index = load_link_index(root->path());
  if (!index) {
    if (!index.error().damaged) return refuse(index.error().text);
    index = LinkIndex{};  // derived data gone bad: built again below
  }
  if (index->never_built()) {
    auto rebuilt = rebuild_locked(*root);
    if (!rebuilt) return std::unexpected(rebuilt.error());
    return {};
  }
  if (exists) {
    index->notes.insert_or_assign(relative, LinkIndexEntry{relative, note_title(relative), parse_wiki_links(text)});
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
  if (index && !index->notes.empty()) return std::move(*index);
  return rebuild_locked(root);
}

}  // namespace qvl::app
