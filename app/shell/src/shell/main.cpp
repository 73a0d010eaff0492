// quorvel: the desktop program.

#include "shell/app_main.h"
#include "executable_use_lock.h"
#include "ignore_sigpipe.h"

int main(int argc, char** argv) {
  // Held from the first line to the last: the update installer must see the program in
  // use and never replace it under a running process.
  auto in_use = qvl::sys::hold_executable_use_lock();
  qvl::sys::ignore_sigpipe();
  return qvl::shell::app_main(argc, argv);
}
