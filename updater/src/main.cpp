// qvl-update: the update installer, one operation on one install folder per run.

#include <csignal>
#include <string>
#include <vector>

#include "update_entry.h"

int main(int argc, char** argv) {
  // A closed standard error must not kill a run half-way through its writes.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> arguments(argv, argv + argc);
  return qvl::update::update_main(arguments);
}
