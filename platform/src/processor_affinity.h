#pragma once

namespace qvl::sys {

// Keeps the calling thread, and every thread it starts from then on, on the one
// processor it runs on now. For a relay whose threads only hand messages to each other:
// a hand-off between threads on one processor wakes no other processor, and on a virtual
// machine waking an idle one costs more than the whole hand-off. Call it before any other
// thread is started; a failure leaves the threads free, as before.
//
// Children started afterwards (ChildProcess, run_captured) get back the processors this
// process was allowed before, through ChildProcessorsRestored.
void keep_threads_on_current_processor();

// While alive, the calling thread may run on the processors allowed before
// keep_threads_on_current_processor, so a child spawned meanwhile inherits those rather
// than the one processor; nothing when the threads were never kept together.
class ChildProcessorsRestored {
 public:
  ChildProcessorsRestored();
  ~ChildProcessorsRestored();
  ChildProcessorsRestored(const ChildProcessorsRestored&) = delete;
  ChildProcessorsRestored& operator=(const ChildProcessorsRestored&) = delete;

 private:
  bool restored_ = false;
};

}  // namespace qvl::sys
