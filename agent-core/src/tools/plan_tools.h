#pragma once

#include <filesystem>
#include <string_view>

#include "vault/access.h"
#include "vault/canonical_vault.h"
#include "base/fault.h"
#include "base/json.h"

namespace qvl::core {

// The batch tools: an assistant plans a list of changes, shows the user the preview, and
// applies the stored plan once the user agreed. Both run inside the tool frame: the
// caller has checked the grant and the tool's rights, holds the vault's "operation" lock
// and has rolled back pending operations. `access` is the grant read for this call and
// `vault` its canonical vault.

inline constexpr std::string_view kChangesNotArrayMessage = "changes 必须为数组";
inline constexpr std::string_view kPlanIdReusedMessage = "计划标识已用于不同影响清单";
inline constexpr std::string_view kConfirmationRequiredMessage = "请先在对话中展示影响清单并取得确认";
inline constexpr std::string_view kPlanNotCommittableMessage = "计划不能提交";

// plan_changes {"changes": [action...], "operationId"?: text}: builds the plan (operation
// "batch"; an "operationId" that is no string counts as none, which gives a fresh
// identifier), stores it as a "planned" record and answers its plan_preview.
// - "changes" is no array: INVALID_ARGUMENT kChangesNotArrayMessage;
// - build_plan's faults;
// - a record already under that identifier: a "rolled_back" one holds nothing
//   committed and is planned over afresh; otherwise the same fingerprint answers the
//   stored record's preview (whatever its status) and writes nothing; another fingerprint gives
//   OPERATION_ID_REUSED kPlanIdReusedMessage. A record that exists but cannot be read
//   is find_operation_record's fault, and nothing is written over it: only a missing
//   record lets a preview be stored, so a committed record is never replaced;
// - save_operation_record's faults.
Result<Json> plan_changes(const std::filesystem::path& config_dir, const Access& access,
                          const CanonicalVault& vault, const Json& args);

// apply_changes {"planId": text, "confirmed": true}: commits the stored plan and answers
// the commit result.
// - "confirmed" other than the JSON value true (a string "true" too):
//   CONFIRMATION_REQUIRED kConfirmationRequiredMessage, checked first;
// - "planId" through required_string_arg;
// - load_operation_record's faults (a missing record: IO_ERROR, file not found);
// - a "pending" record: INVALID_PLAN kPlanNotCommittableMessage; a "rolled_back" one is
//   committed again, its notes checked against what they held when planned;
// - commit_plan with the grant's generation (a committed record made under this grant
//   is answered from its stored result, nothing written).
Result<Json> apply_changes(const std::filesystem::path& config_dir, const Access& access,
                           const CanonicalVault& vault, const Json& args);

}  // namespace qvl::core
