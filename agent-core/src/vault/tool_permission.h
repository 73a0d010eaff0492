#pragma once

#include <string_view>

#include "vault/access.h"
#include "base/fault.h"

namespace qvl::core {

// Whether `access` gives the rights that the tool `tool_name` needs; the name is
// compared byte for byte. Note writes and restores need `write`; moves, renames,
// folders and batch plans need `write` and `manage`; exports need `export_`. Any other
// tool (reading, listing, searching, link queries, the operation list, the editor
// tools) needs nothing beyond the enabled grant, which the caller has checked already.
// PERMISSION_DENIED "此操作尚未授权，请在 AI 工具接入设置中开启" when a right is off.
Result<void> check_tool_permission(const Access& access, std::string_view tool_name);

}  // namespace qvl::core
