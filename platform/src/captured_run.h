#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "os_error.h"

namespace qvl::sys {

// How a child run to its end (or to its time limit) went.
struct CapturedRun {
  bool timed_out = false;     // still running at the limit: it was killed and reaped
  bool exited = false;        // ended by exit(), not by a signal
  int status = -1;            // its exit status when `exited`
  std::string out;            // its standard output, at most the limit given
  bool out_truncated = false; // it wrote more than that; the rest was read and dropped
  std::string err;            // its standard error, at most the error limit given
  bool err_truncated = false;
};

// Runs `program` (the path as given, no PATH search, no shell) with `arguments` as its
// argv after the program name, standard input empty (/dev/null), standard output
// captured and standard error read, its first `err_limit` bytes kept (none by default).
// Both pipes are drained while the child runs, so a child that writes more than a pipe
// holds never stalls the run. A child still running `limit` after its start (or holding
// its pipes open that long) is killed with SIGKILL; it is ours and not reaped yet, so the
// signal cannot reach a reused pid. Every child is reaped before the call returns. The
// child starts with the default action for SIGPIPE and an empty signal mask, whatever
// this process set for itself.
//
// A program that cannot be started (missing, not executable, not a program) is an error
// with the system's code; so is a failure of the pipes or of poll.
SysResult<CapturedRun> run_captured(const std::filesystem::path& program,
                                    const std::vector<std::string>& arguments,
                                    std::chrono::milliseconds limit, std::size_t out_limit,
                                    std::size_t err_limit = 0);

}  // namespace qvl::sys
