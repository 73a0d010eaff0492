#pragma once

#include "shell/shell_app.h"

namespace qvl::shell {

// SIGTERM and SIGHUP (a session's logout or shutdown, a closed terminal) quit as the
// tray's "退出" does: the page saves every pending change and then ends the program, and
// stays open when saving fails. A second such signal while the first is pending ends the
// program at once, as the sender then insists.
void watch_quit_signals(ShellApp& app);

}  // namespace qvl::shell
