// qvl-mcp-server: the tool server the launcher starts for an AI client.

#include <string>
#include <vector>

#include "executable_use_lock.h"
#include "ignore_sigpipe.h"
#include "large_allocations.h"
#include "request_handler.h"
#include "server_entry.h"

int main(int argc, char** argv) {
  // Held until the process ends: the update installer sees by it that this program's
  // file is in use. Without /proc it cannot be taken; the program serves all the same.
  auto in_use = qvl::sys::hold_executable_use_lock();
  // A client that goes away must show up as a write error that ends the service, not as
  // a signal that kills the server.
  qvl::sys::ignore_sigpipe();
  qvl::sys::keep_large_allocations();
  std::vector<std::string> arguments(argv, argv + argc);
  return qvl::server::server_main(arguments, qvl::server::handle_request);
}
