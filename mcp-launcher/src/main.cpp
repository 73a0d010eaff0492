// qvl-mcp: the launcher an AI client starts as its MCP server.

#include <string>
#include <vector>

#include "executable_use_lock.h"
#include "ignore_sigpipe.h"
#include "launcher_entry.h"
#include "processor_affinity.h"

int main(int argc, char** argv) {
  // Held until the process ends: the update installer sees by it that this program's
  // file is in use. Without /proc it cannot be taken; the program serves all the same.
  auto in_use = qvl::sys::hold_executable_use_lock();
  // A client that goes away must show up as a write error, not kill the launcher.
  qvl::sys::ignore_sigpipe();
  // Every call crosses the launcher's threads twice (the request's reader and the tool
  // server's answer's reader hand it on); kept on one processor, those hand-offs stop
  // waking idle ones, which took a third of the launcher's time per call. Before any
  // thread starts, so all of them stay together; the tool server runs free.
  qvl::sys::keep_threads_on_current_processor();
  std::vector<std::string> arguments(argv, argv + argc);
  return qvl::launcher::run_launcher_entry(arguments);
}
