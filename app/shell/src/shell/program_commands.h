#pragma once

#include "shell/page_bridge.h"
#include "shell/shell_app.h"

namespace qvl::shell {

// Hands a call of the page to the program's own commands (every window may call them):
// "Command <name> not found" for a name none of them holds.
void run_program_command(ShellApp& app, PageCall call);

}  // namespace qvl::shell
