/*
 * Keeps a per-vault JSON file that links vault-relative note paths to absolute outside files, and
 * writes a note's text back to its linked file. Every read goes through read_links_file, which
 * sorts the file into missing, read or damaged, and a missing or damaged file gives no links.
 * Saving first renames a damaged file to the backup name, then writes the whole map atomically.
 * Moving a link reads, edits and re-saves the whole map. A lookup from an outside file compares
 * paths by windows_path_key and only accepts keys that are plain vault-relative paths naming an
 * existing regular file.
 */
#include "external_sync.h"

#include <cerrno>
#include <cstdio>

#include "atomic_replace.h"
#include "base/identifier.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "directory_handle.h"
#include "entry_status.h"
#include "markdown_path.h"
#include "plans/plan_completion.h"
#include "regular_file.h"
#include "vault/relative_path.h"
#include "vault/write_atomic.h"
#include "vault_guards.h"

namespace qvl::app {
namespace {

// Every member of "links" must be a string. One member of any other type refuses the whole file
// rather than being skipped.
TextResult<ExternalSyncLinks> links_of(const core::Json& object) {
  auto links = object.find("links");
  if (links == object.end()) return refuse("missing member \"links\"");
  if (!links->is_object()) return refuse("\"links\" is " + core::json_type_name(*links) + ", not an object");
  ExternalSyncLinks out;
  for (const auto& [key, value] : links->items()) {
    if (!value.is_string()) {
      return refuse("the link of \"" + key + "\" is " + core::json_type_name(value) + ", not a string");
    }
    out[key] = value.get<std::string>();
  }
  return out;
}

// Missing and damaged both give an empty map; save_external_sync backs up only a damaged file.
enum class FileState { kMissing, kRead, kDamaged };

struct LinksFile {
  FileState state = FileState::kMissing;
  ExternalSyncLinks links;
};

// A vault folder that cannot be opened counts as missing. A read error other than ENOENT, a read
// that answers false, or text that does not parse all count as damaged.
LinksFile read_links_file(std::string_view vault) {
  auto root = sys::DirectoryHandle::open(std::filesystem::path(vault));
  if (!root) return {};
  std::string bytes;
  auto read = sys::read_regular_file_beneath(*root, core::kExternalSyncFileName, bytes);
  if (!read) {
    return {read.error().code == ENOENT ? FileState::kMissing : FileState::kDamaged, {}};
  }
  if (!*read) return {FileState::kDamaged, {}};
  auto links = parse_external_sync_file(bytes);
  if (!links) return {FileState::kDamaged, {}};
  return {FileState::kRead, std::move(*links)};
}

// Follows links, so a linked note counts when its final target is a regular file.
bool is_note_file(const std::filesystem::path& path) {
  auto facts = sys::entry_facts(path, sys::LinkAtName::kFollow);
  return facts && facts->kind == sys::EntryKind::regular;
}

// Why an outside file may not receive a note's text, or none when it may.
std::optional<std::string> refuse_write_back(const std::filesystem::path& target) {
  // A relative target would be resolved against the process's working folder, so it is refused.
  if (!target.is_absolute()) return std::string("外部文件路径不是绝对路径");
  if (!is_markdown_path(target)) return std::string("外部文件不是 Markdown 文件");
  // Looked at without following links, so a link in the target's place is refused with ELOOP
  // rather than written through.
  auto facts = sys::entry_facts(target, sys::LinkAtName::kAsIs);
  if (!facts) return sys::os_error_text(facts.error().code);
  if (facts->kind == sys::EntryKind::symlink) return sys::os_error_text(ELOOP);
  if (facts->kind == sys::EntryKind::directory) return sys::os_error_text(EISDIR);
  if (facts->kind != sys::EntryKind::regular) return std::string("外部文件不是普通文件");
  return std::nullopt;
}

}  // namespace

TextResult<ExternalSyncLinks> parse_external_sync_file(std::string_view text) {
  auto value = core::read_json(text);
  if (!value) return refuse(value.error());
  // A one-element array that holds the object is also accepted, and read as that object.
  if (value->is_array() && value->size() == 1) return links_of(value->front());
  if (!value->is_object()) return refuse("the file holds " + core::json_type_name(*value) + ", not an object");
  return links_of(*value);
}

ExternalSyncLinks load_external_sync(std::string_view vault) { return read_links_file(vault).links; }

TextResult<void> save_external_sync(std::string_view vault, const ExternalSyncLinks& links) {
  auto root = resolve_vault_root(vault);
  if (!root) return std::unexpected(root.error());
  std::filesystem::path path = root->path() / core::kExternalSyncFileName;
  // The file's path is checked against the vault guards before anything is renamed or written.
  auto checked = resolve_target_in_vault(root->text(), path.native());
  if (!checked) return std::unexpected(checked.error());

  // A damaged file is renamed to the backup name before a fresh one replaces it, so its content
  // survives. A missing file needs no backup.
  if (read_links_file(root->text()).state == FileState::kDamaged) {
    std::filesystem::path backup = root->path() / kExternalSyncBackupName;
    if (std::rename(path.c_str(), backup.c_str()) != 0) {
      return refuse("保存外部同步配置失败: " + sys::os_error_text(errno));
    }
  }

  // Only the links are written; any other members of the old file are dropped.
  core::Json file = core::Json::object();
  file["links"] = core::Json::object();
  for (const auto& [key, target] : links) file["links"][key] = target;
  // The file is written beside the vault's notes, by name: a link put in its place is
  // refused by the writer rather than followed.
  auto written = core::write_atomic(path, core::pretty_json(file), core::FileMode::kShared);
  if (!written) return refuse("保存外部同步配置失败: " + written.error().message);
  return {};
}

TextResult<void> sync_external_source(std::string_view vault, std::string_view note, std::string_view text) {
  auto relative = note_relative_path(vault, note);
  if (!relative) return std::unexpected(relative.error());
  ExternalSyncLinks links = load_external_sync(vault);
  auto link = links.find(*relative);
  // A note with no link is not an error, and nothing is written.
  if (link == links.end()) return {};

  std::filesystem::path target(link->second);
  if (auto why = refuse_write_back(target)) return refuse("同步源文件失败: " + *why);
  // A fresh identifier in the temporary name keeps two write-backs from sharing one temporary
  // file.
  std::string temp_name = ".qvl-write-" + core::new_identifier() + ".tmp";
  auto replaced = sys::atomic_replace(target, temp_name, text, 0644);
  if (!replaced) return refuse("同步源文件失败: " + sys::describe(replaced.error()));
  return {};
}

// Works on the file as read. When the file is missing or damaged, the map is empty, so the
// function returns without saving. A failed save is ignored.
void move_external_sync_link(std::string_view vault, std::string_view old_relative,
                             std::string_view new_relative) {
  LinksFile file = read_links_file(vault);
  auto link = file.links.find(std::string(old_relative));
  if (link == file.links.end()) return;
  std::string target = std::move(link->second);
  file.links.erase(link);
  // An existing link at the new path is overwritten by the moved one.
  file.links[std::string(new_relative)] = std::move(target);
  (void)save_external_sync(vault, file.links);
}

std::optional<std::filesystem::path> find_external_sync_link(std::string_view vault,
                                                             std::string_view outside_file) {
  // Both the argument and each target are reduced with windows_path_key before they are compared.
  std::string key = windows_path_key(outside_file);
  for (const auto& [relative, target] : load_external_sync(vault)) {
    if (windows_path_key(target) != key) continue;
    // A key that is no vault-relative path (absolute, "..") names no note of this vault.
    auto normalised = core::normalise_relative_path(relative);
    // A key that normalisation would change is skipped as well, because only keys already in
    // normal form name a note.
    if (!normalised || *normalised != relative) continue;
    std::filesystem::path note = std::filesystem::path(vault) / relative;
    // The first link whose target matches and whose note exists as a regular file wins; a link to
    // a vanished note is passed over.
    if (is_note_file(note)) return note;
  }
  return std::nullopt;
}

}  // namespace qvl::app
