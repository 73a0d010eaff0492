#pragma once

namespace qvl::sys {

// Ends the process at once with `status`, once the standard streams are flushed, and
// without the clean-up of an ordinary exit. A program whose client went away mid-call
// still has request tasks running; the libraries' exit-time teardown (the crypto
// library's among them) would pull their state away under them and crash the process
// instead of ending it. Anything those tasks were writing is left to the recovery that
// every write already has for a process that ends at any moment.
[[noreturn]] void end_process(int status);

}  // namespace qvl::sys
