/*
 * Turns a plan builder's draft into a finished Plan. complete_plan runs the passes in a fixed
 * order, and each pass edits the same PlanDraft (its changes, moves and folders), while `observed`
 * and `warnings` belong to complete_plan and are filled only by the first pass. The order matters.
 * Link and metadata rewrites must exist before external copies take a written note's new content.
 * The image check and the folder pass must see every change the earlier passes added. The first
 * pass that fails ends the call, and the partial draft is dropped with it.
 */
#include "plans/plan_completion.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "images/body_image_policy.h"
#include "vault/external_sync_file.h"
#include "vault/order_file.h"
#include "vault/resolve_change_path.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "plans/link_rewrite.h"
#include "plans/plan_fingerprint.h"
#include "regular_file.h"
#include "vault/relative_path.h"
#include "plans/rename_paths_in_json.h"
#include "base/sha256.h"
#include "base/utf8.h"
#include "entry_status.h"
#include "vault/vault_walk.h"

namespace qvl::core {

// The final name is looked at without following a link (kAsIs), so a dangling link counts as
// something there. entry_kind gives an optional kind, and an empty optional means nothing is at
// the name.
Result<bool> something_at(const std::filesystem::path& path) {
  auto kind = sys::entry_kind(path, sys::LinkAtName::kAsIs);
  if (!kind) return std::unexpected(io_fault(kind.error()));
  return kind->has_value();
}

namespace {

// lossy_utf8 keeps a path that holds non-UTF-8 bytes printable inside the warning.
std::string unexamined_links_warning(std::string_view path) {
  return lossy_utf8(path) + ": 文件名或内容无法处理，未检查其中的链接";
}

// Gives nothing when the side is absent, is not valid Base64, or does not decode to UTF-8. Callers
// then fall back, to the bytes on disk or to empty text.
std::optional<std::string> decoded_text(const std::optional<std::string>& side) {
  if (!side) return std::nullopt;
  auto bytes = base64_decode(*side);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

// A file's whole bytes. Only a regular file is opened: a FIFO would block, a device
// never end.
Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  std::string bytes;
  auto read = sys::read_regular_file(path, bytes);
  if (!read) return std::unexpected(io_fault(read.error()));
  if (!*read) {
    // An entry that is not a regular file is reported as EISDIR when it is, or leads to, a folder,
    // and as EINVAL otherwise, so the fault tells the two apart.
    auto kind = sys::entry_kind(path, sys::LinkAtName::kFollow);
    return std::unexpected(io_fault(kind && *kind == sys::EntryKind::directory ? EISDIR : EINVAL));
  }
  return bytes;
}

// Null when `path` is not a key of `moves`. Otherwise the pointer refers to the stored
// destination.
const std::string* moved_destination(const PathMap& moves, const std::string& path) {
  auto it = moves.find(path);
  return it == moves.end() ? nullptr : &it->second;
}

// Pass 1: every note of the vault, read and hashed, passes through the link rewrite from
// where it is to where the plan puts it.
Result<void> propagate_moves(const CanonicalVault& vault, PlanDraft& draft, PathMap& observed,
                             std::vector<std::string>& warnings) {
  // Filled by the walk with note files it passed over because of their names.
  std::vector<std::string> unaddressable;
  auto notes = list_vault_notes(vault, &unaddressable);
  if (!notes) return std::unexpected(notes.error());
  // Their links may break with the move, and the assistant must hear of it; they never
  // stop the move.
  for (const std::string& path : unaddressable) warnings.push_back(unexamined_links_warning(path));
  // Built once from the full listing and the moves, and shared by every rewrite in the loop.
  const PlanNotes plan_notes(*notes, draft.moves);
  for (const std::string& listed : *notes) {
    const std::string* moved = moved_destination(draft.moves, listed);
    // The path the note will have once the plan is applied, or its present path when it does not
    // move.
    const std::string& effective = moved ? *moved : listed;
    auto resolved = resolve_relative_path(vault, listed);
    if (!resolved) return std::unexpected(resolved.error());
    auto bytes = read_file_bytes(resolved->full);
    if (!bytes) return std::unexpected(bytes.error());
    // Hashes the bytes on disk under the note's present path, before any planned change. A note
    // skipped just below as non-UTF-8 is still recorded here.
    observed[listed] = sha256_hex(*bytes);
    if (!is_valid_utf8(*bytes)) {
      warnings.push_back(unexamined_links_warning(listed));
      continue;
    }

    // Draft changes are keyed by destination, so a note the draft already writes at its new place
    // is found under `effective`, not under `listed`.
    auto entry = draft.changes.find(effective);
    std::optional<std::string> planned;
    // The draft's planned text takes precedence over the disk. If its after side does not decode
    // to UTF-8, the bytes on disk are used instead.
    if (entry != draft.changes.end()) planned = decoded_text(entry->second.after);
    const std::string& text = planned ? *planned : *bytes;
    std::string rewritten = rewrite_links(text, listed, effective, plan_notes, warnings);
    // Unchanged text adds nothing, so a note with no link affected by the moves stays out of the
    // plan.
    if (rewritten == text) continue;
    if (entry != draft.changes.end()) {
      // An existing change keeps its before side; only its after side is replaced with the
      // rewritten text.
      entry->second.after = base64_encode(rewritten);
    } else {
      // A new change at the destination, with the old file's bytes as its before side. Example:
      // a/x.md moving to b/x.md gets the change "b/x.md", whose before side is a/x.md's bytes.
      draft.changes[effective] = make_change(effective, *bytes, rewritten);
    }
  }
  return {};
}

// Pass 2: one metadata file rewritten for the moves and written back in the vault's
// canonical layout.
Result<void> rewrite_metadata_file(const CanonicalVault& vault, std::string_view name, PlanDraft& draft) {
  auto path = vault.path() / name;
  auto present = something_at(path);
  if (!present) return std::unexpected(present.error());
  // An absent metadata file is not an error; there is simply nothing to rewrite.
  if (!*present) return {};
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  // The strict reader's depth limit keeps a hostile file from exhausting the stack of
  // every later walk over the value.
  auto value = read_json(*bytes);
  // Any parse failure, too deep nesting included, becomes the same damaged-metadata fault.
  if (!value) return fail(kInvalidContent, kDamagedMetadataMessage);
  // The order file has its own update rule. The other metadata file gets the generic renaming of
  // paths found in its JSON.
  if (name == kOrderFileName) {
    update_order_file(*value, draft.moves);
  } else {
    rename_paths_in_json(*value, draft.moves);
  }
  std::string text = pretty_json(*value);
  // The comparison is with the bytes as read. A file already in the canonical layout and untouched
  // by the moves adds no change, but a file formatted differently gains a change even when no path
  // in it moved.
  if (text == *bytes) return {};
  // Metadata files sit at the vault root, so the change key is the bare file name.
  std::string key(name);
  draft.changes[key] = make_change(key, *bytes, text);
  return {};
}

// Pass 3: a written note imported from an outside file carries its new content there too.
Result<void> add_external_copies(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                                 PlanDraft& draft) {
  // Runs with or without moves, since the notes written by the plan may be imported ones.
  auto path = vault.path() / kExternalSyncFileName;
  auto present = something_at(path);
  if (!present) return std::unexpected(present.error());
  if (!*present) return {};
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  auto value = read_json(*bytes);
  if (!value) return fail(kInvalidContent, kBadExternalSyncMessage);
  const Json* links = external_sync_links_member(*value);
  // A file without the links member has nothing to mirror.
  if (!links) return {};

  std::vector<Change> copies;
  // Each key is a note's path in the vault as recorded on disk, before any move. Each target is
  // meant to be the outside file's path.
  for (const auto& [key, target] : links->items()) {
    const std::string* moved = moved_destination(draft.moves, key);
    // Looked up under the note's destination, because draft changes are keyed by the path after
    // the move.
    auto entry = draft.changes.find(moved ? *moved : key);
    // This runs before the type check on the target, so a non-string link is tolerated for a note
    // the plan leaves alone or removes.
    if (entry == draft.changes.end() || !entry->second.after) continue;
    if (!target.is_string()) return fail(kInvalidContent, kBadExternalSyncMessage);
    // The prefix marks the change as lying outside the vault; resolve_change_path turns it into a
    // real file path.
    std::string copy_path = std::string(kExternalPrefix) + target.get<std::string>();
    auto outside = resolve_change_path(config_dir, vault, copy_path);
    if (!outside) return std::unexpected(outside.error());
    // The outside file must exist and be a regular file. Its whole content becomes the copy's
    // before side.
    auto outside_bytes = read_file_bytes(*outside);
    if (!outside_bytes) return std::unexpected(outside_bytes.error());
    Change copy{copy_path, base64_encode(*outside_bytes), entry->second.after};
    copies.push_back(std::move(copy));
  }
  // Copies are collected first and inserted only after every link has passed, so a failure leaves
  // draft.changes without half the copies. Assigning with [] replaces any change already at that
  // key.
  for (Change& copy : copies) {
    std::string key = copy.path;
    draft.changes[key] = std::move(copy);
  }
  return {};
}

// The text a moved note had at its old place, for the image policy of its new one.
std::optional<std::string> moved_source_text(const CanonicalVault& vault, const PathMap& moves,
                                             const std::string& destination) {
  // A linear scan of the moves for the source whose destination matches. The first match wins.
  for (const auto& [source, target] : moves) {
    if (target != destination) continue;
    auto resolved = resolve_relative_path(vault, source);
    if (!resolved) return std::nullopt;
    std::string bytes;
    auto read = sys::read_regular_file(resolved->full, bytes);
    // Any failure to resolve or read the source, or a source that is not UTF-8, yields no previous
    // text rather than a fault.
    if (!read || !*read || !is_valid_utf8(bytes)) return std::nullopt;
    return bytes;
  }
  return std::nullopt;
}

// Pass 4: every note body the plan writes may add only images the user allowed.
Result<void> check_written_bodies(const Access& access, const CanonicalVault& vault, const PlanDraft& draft) {
  for (const auto& [path, change] : draft.changes) {
    // Skipped: files that are not notes, outside copies (the note they mirror is checked under its
    // own key), and removals.
    if (!has_note_extension(path) || path.starts_with(kExternalPrefix) || !change.after) continue;
    // An after side that does not decode to UTF-8 is checked as empty text.
    std::string text = decoded_text(change.after).value_or(std::string());
    std::optional<std::string> previous = decoded_text(change.before);
    // A note created at a moved destination has no before side, so the source it comes from stands
    // in as its previous text.
    if (!previous) previous = moved_source_text(vault, draft.moves, path);
    auto checked = check_body_images(access.image_directories, vault, path, text,
                                     previous ? std::optional<std::string_view>(*previous) : std::nullopt);
    if (!checked) return std::unexpected(checked.error());
  }
  return {};
}

// Adds every folder from `folder` up to the first that exists (or the vault) that the
// list does not hold yet.
Result<void> add_missing_folders(const CanonicalVault& vault, std::filesystem::path folder,
                                 std::vector<std::string>& directories) {
  const std::filesystem::path& root = vault.path();
  // Walks upward from `folder`. Example: with root /v and /v/a/b missing, "a/b" then "a" are added
  // if /v/a is also missing, and the walk stops at /v or at the first existing ancestor.
  while (folder != root) {
    auto present = something_at(folder);
    if (!present) return std::unexpected(present.error());
    // The first existing folder ends the walk, since every folder above it exists as well.
    if (*present) break;
    std::string relative = folder.lexically_relative(root).generic_string();
    // An empty or "." result, or one that climbs out with "..", means the folder is not strictly
    // inside the vault.
    if (relative.empty() || relative == "." || relative == ".." || relative.starts_with("../")) {
      return fail(kInvalidPath, kFolderOutsideVaultMessage);
    }
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // A linear search keeps each folder once within this walk. Duplicates that come in from the
    // draft are removed later, in complete_directories.
    if (std::find(directories.begin(), directories.end(), relative) == directories.end()) {
      directories.push_back(relative);
    }
    folder = folder.parent_path();
  }
  return {};
}

// Pass 5: the folders the written files and the folders to create need, shallowest first.
Result<void> complete_directories(const CanonicalVault& vault, const PlanDraft& draft,
                                  std::vector<std::string>& directories) {
  for (const auto& [path, change] : draft.changes) {
    // Outside copies do not need vault folders, and removals create none.
    if (path.starts_with(kExternalPrefix) || !change.after) continue;
    auto resolved = resolve_relative_path(vault, path);
    if (!resolved) return std::unexpected(resolved.error());
    if (auto added = add_missing_folders(vault, resolved->full.parent_path(), directories); !added) {
      return std::unexpected(added.error());
    }
  }
  // A copy is iterated because add_missing_folders appends to `directories`, which would
  // invalidate iterators over the live vector.
  const std::vector<std::string> requested = directories;
  for (const std::string& directory : requested) {
    auto resolved = resolve_relative_path(vault, directory);
    if (!resolved) return std::unexpected(resolved.error());
    // Starts at the parent, because the requested folder itself is already in the list.
    if (auto added = add_missing_folders(vault, resolved->full.parent_path(), directories); !added) {
      return std::unexpected(added.error());
    }
  }
  // Sorting by slash count puts a parent before its children, so "a" is created before "a/b".
  // Folders of equal depth keep the order they were added in.
  std::stable_sort(directories.begin(), directories.end(), [](const std::string& a, const std::string& b) {
    return std::count(a.begin(), a.end(), '/') < std::count(b.begin(), b.end(), '/');
  });
  // Every repeat goes, not only neighbours: a folder listed twice would make the commit
  // create it twice, and the inverse plan remove it twice, which can never succeed.
  std::set<std::string> seen;
  // After the sort, the first occurrence of each folder is kept and every later one is erased.
  std::erase_if(directories, [&seen](const std::string& directory) { return !seen.insert(directory).second; });
  return {};
}

}  // namespace

Result<Plan> complete_plan(const std::filesystem::path& config_dir, const Access& access,
                           const CanonicalVault& vault, PlanDraft draft, std::string id, std::string operation) {
  PathMap observed;
  std::vector<std::string> warnings;
  // Without moves, the link and metadata passes are skipped, so `observed` stays empty and
  // `warnings` holds nothing.
  if (!draft.moves.empty()) {
    if (auto moved = propagate_moves(vault, draft, observed, warnings); !moved) return std::unexpected(moved.error());
    // The external-sync file is rewritten before the order file.
    for (std::string_view name : {kExternalSyncFileName, kOrderFileName}) {
      if (auto rewritten = rewrite_metadata_file(vault, name, draft); !rewritten) {
        return std::unexpected(rewritten.error());
      }
    }
  }
  if (auto copied = add_external_copies(config_dir, vault, draft); !copied) return std::unexpected(copied.error());
  if (auto checked = check_written_bodies(access, vault, draft); !checked) return std::unexpected(checked.error());
  // The folders are taken out of the draft, while the draft's changes are still read by
  // complete_directories.
  std::vector<std::string> directories = std::move(draft.directories);
  if (auto folders = complete_directories(vault, draft, directories); !folders) {
    return std::unexpected(folders.error());
  }

  Plan plan;
  plan.id = std::move(id);
  plan.generation = access.generation;
  plan.vault = lossy_utf8(vault.text());
  plan.operation = std::move(operation);
  plan.changes.reserve(draft.changes.size());
  // Map iteration gives the changes in byte order of their paths. Each Change is moved out,
  // leaving the map's keys behind.
  for (auto& [path, change] : draft.changes) plan.changes.push_back(std::move(change));
  plan.directories = std::move(directories);
  plan.warnings = std::move(warnings);
  plan.moves = std::move(draft.moves);
  plan.observed = std::move(observed);
  // Computed over the plan's own fields, after they have been moved in, so it covers exactly what
  // the plan holds.
  plan.fingerprint = plan_builder_fingerprint(plan.changes, plan.directories, plan.moves, plan.observed);
  plan.status = PlanStatus::Planned;
  plan.result = nullptr;
  return plan;
}

}  // namespace qvl::core
