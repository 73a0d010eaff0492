// qvl-mcp-server: the tool server the launcher starts for an AI client.

#include <string>
#include <vector>

#include "ignore_sigpipe.h"
#include "request_handler.h"
#include "server_entry.h"

int main(int argc, char** argv) {
  // A client that goes away must show up as a write error that ends the service, not as
  // a signal that kills the server.
  qvl::sys::ignore_sigpipe();
  std::vector<std::string> arguments(argv, argv + argc);
  return qvl::server::server_main(arguments, qvl::server::handle_request);
}
