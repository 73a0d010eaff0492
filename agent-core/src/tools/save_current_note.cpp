/*
 * Turns an editor save into a one-action agent plan. It first checks that the editor's grant
 * generation and vault still match the authorised grant. Then, under the operation lock and after
 * pending operations are recovered, it reads the note and compares the content half of the
 * editor's revision with the bytes on disk. Only then does it build and commit the plan. Recovery
 * and the hash check must both come after the lock is taken, so that nothing can change the note
 * between the check and the commit.
 */
#include "tools/save_current_note.h"

#include <span>
#include <vector>
#include <utility>

#include "vault/authorised_vault.h"
#include "plans/commit_plan.h"
#include "base/identifier.h"
#include "base/json.h"
#include "plans/note_revision.h"
#include "plans/plan_builder.h"
#include "tools/read_note.h"
#include "plans/recover_pending_operations.h"
#include "base/sha256.h"
#include "vault/vault_lock.h"

namespace qvl::core {

namespace {

// Component by component, so that "/v/" and "/v" are one vault and "/v2" is not "/v".
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Drops empty and "." components, so "/v/", which iterates as "/", "v", "", compares as {"/",
  // "v"}, the same as "/v". "/v2" gives {"/", "v2"} and stays distinct; ".." is kept as it stands.
  auto significant = [](const std::filesystem::path& path) {
    std::vector<std::filesystem::path> parts;
    for (const auto& part : path) {
      if (!part.empty() && part != ".") parts.push_back(part);
    }
    return parts;
  };
  return significant(a) == significant(b);
}

}  // namespace

Result<std::string> save_current_note(const std::filesystem::path& config_dir, std::string_view generation,
                                      const std::filesystem::path& vault, std::string_view relative_path,
                                      std::string_view content, std::string_view expected_revision) {
  auto authorised = require_authorised_vault(config_dir);
  if (!authorised) return std::unexpected(authorised.error());
  const Access& access = authorised->access;
  const CanonicalVault& canonical = authorised->vault;
  // A different generation means the grant was saved again after the editor's page took it. Either
  // this or a mismatched vault refuses before any lock is taken.
  if (generation != access.generation || !same_path(vault, canonical.path())) {
    return fail(kPermissionDenied, kSaveGrantChangedMessage);
  }
  if (!access.write) return fail(kPermissionDenied, kSaveNotAllowedMessage);

  // `lock` lives until the function returns, so recovery, the read, the hash check, build_plan and
  // commit_plan all run under one hold.
  auto lock = acquire_vault_lock(config_dir, canonical, LockKey::kOperation);
  if (!lock) return std::unexpected(lock.error());
  if (auto recovered = recover_pending_operations(config_dir, canonical); !recovered) {
    return std::unexpected(recovered.error());
  }

  auto note = read_note(canonical, relative_path);
  if (!note) return std::unexpected(note.error());
  // Only the first ":" splits the revision. For "a:b:c" the compared part is "b:c", which cannot
  // equal a hex digest.
  auto colon = expected_revision.find(':');
  if (colon == std::string_view::npos) return fail(kVersionConflict, kMissingEditorRevisionMessage);
  // Only the content half counts: the editor may have read the note under another
  // spelling of its path, and what must not be lost is text written on disk meanwhile.
  if (expected_revision.substr(colon + 1) != sha256_hex(note->content)) {
    return fail(kVersionConflict, kDiskChangedMessage);
  }

  // The plan carries the revision just read, which ties it to the very bytes whose hash was
  // checked.
  Json action{{"action", "replace_note"},
              {"content", std::string(content)},
              {"expectedRevision", note->revision},
              {"path", std::string(relative_path)}};
  std::string id = std::string(kEditorSavePrefix) + new_identifier();
  auto plan = build_plan(config_dir, access, canonical, std::span<const Json>(&action, 1), id,
                         kEditorSaveOperation);
  if (!plan) return std::unexpected(plan.error());
  if (auto committed = commit_plan(config_dir, access.generation, canonical, std::move(*plan)); !committed) {
    return std::unexpected(committed.error());
  }
  // The answer is computed from `content` as saved, not re-read from disk.
  return note_revision(canonical.path(), relative_path, content);
}

}  // namespace qvl::core
