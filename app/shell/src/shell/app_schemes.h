#pragma once

#include "shell/shell_app.h"

namespace qvl::shell {

// The page set under quorvel://app/<path> (secure, CORS-enabled, with a strict
// Content-Security-Policy) and local files under asset://localhost/<percent-encoded
// absolute path>, served only inside the asset scopes.
void register_app_schemes(ShellApp& app);

inline constexpr const char* kPageOrigin = "quorvel://app";

}  // namespace qvl::shell
