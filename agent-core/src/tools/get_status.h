#pragma once

#include "vault/access.h"
#include "base/json.h"

namespace qvl::core {

// The protocol revision of the tool engine that get_status reports.
inline constexpr int kToolProtocol = 1;

// The get_status tool over an enabled grant: {"enabled": true, "vault": the grant's
// vaultPath as stored, "write", "manage", "export", "generation", "protocol": 1,
// "exportDirectory" ("" when none), "exportCapabilities": {"dateSection": true,
// "fileName": true}}. The token is never part of it. The tool server adds members of its
// own before passing it on.
Json get_status(const Access& access);

}  // namespace qvl::core
