#pragma once

#include "shell/page_bridge.h"
#include "shell/shell_app.h"

namespace qvl::shell {

// Runs a call to one of the shell's built-ins ("plugin:..."), or, only in an automation
// session, to a test hook ("test:..."), after the window's permission check. Answers
// false when `call` names no built-in, so the caller hands it to the program's commands.
bool run_builtin(ShellApp& app, PageCall& call);

// What every window's bridge hands its calls to: the built-ins, else the program's commands.
PageBridge::CallHandler page_call_handler(ShellApp& app);

}  // namespace qvl::shell
