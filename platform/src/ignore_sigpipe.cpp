/*
 * Sets the whole process's SIGPIPE action to ignored via std::signal.
 */
#include "ignore_sigpipe.h"

#include <csignal>

namespace qvl::sys {

void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace qvl::sys
