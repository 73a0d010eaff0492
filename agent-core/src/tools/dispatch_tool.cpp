#include "tools/dispatch_tool.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "vault/authorised_vault.h"
#include "plans/commit_plan.h"
#include "tools/get_status.h"
#include "export/note_export.h"
#include "tools/note_links.h"
#include "tools/note_listing.h"
#include "plans/operation_history.h"
#include "tools/operation_tools.h"
#include "plans/plan_builder.h"
#include "plans/plan_fingerprint.h"
#include "tools/plan_tools.h"
#include "tools/read_note.h"
#include "plans/recover_pending_operations.h"
#include "base/required_string_arg.h"
#include "vault/tool_permission.h"
#include "vault/vault_lock.h"

namespace qvl::core {
namespace {

constexpr std::array<std::string_view, 7> kSingleNoteWrites = {
    "create_note", "append_note", "patch_note", "insert_image", "create_folder", "move_note", "rename_note"};

constexpr std::array<std::string_view, 3> kEditorTools = {"get_current_note", "get_selection",
                                                          "save_current_note"};

// The tools that change nothing in the vault nor in its records.
constexpr std::array<std::string_view, 8> kReadingTools = {
    "get_status", "list_notes", "search_notes", "read_note", "get_note_links", "list_operations",
    "get_current_note", "get_selection"};

// A recovery that could not finish stops every change; a call that only reads goes on
// when the vault already holds what it held before every pending operation, as it does
// when only the record could not be marked rolled back.
Result<void> recover_for_call(const std::filesystem::path& config_dir, const CanonicalVault& vault,
                              std::string_view name) {
  auto recovered = recover_pending_operations(config_dir, vault);
  if (recovered || !is_reading_tool(name)) return recovered;
  auto undone = pending_operations_undone(config_dir, vault);
  if (undone && *undone) return {};
  return recovered;
}

bool is_editor_tool(std::string_view name) {
  return std::ranges::find(kEditorTools, name) != kEditorTools.end();
}

// A retried write is answered from its record only when the record is the same request
// under the same grant and was finished; a record that cannot be loaded is no reason to
// refuse here, since commit_plan looks at the identifier again with its own rules.
// Answers the stored result, or none to go on to the write.
Result<std::optional<Json>> replay_committed_write(const std::filesystem::path& config_dir,
                                                   const AuthorisedVault& authorised, std::string_view name,
                                                   const Json& args) {
  if (!args.is_object()) return std::nullopt;
  auto id = args.find("operationId");
  if (id == args.end() || !id->is_string()) return std::nullopt;
  auto record = load_operation_record(config_dir, authorised.vault, id->get_ref<const std::string&>());
  if (!record || record->status == PlanStatus::RolledBack) return std::nullopt;
  std::string fingerprint = tool_request_fingerprint(name, args);
  if (record->generation != authorised.access.generation) {
    return fail(kPermissionDenied, kReplayGrantChangedMessage);
  }
  if (record->request_fingerprint != fingerprint) return fail(kOperationIdReused, kRequestReusedMessage);
  if (record->status == PlanStatus::Committed) return std::optional<Json>(record->result);
  return std::nullopt;
}

Result<Json> single_note_write(const std::filesystem::path& config_dir, const AuthorisedVault& authorised,
                               std::string_view name, const Json& args) {
  // Arguments that are no object carry no members: the write then fails on its first
  // required one.
  Json action = args.is_object() ? args : Json::object();
  action["action"] = std::string(name);
  auto operation_id = required_string_arg(args, "operationId");
  if (!operation_id) return std::unexpected(operation_id.error());
  auto plan = build_plan(config_dir, authorised.access, authorised.vault, std::span<const Json>(&action, 1),
                         *operation_id, name);
  if (!plan) return std::unexpected(plan.error());
  plan->request_fingerprint = tool_request_fingerprint(name, args);
  return commit_plan(config_dir, authorised.access.generation, authorised.vault, std::move(*plan));
}

Result<Json> route(const std::filesystem::path& config_dir, const AuthorisedVault& authorised,
                   std::string_view name, const Json& args) {
  if (name == "get_status") return get_status(authorised.access);
  if (name == "list_notes" || name == "search_notes") return list_notes(authorised.vault, args);
  if (name == "read_note") return read_note_tool(authorised.vault, args);
  if (name == "get_note_links") return get_note_links(authorised.vault, args);
  if (is_single_note_write(name)) return single_note_write(config_dir, authorised, name, args);
  const Access& access = authorised.access;
  const CanonicalVault& vault = authorised.vault;
  if (name == "plan_changes") return plan_changes(config_dir, access, vault, args);
  if (name == "apply_changes") return apply_changes(config_dir, access, vault, args);
  if (name == "list_operations") return list_operations(config_dir, access, vault, args);
  if (name == "restore_operation") return restore_operation(config_dir, access, vault, args);
  if (name == "export_note") return export_note(access, vault, args);
  if (is_editor_tool(name)) return fail(kAppUnavailable, kEditorToolsMessage);
  return fail(kUnknownTool, kUnknownToolMessage);
}

}  // namespace

bool is_reading_tool(std::string_view name) {
  return std::ranges::find(kReadingTools, name) != kReadingTools.end();
}

bool is_single_note_write(std::string_view name) {
  return std::ranges::find(kSingleNoteWrites, name) != kSingleNoteWrites.end();
}

Result<Json> dispatch_tool(const std::filesystem::path& config_dir, std::string_view name, const Json& args,
                           std::optional<std::string_view> generation) {
  auto authorised = require_authorised_vault(config_dir);
  if (!authorised) return std::unexpected(authorised.error());
  if (generation && *generation != authorised->access.generation) {
    return fail(kPermissionDenied, kRequestChangedMessage);
  }
  if (auto allowed = check_tool_permission(authorised->access, name); !allowed) {
    return std::unexpected(allowed.error());
  }
  // Held to the end of the call: the handle unlocks and closes the file when it goes out
  // of scope, on every path.
  auto lock = acquire_vault_lock(config_dir, authorised->vault, LockKey::kOperation);
  if (!lock) return std::unexpected(lock.error());
  if (auto recovered = recover_for_call(config_dir, authorised->vault, name); !recovered) {
    return std::unexpected(recovered.error());
  }
  if (is_single_note_write(name)) {
    auto replayed = replay_committed_write(config_dir, *authorised, name, args);
    if (!replayed) return std::unexpected(replayed.error());
    if (*replayed) return std::move(**replayed);
  }
  return route(config_dir, *authorised, name, args);
}

Result<Json> dispatch_tool_checked(const std::filesystem::path& config_dir, std::string_view name,
                                   const Json& args, std::string_view generation) {
  return dispatch_tool(config_dir, name, args, generation);
}

Result<Json> dispatch_tool_unchecked(const std::filesystem::path& config_dir, std::string_view name,
                                     const Json& args) {
  return dispatch_tool(config_dir, name, args, std::nullopt);
}

}  // namespace qvl::core
