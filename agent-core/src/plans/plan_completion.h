#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "vault/access.h"
#include "vault/canonical_vault.h"
#include "base/fault.h"
#include "plans/plan.h"
#include "plans/plan_draft.h"

namespace qvl::core {

inline constexpr std::string_view kDamagedMetadataMessage = "笔记库元数据损坏";
inline constexpr std::string_view kBadExternalSyncMessage = "外部映射无效";
inline constexpr std::string_view kFolderOutsideVaultMessage = "目录越界";

// Completes the plan builder's `draft` and assembles the Plan, in five passes, the first
// failure the answer; only files are read, nothing is written.
// 1. With moves, every note of list_vault_notes is read, hashed into `observed`, and
//    passed through rewrite_links from where it was to where it will be (its text in the
//    draft when the draft writes it); a note whose text changes gets that text as its new
//    content. The warnings are those rewrite_links gives, and for every note whose content
//    is not UTF-8 and every note file the walk passes over for its name
//    (is_unaddressable_name): "{path}: 文件名或内容无法处理，未检查其中的链接" (the path
//    lossy), such a note left as it is.
// 2. With moves, ".quorvel-external-sync.json" (rename_paths_in_json) and then
//    ".quorvel-order.json" (update_order_file), when present, are rewritten and written
//    back as sorted pretty JSON; a change is added when the text differs from the file.
//    A file that is not JSON for the strict reader (nesting deeper than its limit
//    included): INVALID_CONTENT kDamagedMetadataMessage.
// 3. Always: each note the plan writes that has a string link in the external-sync file
//    on disk (external_sync_links_member) gets a change of "@external:{path}" to the same new content
//    (resolve_change_path's faults, EXTERNAL_SYNC_AUTH_REQUIRED among them, pass through);
//    a file that is not JSON, or a link of a written note that is no string:
//    INVALID_CONTENT kBadExternalSyncMessage.
// 4. Always: every note body the plan writes is held to check_body_images against its
//    previous text (a moved note's source on disk).
// 5. Always: the folders every written file and every folder to create need are added
//    (INVALID_PATH kFolderOutsideVaultMessage for one outside the vault), sorted by
//    depth, stably, with every repeat removed.
// The Plan: `id`, the grant's `generation`, the vault's text (bytes that are not UTF-8
// as U+FFFD), `operation`, the changes in byte order of their paths, the folders, no
// folders to remove, the warnings, the moves, `observed` (empty without moves), the
// plan_builder_fingerprint, no request fingerprint, "planned", a null result.
Result<Plan> complete_plan(const std::filesystem::path& config_dir, const Access& access,
                           const CanonicalVault& vault, PlanDraft draft, std::string id, std::string operation);

// Whether anything (a file, a folder, a link, whatever it leads to) has this name; an
// entry that cannot be looked at is an error, not "nothing there".
Result<bool> something_at(const std::filesystem::path& path);

}  // namespace qvl::core
