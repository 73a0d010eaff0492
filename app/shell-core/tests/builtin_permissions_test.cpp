/*
 * Tables of window label, command or event, and expected answer drive the permission functions.
 * They check which built-in commands each label may call, which events it may emit with which
 * payload, and whether it may call the program's own commands.
 */
#include "shell-core/builtin_permissions.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

namespace qvl::shell {
namespace {

TEST(BuiltinPermissions, PrintWindowsGetOnlyTheSharedSets) {
  // Only labels with the print- prefix count as print windows: bare "print" and "other" get
  // nothing, and even main is refused a command outside the known set, such as
  // plugin:shell|execute.
  for (auto [label, command, allowed] : std::vector<std::tuple<std::string, std::string, bool>>{
           {"main", "plugin:dialog|open", true},
           {"main", "plugin:window|create", true},
           {"main", "plugin:app|version", true},
           {"print-1", "plugin:app|version", true},
           {"print-1", "plugin:event|listen", true},
           {"print-1", "plugin:webview|print_to_pdf", true},
           {"print-1", "plugin:dialog|open", false},
           {"print-1", "plugin:opener|open_url", false},
           {"print-1", "plugin:window|create", false},
           {"print", "plugin:app|version", false},
           {"other", "plugin:app|version", false},
           {"main", "plugin:shell|execute", false}}) {
    EXPECT_EQ(builtin_allowed(label, command), allowed) << label << " " << command;
  }
  EXPECT_EQ(not_allowed_text("plugin:dialog|open"), "Command plugin:dialog|open not allowed by ACL");
}

TEST(BuiltinPermissions, PrintWindowsTellOnlyHowTheirOwnPrintWent) {
  const core::Json own = {{"label", "print-1"}, {"state", "printed"}};
  // A print window may emit only qvl-print-window, and only with an object whose label field is
  // its own label; a payload without a label, or a plain string, is refused.
  for (auto [label, event, payload, allowed] : std::vector<std::tuple<std::string, std::string, core::Json, bool>>{
           {"main", "app://prepare-exit", nullptr, true},
           {"main", "qvl-print-window", own, true},
           {"print-1", "qvl-print-window", own, true},
           {"print-2", "qvl-print-window", own, false},
           {"print-1", "qvl-print-window", {{"state", "printed"}}, false},
           {"print-1", "qvl-print-window", "print-1", false},
           {"print-1", "app://prepare-exit", own, false},
           {"print-1", "qvl-agent-request", own, false},
           {"other", "qvl-print-window", {{"label", "other"}}, false}}) {
    EXPECT_EQ(emit_allowed(label, event, payload), allowed) << label << " " << event << " " << payload.dump();
  }
  for (auto [label, allowed] : std::vector<std::pair<std::string, bool>>{
           {"main", true}, {"print-1", false}, {"print", false}, {"", false}}) {
    EXPECT_EQ(program_commands_allowed(label), allowed) << label;
  }
}

}  // namespace
}  // namespace qvl::shell
