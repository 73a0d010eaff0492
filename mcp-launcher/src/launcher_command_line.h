#pragma once

#include <string>
#include <vector>

namespace qvl::launcher {

// What the launcher's command line asks for. Options are whole arguments, matched
// exactly and case-sensitively; every argument counts, the program name included, and
// anything that matches nothing is ignored. There is no "--opt=value" form.
struct LauncherCommand {
  enum class Action {
    LauncherVersion,   // "--launcher-version" anywhere: print the banner, nothing else
    UpdateProtocol,    // "--update-protocol" anywhere (and no banner asked for)
    Version,           // "--version": run the install check, print the accepted version
    Serve,             // "--config-dir" followed by a value: run the service
    MissingConfigDir,  // none of the above
    ConfigDirNotUtf8,  // the configuration directory is not UTF-8 text
  };
  Action action = Action::MissingConfigDir;
  // For Serve: the argument after the first "--config-dir" that has one, exactly as given
  // (it may be empty or start with "--"; it is not checked or made absolute).
  std::string config_dir;

  bool operator==(const LauncherCommand&) const = default;
};

// Decides in the order the entry runs them: banner, then protocol number, then
// "--version", then the configuration directory.
LauncherCommand parse_launcher_command_line(const std::vector<std::string>& arguments);

}  // namespace qvl::launcher
