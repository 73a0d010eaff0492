#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "serve_stdio.h"
#include "startup_failure.h"

namespace qvl::server {

inline constexpr std::string_view kConfigDirMissing =
    "需要 --config-dir 参数；请从 App 设置复制接入配置";
inline constexpr std::string_view kUpdateInProgressAtStart =
    "UPDATE_IN_PROGRESS: 安装完成后重新连接 MCP";

// The whole life of `qvl-mcp-server` after the process is set up, from its `arguments`
// (the program path first):
//  - "--update-protocol" writes "1" and a line break to standard output, else "--version"
//    writes "qvl-mcp <version>" and a line break; neither reads a file or needs anything else.
//  - Otherwise it needs a configuration directory (kConfigDirMissing) and an install in
//    a consistent state, looked at in this order: the install folder (server_install_root),
//    no live update lease (a lease that cannot be read or judged fails with that error;
//    a live one with kUpdateInProgressAtStart), verify_install_pair, verify_server_bundle.
//  - Then it serves MCP on standard input and output (serve_stdio) with `handling`,
//    watches for updates (update_watcher) and succeeds when the client closes standard
//    input, when an update lease was seen before the handshake completed (silently), or
//    when the update watch stopped the service (after its notice).
// Fails with the first failure; a probe answer that cannot be written whole is a failure
// too (the installer reads it). Nothing but MCP messages and the probe answers is ever
// written to standard output, and nothing is written anywhere before a failure.
// Once the service has ended, its requests get kRequestsEndLimit to give up; when one
// still runs after that, `requests_left` (when given) is set.
std::expected<void, StartupFailure> run_server(const std::vector<std::string>& arguments,
                                               RequestHandling handling, bool* requests_left = nullptr);

// How long the requests of an ended service may take to heed their stop.
inline constexpr std::chrono::seconds kRequestsEndLimit{1};

// run_server, then the exit status: 0 on success; on failure the one line of
// failure_report_line on standard error and 1. When a request is still running (the
// client left mid-call and the call does not give up), the process ends here at once
// (sys::end_process): the libraries' exit-time teardown would pull state away under it.
// Otherwise nothing is left running and the program returns the status from main.
int server_main(const std::vector<std::string>& arguments, RequestHandling handling);

}  // namespace qvl::server
