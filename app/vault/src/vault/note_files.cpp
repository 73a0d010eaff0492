/*
 * Reads notes as text, raw bytes or an editor snapshot with revision, and saves the page's text.
 * Reads go through read_reached_file when a FileReach is given, else through read_whole or
 * read_regular_file; text reads then check UTF-8 and drop one leading byte-order mark. write_file
 * hands agent saves to the core and writes plain paths directly when no vault is named. Otherwise,
 * under the operation lock, it places the note, compares revisions, writes through the vault's
 * open folder, syncs the outside link and forms the new revision.
 */
#include "vault/note_files.h"

#include "base/fault.h"
#include "base/sha256.h"
#include "base/utf8.h"
#include "create_folders.h"
#include "entry_status.h"
#include "vault/external_sync.h"
#include "vault/note_text_limits.h"
#include "vault/operation_lock.h"
#include "plans/note_revision.h"
#include "regular_file.h"
#include "tools/save_current_note.h"
#include "vault/write_atomic.h"
#include "vault/vault_guards.h"
#include "vault/vault_place.h"

namespace qvl::app {
namespace {

// Only one leading copy is removed, so text starting with two marks keeps the second.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string without_mark(std::string text) {
  if (text.starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
  return text;
}

// Names the first byte at which `bytes` stops being UTF-8; none when it never does.
std::optional<std::string> utf8_error(std::string_view bytes) {
  // The loop relies on next_scalar moving `at` past each scalar it accepts; empty input answers
  // none.
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (!core::next_scalar(bytes, at)) {
      return "invalid UTF-8 sequence at byte " + std::to_string(at);
    }
  }
  return std::nullopt;
}

// The path checks shared by the two whole-file reads, then the bytes.
core::Result<std::string> read_whole(std::string_view path) {
  std::string text(path);
  // A path holding a NUL byte cannot reach the system intact, so it is answered as EINVAL and
  // refused as "文件不存在" like any failed lookup.
  auto facts = text.find('\0') == std::string::npos ? sys::entry_facts(text, sys::LinkAtName::kFollow)
                                                     : sys::SysResult<sys::EntryFacts>(std::unexpected(sys::OsError::from_errno(EINVAL)));
  if (!facts) return core::refuse("文件不存在", text);
  if (facts->kind != sys::EntryKind::regular) return core::refuse("路径不是文件", text);
  std::string bytes;
  auto read = sys::read_regular_file(text, bytes);
  if (!read) return core::refuse("读取失败", io_error_text(read.error()));
  if (!*read) return core::refuse("路径不是文件", text);  // swapped for a FIFO or folder meanwhile
  return bytes;
}

core::Result<std::optional<std::string>> save_for_agent(const std::optional<std::filesystem::path>& config_dir,
                                                      const WriteFileArgs& args) {
  // Both missing grants give one text; the configuration folder is checked only after path and
  // vault resolve, so a bad path answers its guard text first.
  if (!args.vault_path) return core::fail(kPermissionDenied, "保存目标没有授权笔记库");
  auto relative = note_relative_path(*args.vault_path, args.path);
  if (!relative) return core::fail(kPermissionDenied, core::fault_to_string(relative.error()));
  auto vault = core::canonical_vault(std::filesystem::path(*args.vault_path));
  if (!vault) return core::refuse(vault.error().message);
  if (!config_dir) return core::fail(kPermissionDenied, "保存目标没有授权笔记库");
  auto saved = core::save_current_note(*config_dir, *args.agent_generation, vault->path(), *relative,
                                       args.content, args.expected_revision.value_or(""));
  if (!saved) return std::unexpected(saved.error());
  return std::optional<std::string>(std::move(*saved));
}

// Whether the bytes at `target` are still those the editor read: the part of its
// revision after ":" is the hash of the bytes (the path part is left aside, as the agent
// core's editor save does, so a note renamed since it was read is judged by its text).
bool disk_matches(const core::ChangePlace& target, std::string_view expected_revision) {
  auto colon = expected_revision.find(':');
  if (colon == std::string_view::npos) return false;
  std::string bytes;
  auto read = sys::read_regular_file_beneath(target.root, target.relative, bytes);
  // A revision without ":", or a note that is gone or no longer a regular file, counts as changed
  // and refuses the save.
  if (!read || !*read) return false;
  return core::sha256_hex(bytes) == expected_revision.substr(colon + 1);
}

}  // namespace

core::OrderedJson file_snapshot_to_json(const FileSnapshot& snapshot) {
  core::OrderedJson json = core::OrderedJson::object();
  json["content"] = snapshot.content;
  json["revision"] = snapshot.revision ? core::OrderedJson(*snapshot.revision) : core::OrderedJson(nullptr);
  return json;
}

std::string io_error_text(const sys::OsError& error) { return sys::describe(error); }

core::Result<std::string> read_file(std::string_view path, const FileReach* reach) {
  auto bytes = reach ? read_reached_file(*reach, path) : read_whole(path);
  if (!bytes) return bytes;
  if (auto bad = utf8_error(*bytes)) return core::refuse("读取失败", *bad);
  return without_mark(std::move(*bytes));
}

core::Result<std::string> read_binary_file(std::string_view path, const FileReach* reach) {
  return reach ? read_reached_file(*reach, path) : read_whole(path);
}

core::Result<FileSnapshot> read_file_snapshot(std::string_view path, const std::optional<std::string>& vault,
                                            const FileReach* reach) {
  std::string text(path);
  std::string bytes;
  if (reach) {
    // The page opens what this reads in its editor: what the editor cannot hold is refused.
    auto reached = read_reached_file(*reach, path, kNoteByteLimit + 1);
    if (!reached) return std::unexpected(reached.error());
    if (auto refusal = note_text_refusal(*reached)) return core::refuse("无法打开笔记：" + *refusal, text);
    bytes = std::move(*reached);
  } else {
    // Without a reach, no size or NUL-byte limit applies.
    auto read = text.find('\0') == std::string::npos ? sys::read_regular_file(text, bytes)
                                                     : sys::SysResult<bool>(std::unexpected(sys::OsError::from_errno(EINVAL)));
    if (!read) return core::refuse(io_error_text(read.error()));
    // A FIFO, device or folder is answered alike with EISDIR's text.
    if (!*read) return core::refuse(sys::os_error_text(EISDIR));
  }
  if (auto bad = utf8_error(bytes)) return core::refuse(*bad);

  FileSnapshot snapshot;
  // The revision is formed before the mark is removed, so it covers the file as stored; a vault
  // that does not resolve, or a path outside it, leaves it none.
  if (vault) {
    auto root = core::canonical_vault(std::filesystem::path(*vault));
    auto relative = note_relative_path(*vault, path);
    if (root && relative) snapshot.revision = core::note_revision(root->path(), *relative, bytes);
  }
  snapshot.content = without_mark(std::move(bytes));
  return snapshot;
}

core::Result<std::optional<std::string>> write_file(const std::optional<std::filesystem::path>& config_dir,
                                                  const WriteFileArgs& args, core::CommitFiles& files) {
  // An agent save skips every step below: the core locks, places and checks the revision itself.
  if (args.agent_generation) return save_for_agent(config_dir, args);
  if (!args.vault_path) {
    // No vault: the path is written as given, with no lock, guard or revision check, and the
    // answer carries no revision.
    std::filesystem::path target(args.path);
    if (target.has_parent_path()) {
      auto made = sys::create_folders(target.parent_path(), 0755);
      if (!made) return core::refuse("创建目录失败", io_error_text(made.error()));
    }
    auto written = core::write_atomic(target, args.content, core::FileMode::kShared);
    if (!written) return core::refuse("写入失败", written.error());
    return std::optional<std::string>();
  }

  // Held until return, so no other vault change falls between the revision check, the write and
  // the sync.
  auto lock = lock_vault_operation(config_dir, *args.vault_path);
  if (!lock) return std::unexpected(lock.error());
  auto place = place_in_vault(*args.vault_path, args.path);
  if (!place) return std::unexpected(place.error());
  const core::ChangePlace& at = place->place;
  // An absent or empty revision skips the comparison and overwrites what is on disk.
  if (args.expected_revision && !args.expected_revision->empty() && !disk_matches(at, *args.expected_revision)) {
    return core::fail(kVersionConflict, core::kDiskChangedMessage);
  }

  // Folders and the note are made through the vault's open folder, never by path, so a
  // folder swapped for a link since the guard looked fails the save instead of leading
  // it out of the vault.
  std::string_view names = at.relative;
  // Only the part before the last "/" is made: "a/b/c.md" makes "a/b"; a top-level note makes
  // none.
  if (auto slash = names.rfind('/'); slash != std::string_view::npos) {
    auto made = files.make_folder(at.root, names.substr(0, slash));
    if (!made) return core::refuse("创建目录失败", made.error().message);
  }
  auto written = files.write_atomic(at.root, at.relative, args.content, std::nullopt);
  if (!written) return core::refuse("写入失败", written.error());

  std::string target = place->path().native();
  if (auto synced = sync_external_source(*args.vault_path, target, args.content,
                                          SyncConsent{config_dir, args.allowed_sync_target}, files); !synced) {
    return std::unexpected(synced.error());
  }
  auto relative = note_relative_path(*args.vault_path, target);
  if (!relative) return std::unexpected(relative.error());
  // Formed from the content written, with the relative path taken from the placed path.
  return std::optional<std::string>(core::note_revision(place->vault.path(), *relative, args.content));
}

}  // namespace qvl::app
