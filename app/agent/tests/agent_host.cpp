// qvl-agent-host CONFIG_DIR VAULT: the desktop program's agent side without a window:
// binds VAULT (holding its session lock), serves the agent socket of CONFIG_DIR, writes
// "serving" and a line break, and ends when its standard input ends.
#include <unistd.h>

#include <iostream>

#include "agent_socket_server.h"
#include "agent_state.h"
#include "ignore_sigpipe.h"

int main(int argc, char** argv) {
  // A client that leaves must show up as a failed send, not end the host.
  qvl::sys::ignore_sigpipe();
  if (argc != 3) return 2;
  auto state = qvl::app::new_agent_state(argv[1]);
  auto bound = qvl::app::bind_agent_vault(*state, argv[2]);
  if (!bound) {
    std::cerr << qvl::core::fault_to_string(bound.error()) << std::endl;
    return 1;
  }
  auto server = qvl::app::run_agent_socket_server(state);
  if (!server) return 1;
  std::cout << "serving" << std::endl;
  char byte;
  while (::read(0, &byte, 1) > 0) {
  }
  return 0;
}
