#include "end_process.h"

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace qvl::sys {

void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
  // The checked build still looks for leaks, which an ordinary exit would have done.
  __lsan_do_leak_check();
#endif
  std::_Exit(status);
}

}  // namespace qvl::sys
