#pragma once

#include <string>
#include <string_view>

namespace qvl::shell {

// The built-in commands of the shell (dialogs, opener, windows, app information, print,
// events) and which windows may call them. The program's own commands need no entry:
// every window may call them.

// Whether `label` names a window of the print previews ("print-" and anything).
bool is_print_window(std::string_view label);

// Whether `command` is one of the shell's built-ins at all.
bool is_builtin_command(std::string_view command);

// Whether the window `label` may call the built-in `command`. "main" may call every
// built-in; print windows only the shared sets (app information, events, the read-only
// window queries, printing); any other label nothing.
bool builtin_allowed(std::string_view label, std::string_view command);

// "Command <name> not allowed by ACL".
std::string not_allowed_text(std::string_view command);

}  // namespace qvl::shell
