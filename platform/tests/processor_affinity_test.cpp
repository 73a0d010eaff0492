/*
 * Tests keep_threads_on_current_processor, skipped when this process may run on fewer than two
 * processors. After the call, this thread and any thread started later may use only one processor.
 * Children started through ChildProcess::spawn and run_captured still get the full set the process
 * had before. Each child counts its processors itself with nproc.
 */
#include "processor_affinity.h"

#include <sched.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "captured_run.h"
#include "child_process.h"
#include "regular_file.h"

namespace qvl::sys {
namespace {

// Counts the processors in the calling thread's affinity mask (pid 0 means the caller); -1 when
// the mask cannot be read.
int allowed_processors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  return CPU_COUNT(&set);
}

// How many processors a child may run on, as it counts them itself (nproc asks
// sched_getaffinity).
int child_processors_by_child_process() {
  // The child's input is closed before its output is read to the end, and the count is parsed from
  // that output.
  auto started = ChildProcess::spawn("/bin/sh", {"-c", "nproc"});
  if (!started) return -1;
  started->to_child.reset();
  std::string out;
  if (!read_to_end(started->from_child.get(), 0, out)) return -1;
  started->child->wait();
  return std::stoi(out);
}

int child_processors_by_captured_run() {
  auto run = run_captured("/bin/sh", {"-c", "nproc"}, std::chrono::seconds(10), 64);
  if (!run || !run->exited) return -1;
  return std::stoi(run->out);
}

TEST(ProcessorAffinity, KeepsThisProcessOnOneProcessorAndItsChildrenOnAllItHad) {
  const int before = allowed_processors();
  if (before < 2) GTEST_SKIP() << "one processor allowed: nothing to tell apart";

  keep_threads_on_current_processor();
  EXPECT_EQ(allowed_processors(), 1);
  int in_new_thread = 0;
  std::thread([&] { in_new_thread = allowed_processors(); }).join();
  EXPECT_EQ(in_new_thread, 1) << "a thread started afterwards stays with the others";

  // Both ways of starting a child must hand it the earlier full mask, and not the single processor
  // this thread is now kept on.
  EXPECT_EQ(child_processors_by_child_process(), before);
  EXPECT_EQ(child_processors_by_captured_run(), before);
  EXPECT_EQ(allowed_processors(), 1) << "the spawning thread is kept again afterwards";
}

}  // namespace
}  // namespace qvl::sys
