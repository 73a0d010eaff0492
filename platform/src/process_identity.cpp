#include "process_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <optional>
#include <string>

namespace qvl::sys {
namespace {

// Fields after the command name's closing ')': the state is field 3, the start time field 22.
constexpr std::size_t kStartTimeIndex = 22 - 3;

enum class Entry { Read, Missing };

// Reads the whole of a /proc file. ESRCH comes from a read of an entry whose process
// ended after the open; that is as good as missing.
SysResult<Entry> read_proc_file(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ESRCH) return Entry::Missing;
    return std::unexpected(OsError::last());
  }
  out.clear();
  char buffer[1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      if (code == ESRCH) return Entry::Missing;
      return std::unexpected(OsError::from_errno(code));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return Entry::Read;
}

std::unexpected<OsError> malformed() {
  return std::unexpected(OsError::own("unreadable process status in /proc"));
}

}  // namespace

SysResult<ProcessIdentity> parse_process_stat(std::string_view text) {
  auto close_paren = text.rfind(')');
  if (close_paren == std::string_view::npos) return malformed();
  std::string_view rest = text.substr(close_paren + 1);

  std::string_view state;
  std::string_view start_time;
  std::size_t index = 0;
  std::size_t at = 0;
  while (at < rest.size() && index <= kStartTimeIndex) {
    while (at < rest.size() && (rest[at] == ' ' || rest[at] == '\n')) ++at;
    std::size_t end = at;
    while (end < rest.size() && rest[end] != ' ' && rest[end] != '\n') ++end;
    if (end == at) break;
    std::string_view field = rest.substr(at, end - at);
    if (index == 0) state = field;
    if (index == kStartTimeIndex) start_time = field;
    ++index;
    at = end;
  }
  if (state.size() != 1 || start_time.empty()) return malformed();

  std::uint64_t started = 0;
  auto [end, ec] = std::from_chars(start_time.data(), start_time.data() + start_time.size(), started);
  if (ec != std::errc() || end != start_time.data() + start_time.size()) return malformed();

  // 'x' is how kernels before 3.14 wrote a dead task.
  bool ended = state[0] == 'Z' || state[0] == 'X' || state[0] == 'x';
  return ProcessIdentity{!ended, started};
}

namespace {

// The thread-group id in /proc/<pid>/status: the process that `pid` belongs to. A
// thread's id has an entry of its own (hidden from listings, readable by name) that
// would otherwise pass for a running process.
SysResult<std::optional<std::uint64_t>> thread_group_of(std::uint32_t pid) {
  std::string text;
  auto entry = read_proc_file("/proc/" + std::to_string(pid) + "/status", text);
  if (!entry) return std::unexpected(entry.error());
  if (*entry == Entry::Missing) return std::optional<std::uint64_t>{};
  auto at = text.find("\nTgid:");
  if (at == std::string::npos) return malformed();
  at += 6;
  while (at < text.size() && (text[at] == '\t' || text[at] == ' ')) ++at;
  std::uint64_t group = 0;
  auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), group);
  if (ec != std::errc() || end == text.data() + at) return malformed();
  return std::optional<std::uint64_t>{group};
}

}  // namespace

SysResult<ProcessIdentity> process_identity(std::uint32_t pid) {
  // 0 names no process (kill(0) would mean the caller's group); ids above INT32_MAX do
  // not fit a pid_t and cannot name one either.
  if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return ProcessIdentity{};
  }
  std::string text;
  auto entry = read_proc_file("/proc/" + std::to_string(pid) + "/stat", text);
  if (!entry) return std::unexpected(entry.error());
  if (*entry == Entry::Missing) {
    // Without a readable /proc every process would look ended; that must not pass for
    // "no installer is running".
    std::string self;
    auto own = read_proc_file("/proc/self/stat", self);
    if (!own) return std::unexpected(own.error());
    if (*own == Entry::Missing) return std::unexpected(OsError::from_errno(ENOENT));
    return ProcessIdentity{};
  }
  auto identity = parse_process_stat(text);
  if (!identity || !identity->running) return identity;
  auto group = thread_group_of(pid);
  if (!group) return std::unexpected(group.error());
  if (!*group || **group != pid) return ProcessIdentity{};
  return identity;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace qvl::sys
