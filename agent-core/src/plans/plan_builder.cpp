/*
 * Builds a write plan from a list of actions. build_plan checks the action count, fixes the
 * identifier and has its record folder made, then runs plan_action on each action in turn against
 * one PlanDraft. The draft gathers changes, moves and folders, so later actions see what earlier
 * ones planned. Each note action reads the entry on disk, checks its revision, computes the whole
 * new text and stores a Change with both sides in Base64; a move or rename goes through plan_move.
 * The draft is then completed and its shape checked.
 */
#include "plans/plan_builder.h"

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "base/base64.h"
#include "base/identifier.h"
#include "plans/image_action.h"
#include "plans/note_actions.h"
#include "plans/note_revision.h"
#include "plans/operation_history.h"
#include "plans/plan_completion.h"
#include "plans/plan_draft.h"
#include "plans/plan_shape.h"
#include "entry_status.h"
#include "regular_file.h"
#include "vault/relative_path.h"
#include "base/required_string_arg.h"
#include "vault/tool_permission.h"
#include "base/unicode_text.h"
#include "base/utf8.h"

namespace qvl::core {
namespace {

// Lowers the whole path first, so "Note.MD" counts as a note and "note.markdown" does not.
bool ends_with_note_extension(std::string_view path) { return unicode_lower(path).ends_with(".md"); }

// The path rules, after a name the file system could never hold is refused: looking it
// up would only fail with the system's "File name too long".
Result<ResolvedPath> resolve_plan_path(const CanonicalVault& vault, std::string_view path) {
  // Only a path that normalises is measured; one that does not falls through to
  // resolve_relative_path, which gives its own path fault.
  if (auto normalised = normalise_relative_path(path); normalised && exceeds_name_limits(vault, *normalised)) {
    return fail(kInvalidPath, kNameTooLongMessage);
  }
  return resolve_relative_path(vault, path);
}

// The bytes of the entry at a note's place, none when nothing is there. Only a regular
// file is opened: a FIFO named like a note would block the build, a device never end.
Result<std::optional<std::string>> read_existing_note(const std::filesystem::path& full) {
  // A write replaces the entry itself, never what a link leads to, so the revision read
  // through a link could never match: refused here instead of conflicting on every retry.
  if (auto kind = sys::entry_kind(full, sys::LinkAtName::kAsIs); kind && *kind == sys::EntryKind::symlink) {
    return fail(kInvalidPath, "笔记是符号链接，不能写入");
  }
  std::string bytes;
  auto read = sys::read_regular_file(full, bytes);
  if (!read) {
    // A part of the path that is a file (ENOTDIR) means nothing can be there either.
    if (read.error().code == ENOENT || read.error().code == ENOTDIR) return std::optional<std::string>();
    return std::unexpected(io_fault(read.error()));
  }
  // False means something other than a regular file stands there: a folder gives IO_ERROR EISDIR,
  // anything else (including a failed kind lookup) INVALID_PATH.
  if (!*read) {
    auto kind = sys::entry_kind(full, sys::LinkAtName::kFollow);
    if (kind && *kind == sys::EntryKind::directory) return std::unexpected(io_fault(EISDIR));
    return fail(kInvalidPath, "笔记不是普通文件");
  }
  return std::optional<std::string>(std::move(bytes));
}

// Steps 1 to 5 of a move: the destination is checked and written, the moves learn it.
Result<void> plan_move(const CanonicalVault& vault, const Json& action, const std::string& source,
                       const std::string& text, PlanDraft& draft) {
  auto destination = required_string_arg(action, "destination");
  if (!destination) return std::unexpected(destination.error());
  if (!ends_with_note_extension(*destination)) return fail(kInvalidPath, "目标必须为 .md 笔记");
  auto target = resolve_plan_path(vault, *destination);
  if (!target) return std::unexpected(target.error());
  auto taken = something_at(target->full);
  if (!taken) return std::unexpected(taken.error());
  // A destination taken on disk, or one the plan already changes under any ASCII case, is refused,
  // so two moves cannot land on one file.
  if (*taken || has_change_ignoring_case(draft, target->relative)) return fail(kTargetExists, "目标已存在");
  // The destination gets the source's current bytes as a new file, and back in plan_action the
  // source's change gets no `after` because moves holds it. Moving a.md with bytes X to b.md
  // yields a.md before=X after=none and b.md before=none after=X.
  draft.moves[source] = target->relative;
  draft.changes[target->relative] = make_change(target->relative, std::nullopt, text);
  return {};
}

Result<void> plan_action(const Access& access, const CanonicalVault& vault, const Json& action, PlanDraft& draft) {
  auto name = required_string_arg(action, "action");
  if (!name) return std::unexpected(name.error());
  // find is asked only of an object; for any other value the headingId check is skipped.
  if (action.is_object()) {
    auto heading = action.find("headingId");
    if (heading != action.end() && !heading->is_string()) {
      return fail(kInvalidArgument, "headingId 必须使用读取返回的字符串定位标识");
    }
  }
  // Permission is checked on the name alone, before the path is resolved or read.
  if (auto allowed = check_tool_permission(access, *name); !allowed) return std::unexpected(allowed.error());
  auto path_arg = required_string_arg(action, "path");
  if (!path_arg) return std::unexpected(path_arg.error());
  auto resolved = resolve_plan_path(vault, *path_arg);
  if (!resolved) return std::unexpected(resolved.error());
  const std::string& path = resolved->relative;

  // A folder needs only a free place; it goes into directories without a Change, so none of the
  // note checks below apply to it.
  if (*name == "create_folder") {
    auto taken = something_at(resolved->full);
    if (!taken) return std::unexpected(taken.error());
    if (*taken) return fail(kTargetExists, "分类已存在");
    draft.directories.push_back(path);
    return {};
  }

  if (!ends_with_note_extension(path)) return fail(kInvalidPath, "笔记必须使用 .md 扩展名");
  // Checked before the read, so a second action on the same note fails whatever its revision.
  if (has_change_ignoring_case(draft, path)) return fail(kInvalidPlan, kRepeatedNoteMessage);

  auto existing = read_existing_note(resolved->full);
  if (!existing) return std::unexpected(existing.error());
  const bool creating = *name == "create_note";
  if (creating) {
    if (*existing) return fail(kTargetExists, "笔记已存在");
  } else {
    if (!*existing) return fail(kNotFound, "笔记不存在");
    auto expected = required_string_arg(action, "expectedRevision");
    if (!expected) return std::unexpected(expected.error());
    // The revision covers the vault path, the normalised relative path and the bytes just read, so
    // a note edited on disk since the caller read it gives VERSION_CONFLICT.
    if (*expected != note_revision(vault.path(), path, **existing)) {
      return fail(kVersionConflict, kStaleNoteMessage);
    }
  }
  // A create has no current text, so it starts from "" and passes the UTF-8 check.
  const std::string current = existing->value_or(std::string());
  if (!is_valid_utf8(current)) return fail(kInvalidContent, "笔记不是 UTF-8");

  // Starts as empty text so the move branch, which sets none, passes the check below; a moved
  // note's `after` is never written.
  Result<std::string> text = std::string();
  if (creating) {
    text = create_note_text(action);
  } else if (*name == "append_note") {
    text = append_note_text(action, current);
  } else if (*name == "replace_note") {
    text = replace_note_text(action);
  } else if (*name == "patch_note") {
    text = patch_note_text(action, current);
  } else if (*name == "move_note" || *name == "rename_note") {
    if (auto moved = plan_move(vault, action, path, current, draft); !moved) return std::unexpected(moved.error());
  } else if (*name == "insert_image") {
    auto image = insert_image_action(access, action, path, current);
    if (!image) return std::unexpected(image.error());
    // The image file is recorded as a new file holding the raw image bytes; the note's new text
    // comes from the same call.
    draft.changes[image->path] = make_change(image->path, std::nullopt, image->bytes);
    text = std::move(image->note_text);
  } else {
    return fail(kInvalidArgument, "计划中包含不支持的操作");
  }
  if (!text) return std::unexpected(text.error());

  Change change{path, std::nullopt, std::nullopt};
  if (*existing) change.before = base64_encode(**existing);
  // For a moved note `after` stays none, so the source is removed; `before` holds the old bytes
  // only when the note existed.
  if (!draft.moves.contains(path)) change.after = base64_encode(*text);
  draft.changes[path] = std::move(change);
  return {};
}

}  // namespace

Result<Plan> build_plan(const std::filesystem::path& config_dir, const Access& access, const CanonicalVault& vault,
                        std::span<const Json> actions, std::string_view operation_id, std::string_view operation) {
  // Zero actions or more than kMaxPlanActions fail before anything is read or created.
  if (actions.empty() || actions.size() > kMaxPlanActions) return fail(kInvalidArgument, kPlanSizeMessage);
  // An empty operation_id gets a fresh identifier; a given one is checked, and the record folder
  // made, before any action is examined, so a bad identifier is reported first.
  std::string id = operation_id.empty() ? new_identifier() : std::string(operation_id);
  if (auto record = operation_record_path(config_dir, vault, id); !record) return std::unexpected(record.error());

  PlanDraft draft;
  for (const Json& action : actions) {
    if (auto planned = plan_action(access, vault, action, draft); !planned) {
      return std::unexpected(planned.error());
    }
  }
  auto plan = complete_plan(config_dir, access, vault, std::move(draft), std::move(id), std::string(operation));
  // A completion fault is returned as it stands; check_plan_shape runs only on a completed plan.
  if (!plan) return plan;
  if (auto shaped = check_plan_shape(vault, *plan); !shaped) return std::unexpected(shaped.error());
  return plan;
}

}  // namespace qvl::core
