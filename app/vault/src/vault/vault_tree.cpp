/*
 * Lists a vault's notes and categories for the page's sidebar and turns that list into JSON.
 * list_vault_files resolves the vault root, collects notes through the note walk's callback, then
 * collects folders with list_vault_tree, and sorts both lists bytewise before returning them.
 * list_vault_tree walks depth-first with a stack of Frames, each holding one open folder's sorted
 * entries and a cursor into them. folder_at decides which entries lead to a folder worth entering.
 * The identities of the frames on the stack stop a link from leading the walk round in a loop.
 */
#include "vault/vault_tree.h"

#include <algorithm>
#include <optional>

#include "canonical_path.h"
#include "directory_handle.h"
#include "entry_status.h"
#include "vault/vault_walk.h"
#include "vault/vault_guards.h"

namespace qvl::app {
namespace {

// One folder on the walk's stack: its path, its vault-relative name ("" at the vault root), its
// identity for the loop check, its entries sorted by name, and `next`, the index of the entry to
// look at next.
struct Frame {
  std::filesystem::path path;
  std::string relative;
  sys::FileIdentity identity;
  std::vector<sys::DirectoryEntry> entries;
  std::size_t next = 0;
};

// The identity of the folder an entry leads to, links followed; none when the entry is
// no folder, a link out of the vault, or cannot be followed (a link leading nowhere).
std::optional<sys::FileIdentity> folder_at(const std::filesystem::path& path, sys::EntryKind kind,
                                           const core::CanonicalVault& root) {
  // Only directories and links can lead to a folder, so other kinds are skipped without a system
  // call.
  if (kind != sys::EntryKind::directory && kind != sys::EntryKind::symlink) return std::nullopt;
  auto facts = sys::entry_facts(path, sys::LinkAtName::kFollow);
  if (!facts || facts->kind != sys::EntryKind::directory) return std::nullopt;
  // A real directory needs no containment check; only a link's canonical target must lie inside
  // the root.
  if (kind == sys::EntryKind::symlink) {
    auto target = sys::canonical_path(path);
    if (!target || !sys::path_contains(root.path(), *target)) return std::nullopt;
  }
  return facts->identity;
}

core::Result<Frame> open_frame(std::filesystem::path path, std::string relative, sys::FileIdentity identity) {
  auto dir = sys::DirectoryHandle::open(path);
  if (!dir) return core::refuse("读取目录失败", sys::describe(dir.error()));
  auto entries = dir->entries();
  if (!entries) return core::refuse("读取目录项失败", sys::describe(entries.error()));
  // Sorting by name makes the walk visit siblings in byte order of their names.
  std::sort(entries->begin(), entries->end(),
            [](const sys::DirectoryEntry& a, const sys::DirectoryEntry& b) { return a.name < b.name; });
  return Frame{std::move(path), std::move(relative), identity, std::move(*entries), 0};
}

}  // namespace

core::OrderedJson vault_file_list_to_json(const VaultFileList& list) {
  core::OrderedJson json = core::OrderedJson::object();
  json["files"] = core::OrderedJson::array();
  for (const NoteEntry& entry : list.files) json["files"].push_back(note_entry_to_json(entry));
  json["folders"] = list.folders;
  return json;
}

core::Result<void> list_vault_tree(const std::filesystem::path& folder, const core::CanonicalVault& root,
                                 std::vector<std::string>& folders) {
  auto facts = sys::entry_facts(folder, sys::LinkAtName::kFollow);
  if (!facts || facts->kind != sys::EntryKind::directory) return {};
  // The root itself is named "" so its children come out as "name" rather than "/name"; a start of
  // root/a/b gives "a/b".
  std::string start = folder == root.path() ? std::string() : folder.lexically_relative(root.path()).native();

  std::vector<Frame> stack;
  auto first = open_frame(folder, start,
                          facts->identity);
  if (!first) return std::unexpected(first.error());
  stack.push_back(std::move(*first));
  while (!stack.empty()) {
    Frame& top = stack.back();
    // The cursor has passed the last entry, so this folder is done and its parent resumes.
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const sys::DirectoryEntry& entry = top.entries[top.next++];
    if (core::is_skipped_vault_name(entry.name)) continue;
    std::filesystem::path path = top.path / entry.name;
    auto identity = folder_at(path, entry.kind, root);
    if (!identity) continue;
    // Only the folders on the current way down are checked. A link from root/x to root/a is
    // therefore entered, and "a" and "x" are both listed, each with its own sub-folders.
    bool on_the_way = std::any_of(stack.begin(), stack.end(), [&](const Frame& f) { return f.identity == *identity; });
    if (on_the_way) continue;
    std::string relative = top.relative.empty() ? entry.name : top.relative + "/" + entry.name;
    // The folder is listed before it is opened, but a failure to open it fails the whole call, so
    // `folders` is never used partly filled.
    folders.push_back(relative);
    auto child = open_frame(std::move(path), std::move(relative), *identity);
    if (!child) return std::unexpected(child.error());
    // push_back may reallocate the stack and leave `top` dangling, which is why the loop takes
    // `top` afresh on each turn.
    stack.push_back(std::move(*child));  // `top` is not used after this
  }
  return {};
}

core::Result<VaultFileList> list_vault_files(std::string_view vault) {
  auto root = resolve_vault_root(vault);
  if (!root) return std::unexpected(root.error());
  VaultFileList list;
  auto notes = list_notes_in_folder(root->path(), *root, [&](const NoteEntry& entry) -> core::Result<VisitStep> {
    list.files.push_back(entry);
    return VisitStep::kContinue;
  });
  if (!notes) return std::unexpected(notes.error());
  if (auto tree = list_vault_tree(root->path(), *root, list.folders); !tree) return std::unexpected(tree.error());
  // Notes are ordered by relative path, bytewise; stable_sort keeps the walk's order among equal
  // paths.
  std::stable_sort(list.files.begin(), list.files.end(),
                   [](const NoteEntry& a, const NoteEntry& b) { return a.relative < b.relative; });
  // std::string's operator< compares bytes, so "B" sorts before "a".
  std::stable_sort(list.folders.begin(), list.folders.end());
  return list;
}

}  // namespace qvl::app
