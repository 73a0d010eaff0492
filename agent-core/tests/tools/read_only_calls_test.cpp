// Calls that change nothing, on file systems that take no writes: a full disk and a
// read-only mount. Each case runs in a forked child with a mount namespace of its own,
// so the small tmpfs it mounts is never seen by anything else and goes with the child.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "base/json_writer.h"
#include "plans/note_revision.h"
#include "temp_dir.h"
#include "tools/dispatch_tool.h"
#include "vault/access.h"
#include "vault/canonical_vault.h"
#include "vault/vault_lock.h"

namespace qvl::core {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSkip = "SKIP:";

// Runs `body` in a child in a private mount namespace; answers what it reported (empty
// for success, kSkip and a reason when the namespace or the mount is not available).
std::string in_private_mounts(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "pipe2 failed";
  pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    std::string report;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      report = std::string(kSkip) + " no mount namespace";
    } else {
      report = body();
    }
    [[maybe_unused]] auto written = ::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(got));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "the child ended abnormally: " + report;
  return report;
}

bool mount_tmpfs(const fs::path& at, const char* size) {
  return ::mount("tmpfs", at.c_str(), "tmpfs", 0, (std::string("size=") + size + ",mode=0700").c_str()) == 0;
}

bool remount_read_only(const fs::path& at) {
  return ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void fill_up(const fs::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  std::string block(65536, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  // Whatever is left is less than a block; take it byte by byte.
  while (::write(fd, "x", 1) > 0) {
  }
  ::close(fd);
}

std::string grant(const fs::path& config, const fs::path& vault) {
  Access wanted = default_access();
  wanted.enabled = true;
  wanted.vault_path = vault.native();
  wanted.write = true;
  auto saved = save_access(config, wanted);
  return saved ? "" : "grant: " + fault_to_string(saved.error());
}

// The calls an assistant makes to look around, as the tool server makes them on the
// local road: under the "session" lock, then through the tool engine.
std::string looks_around(const fs::path& config) {
  auto authorised = load_access(config);
  if (!authorised) return "load_access: " + fault_to_string(authorised.error());
  auto session = acquire_session_lock(config, authorised->vault_path);
  if (!session) return "session lock: " + fault_to_string(session.error());
  for (const auto& [name, args] : {std::pair<std::string, Json>{"get_status", Json::object()},
                                   {"list_notes", Json::object()},
                                   {"read_note", Json{{"path", "a.md"}}}}) {
    auto done = dispatch_tool_unchecked(config, name, args);
    if (!done) return name + ": " + fault_to_string(done.error());
  }
  return "";
}

std::string append(const fs::path& config, const fs::path& vault, const std::string& id) {
  auto revision = note_revision(vault, "a.md", "# A\n");
  auto done = dispatch_tool_unchecked(
      config, "append_note",
      Json{{"path", "a.md"}, {"content", "more"}, {"expectedRevision", revision}, {"operationId", id}});
  return done ? "ok" : done.error().code;
}

void expect_success(const std::string& report) {
  if (report.starts_with(kSkip)) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
}

TEST(ReadOnlyCalls, WorkOnAFullDisk) {
  testing::TempDir dir;
  fs::create_directories(dir / "disk");
  expect_success(in_private_mounts([&]() -> std::string {
    if (!mount_tmpfs(dir / "disk", "1m")) return std::string(kSkip) + " no tmpfs";
    fs::path config = dir / "disk" / "config";
    fs::path vault = dir / "disk" / "vault";
    dir.write("disk/vault/a.md", "# A\n");
    if (auto failed = grant(config, vault); !failed.empty()) return failed;
    if (auto failed = looks_around(config); !failed.empty()) return "before: " + failed;
    fill_up(dir / "disk" / "filler");
    if (auto failed = looks_around(config); !failed.empty()) return "full: " + failed;
    // A write is refused for want of room, and leaves nothing that the next look needs.
    if (append(config, vault, "op-full") == "ok") return "an append fitted on a full disk";
    return looks_around(config);
  }));
}

TEST(ReadOnlyCalls, WorkOnAReadOnlyFileSystem) {
  testing::TempDir dir;
  fs::create_directories(dir / "disk");
  expect_success(in_private_mounts([&]() -> std::string {
    if (!mount_tmpfs(dir / "disk", "4m")) return std::string(kSkip) + " no tmpfs";
    fs::path config = dir / "disk" / "config";
    fs::path vault = dir / "disk" / "vault";
    dir.write("disk/vault/a.md", "# A\n");
    if (auto failed = grant(config, vault); !failed.empty()) return failed;
    if (auto failed = looks_around(config); !failed.empty()) return "before: " + failed;
    // Configuration folder and vault both read-only (a home folder mounted so, say).
    if (!remount_read_only(dir / "disk")) return std::string(kSkip) + " no read-only remount";
    return looks_around(config);
  }));
}

TEST(ReadOnlyCalls, WorkOnAReadOnlyVaultAfterARefusedWrite) {
  testing::TempDir dir;
  fs::create_directories(dir / "vault");
  fs::path config = dir / "config";
  expect_success(in_private_mounts([&]() -> std::string {
    fs::path vault = dir / "vault";
    if (!mount_tmpfs(vault, "1m")) return std::string(kSkip) + " no tmpfs";
    dir.write("vault/a.md", "# A\n");
    if (auto failed = grant(config, vault); !failed.empty()) return failed;
    if (!remount_read_only(vault)) return std::string(kSkip) + " no read-only remount";
    if (auto answer = append(config, vault, "op-refused"); answer != kIoError) return "append answered " + answer;
    if (auto failed = looks_around(config); !failed.empty()) return "after the refusal: " + failed;
    // The refused write is over: its retry is refused the same way, not by a leftover.
    if (auto answer = append(config, vault, "op-again"); answer != kIoError) return "retry answered " + answer;
    return "";
  }));
}

}  // namespace
}  // namespace qvl::core
