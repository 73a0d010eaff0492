#include "executable_use_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace qvl::sys {
namespace {

// What the update installer's in-use probe sees: whether LOCK_EX|LOCK_NB on the program
// file would be granted.
bool probe_free() {
  int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  EXPECT_TRUE(free || errno == EWOULDBLOCK);
  ::close(fd);
  return free;
}

TEST(ExecutableUseLock, MarksTheProgramInUseUntilReleased) {
  ASSERT_TRUE(probe_free());
  {
    auto held = hold_executable_use_lock();
    ASSERT_TRUE(held) << describe(held.error());
    EXPECT_FALSE(probe_free());
    auto second = hold_executable_use_lock();
    EXPECT_TRUE(second) << "shared: two holders at once";
  }
  EXPECT_TRUE(probe_free());
}

}  // namespace
}  // namespace qvl::sys
