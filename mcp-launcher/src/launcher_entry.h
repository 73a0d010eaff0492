#pragma once

#include <string>
#include <vector>

namespace qvl::launcher {

// The whole life of `qvl-mcp` after the process is set up: decides from `arguments`
// (the program name first), writes the answer to standard output or the one failure
// line to standard error, and returns the exit status (0, or 1 for any failure). When a
// forwarded request is still running after the client left, the process ends here at
// once with that status (sys::end_process) instead of returning.
//
// "--launcher-version" and "--update-protocol" answer before anything else is looked
// at: not the install folder, not the lease, not the configuration directory, so the
// update installer can ask at any moment, also halfway through an update. The launcher
// folder is the folder of the running program's file as the kernel names it, so a link
// to the launcher elsewhere still checks and starts the install the file belongs to.
int run_launcher_entry(const std::vector<std::string>& arguments);

}  // namespace qvl::launcher
