/*
 * Runs the launcher process from its argument list. Banner and protocol requests are answered
 * without touching the install. Otherwise the launcher folder is found from the process's own
 * program path, and then either the install is checked for "--version" or the service is run.
 * Answers go to standard output and failures go to standard error as one report line, with exit
 * status 0 or 1.
 */
#include "launcher_entry.h"

#include <cerrno>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string_view>

#include "check_install.h"
#include "launcher_command_line.h"
#include "launcher_failure.h"
#include "launcher_identity.h"
#include "end_process.h"
#include "launcher_service.h"
#include "self_executable.h"

namespace qvl::launcher {
namespace {

constexpr std::string_view kLauncherFolderUnknown = "启动器目录不可用";
constexpr std::string_view kConfigDirMissing = "需要 --config-dir；请从 App 设置复制配置";
constexpr std::string_view kConfigDirNotUtf8 = "--config-dir 的值不是有效的 UTF-8 文本";

int report(const LauncherFailure& failure) {
  std::string line = failure_report_line(failure);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 1;
}

int report_text(std::string_view text) {
  return report(LauncherFailure::from_text(std::string(text)));
}

// The installer reads these answers; one that did not reach the reader whole (a closed
// pipe, a full disk) is a failure, not a success.
int answer(const std::string& line) {
  // Cleared so that a failed write which sets no errno is reported as EIO, not as a stale code.
  errno = 0;
  bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
  // Buffered bytes may fail only when flushed, so the flush result counts too.
  if (std::fflush(stdout) != 0) written = false;
  if (written) return 0;
  int code = errno != 0 ? errno : EIO;
  return report(LauncherFailure::from_system(sys::OsError::from_errno(code)));
}

std::expected<std::filesystem::path, LauncherFailure> launcher_folder() {
  auto program = sys::self_executable_path();
  if (!program) return std::unexpected(LauncherFailure::from_system(program.error()));
  auto folder = program->parent_path();
  // An empty folder would make every install path relative to the working directory, so it is
  // refused.
  if (folder.empty()) {
    return std::unexpected(LauncherFailure::from_text(std::string(kLauncherFolderUnknown)));
  }
  return folder;
}

}  // namespace

int run_launcher_entry(const std::vector<std::string>& arguments) {
  using Action = LauncherCommand::Action;
  LauncherCommand command = parse_launcher_command_line(arguments);
  // Answered before the folder lookup, so these work even when the launcher folder cannot be
  // found.
  if (command.action == Action::LauncherVersion) return answer(launcher_banner() + "\n");
  if (command.action == Action::UpdateProtocol) return answer(std::string(kUpdateProtocol) + "\n");

  auto folder = launcher_folder();
  if (!folder) return report(folder.error());

  switch (command.action) {
    case Action::Version: {
      // The one-shot form: fresh caches, so the records are read and all three programs are
      // hashed.
      auto bundle = check_install(*folder);
      if (!bundle) return report_text(bundle.error());
      return answer("qvl-mcp " + bundle->version + "\n");
    }
    case Action::MissingConfigDir: return report_text(kConfigDirMissing);
    case Action::ConfigDirNotUtf8: return report_text(kConfigDirNotUtf8);
    case Action::Serve: {
      bool requests_left = false;
      // When the service reports requests still left, the status goes to sys::end_process instead
      // of simply being returned.
      auto served = run_launcher_service(command.config_dir, *folder, &requests_left);
      int status = served ? 0 : report(served.error());
      if (requests_left) sys::end_process(status);
      return status;
    }
    // Listed only so the switch covers every action; both returned above.
    case Action::LauncherVersion:
    case Action::UpdateProtocol: break;
  }
  return 0;
}

}  // namespace qvl::launcher
