// quorvel: the desktop program.

#include <csignal>

#include "app_main.h"
#include "executable_use_lock.h"

int main(int argc, char** argv) {
  // Held from the first line to the last: the update installer must see the program in
  // use and never replace it under a running process.
  auto in_use = qvl::sys::hold_executable_use_lock();
  std::signal(SIGPIPE, SIG_IGN);
  return qvl::shell::app_main(argc, argv);
}
