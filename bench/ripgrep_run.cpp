/*
 * Runs a command without a shell, found on the search path, and counts the newline bytes in
 * everything it writes to its output pipe. It then waits for the child and returns the count only
 * for exit codes 0 or 1 with no signal.
 */
#include "ripgrep_run.h"

#include <algorithm>
#include <cerrno>

#include "child_process.h"
#include "descriptor_io.h"

namespace qvl::bench {

std::optional<long> run_rg(const std::vector<std::string>& args) {
  auto started = sys::ChildProcess::spawn(args.front(), {args.begin() + 1, args.end()}, {.search_path = true});
  if (!started) return std::nullopt;
  // Closes the pipe end that feeds the child, so the child never waits on input from this process.
  started->to_child.reset();
  long lines = 0;
  char buffer[65536];
  for (;;) {
    auto got = sys::read_some(started->from_child.get(), buffer, sizeof buffer);
    if (!got) {
      // An interrupted read is retried. Any other read error ends the counting early, and the exit
      // status still decides the result.
      if (got.error().code == EINTR) continue;
      break;
    }
    if (*got == 0) break;
    lines += std::count(buffer, buffer + *got, '\n');
  }
  started->from_child.reset();
  // ripgrep ends with 1 when it finds nothing.
  sys::ExitStatus status = started->child->wait();
  if (status.signal != 0 || status.code > 1 || status.code < 0) return std::nullopt;
  return lines;
}

}  // namespace qvl::bench
