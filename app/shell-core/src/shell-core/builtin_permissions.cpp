/*
 * Answers the shell's access questions by window label. Built-in commands come from two fixed
 * tables, searched linearly: the shared one for "main" and the print windows, and the main-only
 * one. Event emission and the program's own commands have rules of their own. Labels are compared
 * exactly, so only "main" and labels beginning "print-" are granted anything.
 */
#include "shell-core/builtin_permissions.h"

#include <algorithm>
#include <array>

#include "commands/command_dispatcher.h"

namespace qvl::shell {
namespace {

// Shared by "main" and the print windows.
constexpr std::array<std::string_view, 9> kSharedBuiltins{
    "plugin:app|name",           "plugin:app|version",         "plugin:app|identifier",
    "plugin:event|listen",       "plugin:event|unlisten",      "plugin:event|emit",
    "plugin:window|title",       "plugin:window|is_visible",   "plugin:webview|print_to_pdf",
};

// Only "main": what reaches outside the page or steers other windows.
constexpr std::array<std::string_view, 17> kMainBuiltins{
    "plugin:dialog|message",     "plugin:dialog|confirm",      "plugin:dialog|open",
    "plugin:dialog|save",        "plugin:opener|open_url",     "plugin:opener|reveal_item_in_dir",
    "plugin:window|create",      "plugin:window|show",         "plugin:window|hide",
    "plugin:window|set_focus",   "plugin:window|unminimize",   "plugin:window|set_title",
    "plugin:window|close",       "plugin:clipboard|write_html", "plugin:clipboard|read_image",
    "plugin:draft|keep",         "plugin:draft|take",
};

// How a print window tells the main window that it printed, failed or was closed.
constexpr std::string_view kPrintWindowEvent = "qvl-print-window";

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view command) {
  return std::find(table.begin(), table.end(), command) != table.end();
}

}  // namespace

bool is_print_window(std::string_view label) { return label.starts_with("print-"); }

bool is_builtin_command(std::string_view command) {
  return listed(kSharedBuiltins, command) || listed(kMainBuiltins, command);
}

bool builtin_allowed(std::string_view label, std::string_view command) {
  // This goes through is_builtin_command rather than the main table alone, because "main" also
  // holds every shared built-in.
  if (label == "main") return is_builtin_command(command);
  if (is_print_window(label)) return listed(kSharedBuiltins, command);
  return false;
}

bool emit_allowed(std::string_view label, std::string_view event, const core::Json& payload) {
  if (label == "main") return true;
  // A print window may emit only its own status event, and only about itself. "print-3" sending
  // {"label": "print-3"} passes, while {"label": "print-4"} or a payload that is not an object is
  // refused, so one preview cannot speak for another.
  if (!is_print_window(label) || event != kPrintWindowEvent || !payload.is_object()) return false;
  auto about = payload.find("label");
  return about != payload.end() && about->is_string() && about->get<std::string>() == label;
}

bool program_commands_allowed(std::string_view label) { return label == "main"; }

// The refusal text comes from the command dispatcher, so both kinds of refusal read alike.
std::string not_allowed_text(std::string_view command) { return app::command_not_allowed_text(command); }

}  // namespace qvl::shell
