// The command line of qvl-mcp-server, decided in-process and answered by the real program.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/program_version.h"
#include "server_command_line.h"
#include "server_entry.h"
#include "server_test_support.h"

namespace qvl::server {
namespace {

namespace fs = std::filesystem;
using testing::Finished;
using testing::run_program;

// Brackets each argument so that an empty argument is visible in a failure message, e.g. {"s",""}
// shows as [s][].
std::string shown(const std::vector<std::string>& arguments) {
  std::string text;
  for (const auto& a : arguments) text += "[" + a + "]";
  return text;
}

// Checks the command-line decision without starting a process.
TEST(ServerCommandLine, DecidesProbesFirstThenTheFirstConfigDirPair) {
  using Action = ServerCommand::Action;
  struct Case {
    std::vector<std::string> arguments;  // the program path first
    ServerCommand expected;
  };
  // --update-protocol wins over --version wherever either sits. A probe is found even where it
  // would otherwise be read as --config-dir's value. Otherwise the first --config-dir takes the
  // next argument as it is, even another option or an empty string. The "=" form and other letter
  // cases are not recognised.
  std::vector<Case> cases{
      {{"s", "--update-protocol"}, {Action::UpdateProtocol, ""}},
      {{"s", "--version", "--config-dir", "/c", "--update-protocol"}, {Action::UpdateProtocol, ""}},
      {{"s", "--config-dir", "--version"}, {Action::Version, ""}},
      {{"s", "--config-dir", "/a", "--config-dir", "/b"}, {Action::Serve, "/a"}},
      {{"s", "--config-dir", "--config-dir", "/b"}, {Action::Serve, "--config-dir"}},
      {{"s", "--config-dir", ""}, {Action::Serve, ""}},
      {{"s", "x", "--config-dir", "rel/dir"}, {Action::Serve, "rel/dir"}},
      {{"--config-dir", "/c"}, {Action::Serve, "/c"}},  // the program path counts too
      {{"s"}, {Action::MissingConfigDir, ""}},
      {{"s", "--config-dir"}, {Action::MissingConfigDir, ""}},
      {{"s", "--config-dir=/c"}, {Action::MissingConfigDir, ""}},
      {{"s", "--CONFIG-DIR", "/c", "--Version"}, {Action::MissingConfigDir, ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_server_command_line(c.arguments), c.expected) << shown(c.arguments);
  }
}

// The line the program writes for a text failure: quoted after "Error: ".
std::string quoted_line(std::string_view text) { return "Error: \"" + std::string(text) + "\"\n"; }

TEST(ServerEntry, AnswersEachOptionOfTheCommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
  };
  const std::string missing = quoted_line(kConfigDirMissing);
  const std::string served = testing::kServedLine;

  // The probes and the missing directory are answered before anything is read: in an
  // install that a live lease and a missing "mcp/current.json" would both refuse.
  testing::Install broken;
  // An install with no bundle file and a live lease would fail any start-up check. Answers that
  // are unchanged here show that those checks were never reached.
  fs::remove(broken.path() / "mcp/current.json");
  testing::LiveHelper installer;
  broken.write_lease(installer.live_lease());
  for (const auto& c : std::vector<Case>{
           {{"--update-protocol"}, 0, "1\n", ""},
           {{"--version", "--update-protocol"}, 0, "1\n", ""},
           {{"--config-dir", "/c", "--update-protocol"}, 0, "1\n", ""},
           {{"--version"}, 0, "qvl-mcp " + std::string(core::kProgramVersion) + "\n", ""},
           {{"--config-dir", "--version"}, 0, "qvl-mcp " + std::string(core::kProgramVersion) + "\n", ""},
           {{}, 1, "", missing},
           {{"--config-dir"}, 1, "", missing},
           {{"--config-dir=/c"}, 1, "", missing},
           {{"/c", "--config-dir"}, 1, "", missing},
           {{"--Version", "--update"}, 1, "", missing},
       }) {
    // Each run gets the arguments listed, against the broken install.
    Finished done = run_program(broken.server, c.arguments);
    EXPECT_EQ(done.status, c.status) << shown(c.arguments);
    EXPECT_EQ(done.out, c.out) << shown(c.arguments);
    EXPECT_EQ(done.err, c.err) << shown(c.arguments);
  }

  // A value, whatever it looks like, passes on to the start-up checks and the service.
  testing::Install good;
  // Here the install is intact. Each run, even with an odd, empty or option-like value or an
  // unknown option before it, ends with status 1 and testing::kServedLine on standard error.
  for (const auto& c : std::vector<Case>{
           {{"--config-dir", "/c"}, 1, "", served},
           {{"--no-such-option", "--config-dir", ""}, 1, "", served},
           {{"--config-dir", "/c\xff"}, 1, "", served},
           {{"--config-dir", "--config-dir"}, 1, "", served},
       }) {
    Finished done = run_program(good.server, c.arguments);
    EXPECT_EQ(done.status, c.status) << shown(c.arguments);
    EXPECT_EQ(done.out, c.out) << shown(c.arguments);
    EXPECT_EQ(done.err, c.err) << shown(c.arguments);
  }
}

// When nothing reads standard output, writing a probe's answer fails with EPIPE (32). That must
// end in status 1 and a system-error line, not a success.
TEST(ServerEntry, AProbeAnswerThatCannotBeWrittenIsAFailure) {
  testing::Install install;
  for (const char* option : {"--update-protocol", "--version"}) {
    Finished done = run_program(install.server, {option}, {.stdout_reader_gone = true});
    EXPECT_EQ(done.status, 1) << option;
    EXPECT_EQ(done.err, "Error: Os { code: 32, kind: BrokenPipe, message: \"Broken pipe\" }\n")
        << option;
  }
}

}  // namespace
}  // namespace qvl::server
