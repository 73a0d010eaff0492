#include "self_executable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "canonical_path.h"

namespace qvl::sys {
namespace {

TEST(SelfExecutable, NamesTheRunningProgramAndItsFolder) {
  auto program = self_executable_path();
  ASSERT_TRUE(program) << describe(program.error());
  EXPECT_TRUE(program->is_absolute());

  // The same file the kernel runs, found again through the folder.
  auto folder = self_executable_folder();
  ASSERT_TRUE(folder) << describe(folder.error());
  struct stat named {}, running {};
  ASSERT_EQ(::stat((*folder / program->filename()).c_str(), &named), 0);
  ASSERT_EQ(::stat("/proc/self/exe", &running), 0);
  EXPECT_EQ(named.st_ino, running.st_ino);
  EXPECT_EQ(named.st_dev, running.st_dev);
}

}  // namespace
}  // namespace qvl::sys
