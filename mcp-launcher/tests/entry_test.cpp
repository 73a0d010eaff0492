// The real qvl-mcp, copied into fixture install folders and run as a child process.

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "check_install.h"
#include "launcher_test_support.h"

namespace qvl::launcher {
namespace {

namespace fs = std::filesystem;
using testing::Finished;
using testing::run_program;

const std::string kBanner = "qvl-mcp-launcher 0.1.0 x86_64\n";

std::string error_line(std::string_view text) { return "Error: \"" + std::string(text) + "\"\n"; }

TEST(LauncherEntry, AnswersEachOptionOfTheCommandLine) {
  auto install = testing::with_built_launcher();
  install->bundle.version = "2.0.17";  // not the launcher's own 0.1.0
  fs::rename(install->path() / "mcp/1.4.3", install->path() / "mcp/2.0.17");
  install->write_records();
  const fs::path launcher = install->path() / "qvl-mcp";

  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
  };
  const std::string missing = error_line("需要 --config-dir；请从 App 设置复制配置");
  // The service starts and connects first: the fixture's tool server is no program.
  const std::string service = error_line("MCP_UNAVAILABLE: Permission denied (os error 13)");
  std::vector<Case> cases{
      {{"--launcher-version"}, 0, kBanner, ""},
      {{"--config-dir", "/c", "--version", "--update-protocol", "--launcher-version"}, 0, kBanner,
       ""},
      {{"--update-protocol"}, 0, "2\n", ""},
      {{"--version", "--update-protocol"}, 0, "2\n", ""},
      {{"--config-dir", "/c", "--update-protocol"}, 0, "2\n", ""},
      {{"--version"}, 0, "qvl-mcp 2.0.17\n", ""},
      {{"--config-dir", "--version"}, 0, "qvl-mcp 2.0.17\n", ""},
      {{}, 1, "", missing},
      {{"--config-dir"}, 1, "", missing},
      {{"--config-dir=/c"}, 1, "", missing},
      {{"/c", "--config-dir"}, 1, "", missing},
      {{"--Version", "--config"}, 1, "", missing},
      {{"--config-dir", "/c\xff"}, 1, "", error_line("--config-dir 的值不是有效的 UTF-8 文本")},
      // A value reaches the service; unknown options are passed over.
      {{"--no-such-option", "--config-dir", "/c"}, 1, "", service},
      {{"--config-dir", ""}, 1, "", service},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += "[" + a + "]";
    Finished done = run_program(launcher, c.arguments);
    EXPECT_EQ(done.status, c.status) << shown;
    EXPECT_EQ(done.out, c.out) << shown;
    EXPECT_EQ(done.err, c.err) << shown;
  }
}

TEST(LauncherEntry, ReportsAFailedInstallCheckOnStandardErrorOnly) {
  auto install = testing::with_built_launcher();
  install->dir.write("quorvel", "another build");
  Finished done = run_program(install->path() / "qvl-mcp", {"--version"});
  EXPECT_EQ(done.status, 1);
  EXPECT_EQ(done.out, "");
  EXPECT_EQ(done.err, error_line(kProgramsMismatch));

  // The probes still answer: they never look at the install.
  EXPECT_EQ(run_program(install->path() / "qvl-mcp", {"--launcher-version"}).out, kBanner);
}

TEST(LauncherEntry, FindsItsInstallThroughItsOwnFile) {
  auto install = testing::with_built_launcher();
  qvl::testing::TempDir elsewhere;

  // A link elsewhere runs the install the file belongs to, not the link's folder.
  fs::create_symlink(install->path() / "qvl-mcp", elsewhere / "qvl-mcp");
  EXPECT_EQ(run_program(elsewhere / "qvl-mcp", {"--version"}).out, "qvl-mcp 1.4.3\n");

  // Whatever the running copy is called, "qvl-mcp" in its folder is the launcher that
  // is hashed.
  fs::copy_file(install->path() / "qvl-mcp", install->path() / "qvl-mcp-renamed");
  EXPECT_EQ(run_program(install->path() / "qvl-mcp-renamed", {"--version"}).out,
            "qvl-mcp 1.4.3\n");
  install->dir.write("qvl-mcp", "not the launcher");
  Finished done = run_program(install->path() / "qvl-mcp-renamed", {"--version"});
  EXPECT_EQ(done.status, 1);
  EXPECT_EQ(done.err, error_line(kProgramsMismatch));
}

TEST(LauncherEntry, AnAnswerThatCannotBeWrittenIsAFailure) {
  auto install = testing::with_built_launcher();
  // The reader is gone: the write fails with EPIPE instead of killing the launcher.
  for (const char* option : {"--launcher-version", "--update-protocol", "--version"}) {
    Finished done = run_program(install->path() / "qvl-mcp", {option}, true);
    EXPECT_EQ(done.status, 1) << option;
    EXPECT_EQ(done.err, "Error: Os { code: 32, kind: BrokenPipe, message: \"Broken pipe\" }\n") << option;
  }
}

// Watches the install folder and its "mcp" folder for any file opened in them.
class OpenWatch {
 public:
  explicit OpenWatch(const fs::path& install) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("inotify_init1");
    for (const fs::path& folder : {install, install / "mcp", install / "mcp/1.4.3"}) {
      if (::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS) < 0) {
        throw std::runtime_error("inotify_add_watch " + folder.string());
      }
    }
  }
  ~OpenWatch() { ::close(fd_); }

  // The names of the files opened or read since the last call; starting the launcher
  // opens "qvl-mcp" itself, which is left out.
  std::vector<std::string> touched() {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (char* at = buffer; at < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        std::string name = event->len ? event->name : "";
        if (name != "qvl-mcp" && !name.empty()) names.push_back(name);
        at += sizeof(inotify_event) + event->len;
      }
    }
    return names;
  }

 private:
  int fd_ = -1;
};

TEST(LauncherEntry, ProbesNeverTouchTheInstallOrTheLease) {
  auto install = testing::with_built_launcher();
  // A lease file, so a probe that read it would show up.
  install->dir.write(".qvl-update.json", R"({"owner":1,"started":1})");
  OpenWatch watch(install->path());
  const fs::path launcher = install->path() / "qvl-mcp";

  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--launcher-version", "--version", "--config-dir", "/c"},
        std::vector<std::string>{"--update-protocol", "--version", "--config-dir", "/c"}}) {
    Finished done = run_program(launcher, arguments);
    EXPECT_EQ(done.status, 0) << arguments[0];
    EXPECT_EQ(watch.touched(), std::vector<std::string>{}) << arguments[0];
  }

  // The watch does see what the install check reads.
  ASSERT_EQ(run_program(launcher, {"--version"}).status, 0);
  auto touched = watch.touched();
  for (const char* name : {"current.json", ".qvl-pair.json", "quorvel", "qvl-mcp-server"}) {
    EXPECT_NE(std::find(touched.begin(), touched.end(), name), touched.end()) << name;
  }
}

}  // namespace
}  // namespace qvl::launcher
