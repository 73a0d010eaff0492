// qvl-update: the update installer, one operation on one install folder per run.

#include <string>
#include <vector>

#include "ignore_sigpipe.h"
#include "update_entry.h"

int main(int argc, char** argv) {
  // A closed standard error must not kill a run half-way through its writes.
  qvl::sys::ignore_sigpipe();
  std::vector<std::string> arguments(argv, argv + argc);
  return qvl::update::update_main(arguments);
}
