/*
 * Pins the calling thread, and so every thread it later starts, to the processor it runs on,
 * saving the mask it had before. The release store of kept publishes both saved masks to any
 * thread that sees it set through an acquire load. ChildProcessorsRestored widens the thread to
 * the saved mask for its lifetime and narrows it back to kept_on afterwards.
 */
#include "processor_affinity.h"

#include <sched.h>

#include <atomic>

namespace qvl::sys {
namespace {

// Written once, before kept_ is set; read only after kept_ is seen set.
cpu_set_t allowed_before;
cpu_set_t kept_on;
std::atomic<bool> kept{false};

}  // namespace

void keep_threads_on_current_processor() {
  // Once kept is set, a second call returns here, so allowed_before never gets overwritten by the
  // one-processor mask.
  if (kept.load(std::memory_order_acquire)) return;
  if (::sched_getaffinity(0, sizeof allowed_before, &allowed_before) != 0) return;
  const int current = ::sched_getcpu();
  // Only a processor that the saved mask allows is kept.
  if (current < 0 || current >= CPU_SETSIZE || !CPU_ISSET(current, &allowed_before)) return;
  CPU_ZERO(&kept_on);
  CPU_SET(current, &kept_on);
  if (::sched_setaffinity(0, sizeof kept_on, &kept_on) != 0) return;
  kept.store(true, std::memory_order_release);
}

ChildProcessorsRestored::ChildProcessorsRestored() {
  if (!kept.load(std::memory_order_acquire)) return;
  restored_ = ::sched_setaffinity(0, sizeof allowed_before, &allowed_before) == 0;
}

ChildProcessorsRestored::~ChildProcessorsRestored() {
  if (restored_) (void)::sched_setaffinity(0, sizeof kept_on, &kept_on);
}

}  // namespace qvl::sys
