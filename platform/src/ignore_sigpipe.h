#pragma once

namespace qvl::sys {

// Makes a write to a pipe or socket whose reader is gone fail with EPIPE instead of
// ending the process with SIGPIPE. Console programs call it first thing: a client that
// goes away must show up as a write error that ends the service, not as a signal that
// kills it. Children started by ChildProcess get the default action back.
void ignore_sigpipe();

}  // namespace qvl::sys
