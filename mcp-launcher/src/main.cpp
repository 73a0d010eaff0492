// qvl-mcp: the launcher an AI client starts as its MCP server.

#include <string>
#include <vector>

#include "executable_use_lock.h"
#include "ignore_sigpipe.h"
#include "launcher_entry.h"

int main(int argc, char** argv) {
  // Held until the process ends: the update installer sees by it that this program's
  // file is in use. Without /proc it cannot be taken; the program serves all the same.
  auto in_use = qvl::sys::hold_executable_use_lock();
  // A client that goes away must show up as a write error, not kill the launcher.
  qvl::sys::ignore_sigpipe();
  std::vector<std::string> arguments(argv, argv + argc);
  return qvl::launcher::run_launcher_entry(arguments);
}
