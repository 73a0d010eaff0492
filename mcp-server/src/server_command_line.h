#pragma once

#include <string>
#include <vector>

namespace qvl::server {

// What the tool server's command line asks for. Options are whole arguments, compared
// exactly and case-sensitively; every argument counts, the program path included, and
// anything that matches nothing is ignored. There is no "--config-dir=value" form.
struct ServerCommand {
  enum class Action {
    UpdateProtocol,    // "--update-protocol" anywhere: print the protocol number only
    Version,           // "--version" anywhere (and no "--update-protocol")
    Serve,             // "--config-dir" followed by a value
    MissingConfigDir,  // none of the above
  };
  Action action = Action::MissingConfigDir;
  // For Serve: the argument after the first "--config-dir" that has one, exactly as given.
  // It may be empty or start with "--"; nothing checks it or makes it absolute.
  std::string config_dir;

  bool operator==(const ServerCommand&) const = default;
};

// Decides in the order the entry answers: the protocol number, then the version, then
// the configuration directory, so the probes answer whatever else is given.
ServerCommand parse_server_command_line(const std::vector<std::string>& arguments);

}  // namespace qvl::server
