// The command line through the real qvl-update: exit status, the exact line on standard
// error, and nothing on standard output, whatever happens.

#include <unistd.h>

#include "update_options.h"
#include "updater_test_support.h"

namespace qvl::update::testing {
namespace {

// Input is checked in a fixed order. "--install-dir" is required first and "--owner" second, each
// before the operation name is matched. The empty run therefore reports the missing install
// folder, not an unknown operation. Each operation then asks for its own options in turn.
TEST(CommandLine, AnswersEveryRunWithItsStatusAndOneLine) {
  TempDir dir;
  const std::string install = (dir / "install").string();
  // The test process's own id is a live owner. A "cancel" with no lease file is then a success.
  const std::string self = std::to_string(::getpid());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // These runs also show that an owner value is parsed only as ASCII digits, so a full-width digit
  // fails. Values run up to 4294967295, and unknown options are ignored. In ["cancel",
  // "--install-dir", "--owner", "--owner", "+42"], the install folder is "--owner" and the owner
  // value is "--owner", so the run fails as a bad digit.
  for (const auto& c : std::vector<Case>{
           {{}, 20, "缺少 --install-dir\n"},
           {{"cancel", "--owner", self}, 20, "缺少 --install-dir\n"},
           {{"cancel", "--install-dir", install}, 20, "缺少 --owner\n"},
           {{"cancel", "--install-dir", install, "--owner"}, 20, "缺少 --owner\n"},
           {{"--install-dir", install, "--owner", self}, 20, "未知更新操作\n"},
           {{"Cancel", "--install-dir", install, "--owner", self}, 20, "未知更新操作\n"},
           {{"cancel", "--install-dir", install, "--owner", ""}, 20, "cannot parse integer from empty string\n"},
           {{"cancel", "--install-dir", install, "--owner", "-1"}, 20, "invalid digit found in string\n"},
           {{"cancel", "--install-dir", install, "--owner", "+"}, 20, "invalid digit found in string\n"},
           {{"cancel", "--install-dir", install, "--owner", "4x"}, 20, "invalid digit found in string\n"},
           {{"cancel", "--install-dir", install, "--owner", "4294967296"}, 20, "number too large to fit in target type\n"},
           {{"uninstall-payloads", "--install-dir", install, "--owner", "１"}, 20, "invalid digit found in string\n"},
           // Each operation's own options, in their order, before anything is examined.
           {{"install-payload", "--install-dir", install, "--owner", self, "--launcher", "l", "--version", "1.0.0"}, 20, "缺少 --mcp\n"},
           {{"install-payload", "--install-dir", install, "--owner", self, "--mcp", "m"}, 20, "缺少 --launcher\n"},
           {{"install-payload", "--install-dir", install, "--owner", self, "--mcp", "m", "--launcher", "l"}, 20, "缺少 --version\n"},
           {{"stage", "--install-dir", install, "--owner", self, "--mcp", "m", "--version", "1.0.0"}, 20, "缺少 --app\n"},
           {{"stage", "--install-dir", install, "--owner", self, "--app", "a", "--launcher", "l"}, 20, "缺少 --mcp\n"},
           {{"stage", "--install-dir", install, "--owner", self, "--app", "a", "--mcp", "m", "--launcher", "l"}, 20, "缺少 --version\n"},
           {{"verify", "--install-dir", install, "--owner", self, "--app", "a", "--mcp", "m", "--launcher", "l"}, 20, "缺少 --version\n"},
           {{"verify", "--install-dir", install, "--owner", self, "--mcp", "m"}, 20, "缺少 --app\n"},
           // The value after an option is taken as it stands, even when it looks like one.
           {{"cancel", "--install-dir", "--owner", "--owner", "+42"}, 20, "invalid digit found in string\n"},
           {{"cancel", "--install-dir", install, "--owner", "+42", "--frobnicate", "x"}, 0, ""},
           {{"cancel", "--owner", "4294967295", "--install-dir", install}, 0, ""}}) {
    auto run = run_update(c.args);
    std::string shown;
    // Each argument is shown in brackets so that an empty one is visible in a failure message.
    for (const auto& a : c.args) shown += "[" + a + "] ";
    EXPECT_EQ(run.status, c.status) << shown;
    EXPECT_EQ(run.err, c.err) << shown;
    // Standard output stays empty whether the run succeeds or fails.
    EXPECT_EQ(run.out, "") << shown;
  }
}

// Only "first" holds a lease, and it belongs to owner 1. The refusal proves "first" was used,
// since with "second" there would be no lease and the cancel would succeed.
TEST(CommandLine, TheFirstOfARepeatedOptionCounts) {
  TempDir dir;
  dir.write("first/.qvl-update.json", lease_text(1, 1));
  auto run = run_update({"cancel", "--install-dir", (dir / "first").string(), "--install-dir",
                         (dir / "second").string(), "--owner", "2"});
  EXPECT_EQ(run.status, 20);
  EXPECT_EQ(run.err, "不能撤销其他安装器的更新\n");
}

TEST(WaitLimit, ReadsWholeSecondsUpToTheLargestAndFallsBackTo180) {
  for (auto [value, seconds] : std::vector<std::pair<std::string, std::uint64_t>>{
           {"0", 0}, {"+7", 7}, {"18446744073709551615", 18446744073709551615u},
           {"18446744073709551616", 180}, {"1.5", 180}, {"", 180}, {"soon", 180}}) {
    EXPECT_EQ(wait_limit_seconds({"qvl-update", "prepare", "--timeout", value}), seconds) << value;
  }
  EXPECT_EQ(wait_limit_seconds({"qvl-update", "prepare"}), 180u);
  // A "--timeout" given as the last argument has no value and counts as absent.
  EXPECT_EQ(wait_limit_seconds({"qvl-update", "prepare", "--timeout"}), 180u);
}

}  // namespace
}  // namespace qvl::update::testing
