// qvl-mcp: the launcher an AI client starts as its MCP server.

#include <string>
#include <vector>

#include "ignore_sigpipe.h"
#include "launcher_entry.h"

int main(int argc, char** argv) {
  // A client that goes away must show up as a write error, not kill the launcher.
  qvl::sys::ignore_sigpipe();
  std::vector<std::string> arguments(argv, argv + argc);
  return qvl::launcher::run_launcher_entry(arguments);
}
