#pragma once

#include <string>
#include <string_view>

#include "base/json.h"

namespace qvl::shell {

// The built-in commands of the shell (dialogs, opener, windows, app information, print,
// events) and which windows may call them, what a window may tell the others, and which
// windows may call the program's own commands. A print window shows note HTML, which an
// assistant or an imported file may have written: it may print itself and say how its
// print went, nothing more.

// Whether `label` names a window of the print previews ("print-" and anything).
bool is_print_window(std::string_view label);

// Whether `command` is one of the shell's built-ins at all.
bool is_builtin_command(std::string_view command);

// Whether the window `label` may call the built-in `command`. "main" may call every
// built-in; print windows only the shared sets (app information, events, the read-only
// window queries, printing); any other label nothing.
bool builtin_allowed(std::string_view label, std::string_view command);

// Whether the window `label` may send the event `event` with `payload` to the pages:
// "main" any; a print window only "qvl-print-window" about itself (an object whose
// "label" is its own), never an event of the program's own such as "app://prepare-exit"
// or an agent request.
bool emit_allowed(std::string_view label, std::string_view event, const core::Json& payload);

// Whether the window `label` may call the program's own commands: "main" alone.
bool program_commands_allowed(std::string_view label);

// "Command <name> not allowed by ACL".
std::string not_allowed_text(std::string_view command);

}  // namespace qvl::shell
