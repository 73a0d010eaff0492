/*
 * Table-driven test of parse_launcher_command_line, where each case gives the whole argument
 * vector and the LauncherCommand it must yield. The cases show that the option decides the action,
 * not its position: --launcher-version outranks --update-protocol, which outranks --version, which
 * outranks serving. Matching is exact and case-sensitive, so "--Version", " --update-protocol" and
 * "--config-dir=/c" count for nothing. The directory comes from the first "--config-dir" that has
 * a following argument, and only that value must be valid UTF-8.
 */
#include "launcher_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvl::launcher {
namespace {

using Action = LauncherCommand::Action;

TEST(LauncherCommandLine, DecidesInTheEntrysOrder) {
  struct Case {
    std::vector<std::string> arguments;  // the program name first
    LauncherCommand expected;
  };
  // An argument counts as an option even where it sits as the value of "--config-dir", so
  // {"--config-dir", "--version"} still yields Version. An empty value is accepted and served as
  // "". A trailing "--config-dir" with nothing after it supplies no directory.
  std::vector<Case> cases{
      {{"qvl-mcp", "--launcher-version"}, {Action::LauncherVersion, ""}},
      {{"qvl-mcp", "--update-protocol", "--config-dir", "/c", "--version", "--launcher-version"},
       {Action::LauncherVersion, ""}},
      {{"qvl-mcp", "--version", "--update-protocol"}, {Action::UpdateProtocol, ""}},
      {{"qvl-mcp", "--config-dir", "/c", "--update-protocol"}, {Action::UpdateProtocol, ""}},
      {{"qvl-mcp", "--config-dir", "/c", "--version"}, {Action::Version, ""}},
      {{"qvl-mcp", "--config-dir", "--version"}, {Action::Version, ""}},
      {{"qvl-mcp", "--config-dir", "/c"}, {Action::Serve, "/c"}},
      {{"qvl-mcp", "--verbose", "--config-dir", "rel/c", "--other"}, {Action::Serve, "rel/c"}},
      {{"qvl-mcp", "--config-dir", "/first", "--config-dir", "/second"}, {Action::Serve, "/first"}},
      // The first pair that starts with the option wins, even when its value looks like one.
      {{"qvl-mcp", "--config-dir", "--config-dir", "/c"}, {Action::Serve, "--config-dir"}},
      {{"qvl-mcp", "--config-dir", ""}, {Action::Serve, ""}},
      {{"qvl-mcp", "--config-dir", "/c", "--config-dir"}, {Action::Serve, "/c"}},
      // The program name is an argument like the others.
      {{"--launcher-version"}, {Action::LauncherVersion, ""}},
      {{"--config-dir", "/c"}, {Action::Serve, "/c"}},
      {{"qvl-mcp"}, {Action::MissingConfigDir, ""}},
      {{}, {Action::MissingConfigDir, ""}},
      {{"qvl-mcp", "--config-dir"}, {Action::MissingConfigDir, ""}},
      {{"qvl-mcp", "/c", "--config-dir"}, {Action::MissingConfigDir, ""}},
      {{"qvl-mcp", "--config-dir=/c"}, {Action::MissingConfigDir, ""}},
      {{"qvl-mcp", "--Version", "--LAUNCHER-VERSION", " --update-protocol", "-config-dir", "/c"},
       {Action::MissingConfigDir, ""}},
      {{"qvl-mcp", "--config-dir", "/c\xff"}, {Action::ConfigDirNotUtf8, ""}},
      // Only the value that is used has to be text.
      {{"qvl-mcp", "\xff", "--config-dir", "/c"}, {Action::Serve, "/c"}},
  };
  // Each argument is wrapped in brackets for the failure message, so empty arguments and leading
  // spaces stay visible.
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += "[" + a + "]";
    // The comparison covers both the action and the directory; every non-Serve case expects an
    // empty directory.
    EXPECT_EQ(parse_launcher_command_line(c.arguments), c.expected) << shown;
  }
}

}  // namespace
}  // namespace qvl::launcher
