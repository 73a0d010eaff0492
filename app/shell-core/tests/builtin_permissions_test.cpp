#include "builtin_permissions.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace qvl::shell {
namespace {

TEST(BuiltinPermissions, PrintWindowsGetOnlyTheSharedSets) {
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

}  // namespace
}  // namespace qvl::shell
