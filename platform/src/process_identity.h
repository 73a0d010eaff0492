#pragma once

#include <cstdint>
#include <string_view>

#include "os_error.h"

namespace qvl::sys {

// Which process a process id names right now. A process id alone is reused by the
// system; the pair (id, start time) names one process for the life of the machine, which
// is what the update lease relies on to tell its installer from a newcomer with the same id.
struct ProcessIdentity {
  bool running = false;
  // Start time in clock ticks since boot, as the kernel reports it (field 22 of
  // /proc/<pid>/stat). Only meaningful when `running`; never converted to wall-clock
  // time, which would make two reads of the same process differ.
  std::uint64_t started = 0;

  bool operator==(const ProcessIdentity&) const = default;
};

// Inspects `pid` through /proc/<pid>/stat. A process that has no entry (never existed,
// ended and reaped) or that is a zombie or dead (state Z or X) is not running. A process
// that cannot be inspected (EACCES, a /proc that cannot be read at all, an entry that does
// not parse) is an error, never "not running": callers guard updates with the answer.
// Never sends a signal.
SysResult<ProcessIdentity> process_identity(std::uint32_t pid);

// Reads the text of one /proc/<pid>/stat entry. The command name (field 2) is chosen by
// the program and may hold blanks and parentheses, so the fields are counted from after
// the last ')'.
SysResult<ProcessIdentity> parse_process_stat(std::string_view text);

// The id of the calling process.
std::uint32_t current_process_id();

}  // namespace qvl::sys
