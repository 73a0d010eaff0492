/*
 * Drives the server process. The command line chooses between a probe answer and the service, and
 * the install checks run in a fixed order before anything is served. A running service is paired
 * with an update watcher thread that can cancel it. run_server reports through StartupFailure and
 * a requests_left flag. server_main turns those into the report line and the exit status, and ends
 * the process at once when a request is stuck.
 */
#include "server_entry.h"

#include <cerrno>
#include <cstdio>
#include <thread>

#include "end_process.h"
#include "install/install_check.h"
#include "server_command_line.h"
#include "server_identity.h"
#include "server_install_root.h"
#include "update_watcher.h"
#include "verify_server_bundle.h"

namespace qvl::server {
namespace {

std::expected<void, StartupFailure> answer(const std::string& line) {
  // errno is cleared first, so a failure that leaves it untouched is reported as EIO rather than
  // as a stale code from earlier.
  errno = 0;
  bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
  // The flush counts as part of the write: a probe answer still in the stdio buffer has not
  // reached the reader yet.
  if (std::fflush(stdout) != 0) written = false;
  if (written) return {};
  int code = errno != 0 ? errno : EIO;
  return std::unexpected(StartupFailure::from_system(sys::OsError::from_errno(code)));
}

std::unexpected<StartupFailure> failed(std::string_view text) {
  return std::unexpected(StartupFailure::from_text(std::string(text)));
}

std::unexpected<StartupFailure> failed(core::InstallError error) {
  return std::unexpected(StartupFailure::from_install(std::move(error)));
}

}  // namespace

std::expected<void, StartupFailure> run_server(const std::vector<std::string>& arguments,
                                               RequestHandling handling, bool* requests_left) {
  using Action = ServerCommand::Action;
  ServerCommand command = parse_server_command_line(arguments);
  switch (command.action) {
    case Action::UpdateProtocol: return answer(std::string(kUpdateProtocolAnswer) + "\n");
    case Action::Version:
      return answer(std::string(kVersionLineProgram) + " " + std::string(kServerVersion) + "\n");
    case Action::MissingConfigDir: return failed(kConfigDirMissing);
    case Action::Serve: break;
  }

  auto install = server_install_root();
  if (!install) return failed(install.error());
  auto live = core::update_in_progress(*install);
  if (!live) return failed(live.error());
  if (*live) return failed(kUpdateInProgressAtStart);
  if (auto pair = core::verify_install_pair(*install); !pair) return failed(pair.error());
  if (auto bundle = verify_server_bundle(*install); !bundle) return failed(bundle.error());

  ToolServerState server;
  server.config_dir = command.config_dir;
  server.install_root = *install;
  // The gate pointer is copied before the state is moved into serve_stdio, so the watcher and
  // every call's admission share the same InflightGate.
  std::shared_ptr<InflightGate> gate = server.gate;

  ServeOutcome served = serve_stdio(std::move(server), *install, handling);
  switch (served.kind) {
    case ServeOutcome::Kind::UpdateSeen: return {};
    case ServeOutcome::Kind::Failed: return failed(served.failure);
    case ServeOutcome::Kind::Running: break;
  }

  mcp::CancelHandle cancel = served.service->cancel_handle();
  // The watcher gets only a copy of the cancel handle, not the service; cancelling it is how an
  // update ends the wait() below.
  std::jthread watch(update_watcher,
                     UpdateWatch{*install, gate, [cancel] { cancel.cancel(); }});
  auto end = served.service->wait();
  // The watch may still be polling (the client left) or draining behind a call that
  // never ends; it stops at once.
  watch.request_stop();
  // Workers are joined only after the watch is told to stop, and for at most kRequestsEndLimit; a
  // request that still runs sets requests_left instead of blocking the exit.
  bool settled = served.service->join_workers(kRequestsEndLimit);
  if (!settled && requests_left) *requests_left = true;
  if (!end) return failed(end.error());
  return {};
}

int server_main(const std::vector<std::string>& arguments, RequestHandling handling) {
  bool requests_left = false;
  auto result = run_server(arguments, handling, &requests_left);
  int status = 0;
  if (!result) {
    std::string line = failure_report_line(result.error());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    status = 1;
  }
  if (requests_left) sys::end_process(status);
  return status;
}

}  // namespace qvl::server
