#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "launcher_failure.h"

namespace qvl::launcher {

// Serves MCP on standard input and output for `config_dir` (handed on unchanged to the
// tool server), starting the tool server from `install_root`, until the client
// disconnects. Success means a normal disconnect.
//
// Before the client's first message is read: one lease check (a failure text ends the
// run) and, when no update runs, a connection to the tool server (a failure text ends
// the run, so the client is not answered at all), whose identity the client's
// "initialize" then sees. During an update the launcher's default identity is served and
// the first forwarded request starts the tool server. At the end the tool server is
// stopped once the request still holding it has let go; the forwarded requests then get
// kRequestsEndLimit to heed their stop, and one still running after that sets
// `requests_left` (when given).
inline constexpr std::chrono::seconds kRequestsEndLimit{1};

std::expected<void, LauncherFailure> run_launcher_service(const std::string& config_dir,
                                                          const std::filesystem::path& install_root,
                                                          bool* requests_left = nullptr);

}  // namespace qvl::launcher
