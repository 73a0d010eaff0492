#include "server_command_line.h"

#include <algorithm>
#include <string_view>

namespace qvl::server {

ServerCommand parse_server_command_line(const std::vector<std::string>& arguments) {
  using Action = ServerCommand::Action;
  auto has = [&](std::string_view option) {
    return std::ranges::find(arguments, option) != arguments.end();
  };
  if (has("--update-protocol")) return {Action::UpdateProtocol, {}};
  if (has("--version")) return {Action::Version, {}};
  // Overlapping pairs: a "--config-dir" that is the last argument has no value and does
  // not count, and the value is taken whatever it looks like.
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "--config-dir") return {Action::Serve, arguments[i + 1]};
  }
  return {Action::MissingConfigDir, {}};
}

}  // namespace qvl::server
