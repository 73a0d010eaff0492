#include "launcher_command_line.h"

#include <algorithm>

#include "base/utf8.h"

namespace qvl::launcher {

LauncherCommand parse_launcher_command_line(const std::vector<std::string>& arguments) {
  using Action = LauncherCommand::Action;
  auto has = [&](std::string_view option) {
    return std::ranges::find(arguments, option) != arguments.end();
  };
  if (has("--launcher-version")) return {Action::LauncherVersion, {}};
  if (has("--update-protocol")) return {Action::UpdateProtocol, {}};
  if (has("--version")) return {Action::Version, {}};

  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] != "--config-dir") continue;
    const std::string& value = arguments[i + 1];
    // The text reaches the tool server, the pipe name and JSON: a name that is not
    // UTF-8 could only be replaced lossily there, so it is refused here.
    if (!core::is_valid_utf8(value)) return {Action::ConfigDirNotUtf8, {}};
    return {Action::Serve, value};
  }
  return {Action::MissingConfigDir, {}};
}

}  // namespace qvl::launcher
