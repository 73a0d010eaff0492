#include "executable_use_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>

#include "waiting_child.h"

namespace qvl::sys {
namespace {

// Whether an installer's probe could take its exclusive lock on this program's file now.
// (Opening the running program's file for writing fails with ETXTBSY on its own, so the
// lock is tried on a read-only descriptor here.)
bool probe_would_lock() {
  int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return locked;
}

TEST(ExecutableUseLock, HoldsTheOwnFileUntilDroppedAndNotThroughAChild) {
  EXPECT_TRUE(probe_would_lock());
  std::optional<ExecutableUseLock> lock;
  {
    auto held = hold_executable_use_lock();
    ASSERT_TRUE(held) << describe(held.error());
    lock.emplace(std::move(*held));
  }
  EXPECT_FALSE(probe_would_lock());
  // A program started while the lock is held must not keep it past its parent's release.
  testing::WaitingChild child;
  lock.reset();
  EXPECT_TRUE(probe_would_lock());
}

}  // namespace
}  // namespace qvl::sys
