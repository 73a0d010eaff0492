// qvl-bind-probe CONFIG_DIR VAULT: binds VAULT as the desktop program would, writes
// "bound" or the fault's text and a line break, and keeps the binding until its
// standard input ends.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "agent/agent_state.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto state = qvl::app::new_agent_state(argv[1]);
  auto bound = qvl::app::bind_agent_vault(*state, argv[2]);
  std::cout << (bound ? std::string("bound") : qvl::core::fault_to_string(bound.error())) << std::endl;
  char byte;
  while (::read(0, &byte, 1) > 0) {
  }
  return bound ? 0 : 1;
}
