#include "file_in_use.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "as_unprivileged_user.h"
#include "temp_dir.h"

namespace qvl::sys {
namespace {

TEST(ProbeFileUse, OnlyALockOrABusyProgramMakesAFileInUse) {
  testing::TempDir dir;
  auto program = dir.write("program", "bytes");
  dir.write("plain", "x");
  for (auto [name, use] : std::vector<std::pair<std::string, FileUse>>{
           {"program", FileUse::Free}, {"missing", FileUse::Free}, {"plain/below", FileUse::Free}}) {
    auto r = probe_file_use(dir / name);
    ASSERT_TRUE(r) << name << ": " << describe(r.error());
    EXPECT_EQ(*r, use) << name;
  }

  // The shared lock a running program holds on its own file.
  int holder = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_SH), 0);
  EXPECT_EQ(probe_file_use(program).value(), FileUse::InUse);
  EXPECT_EQ(probe_file_use(program).value(), FileUse::InUse) << "the probe leaves no lock behind";
  ::close(holder);
  EXPECT_EQ(probe_file_use(program).value(), FileUse::Free);
  // Nor does it keep the file: another program can take its shared lock at once.
  holder = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(::flock(holder, LOCK_SH | LOCK_NB), 0);
  ::close(holder);
}

TEST(ProbeFileUse, AFileThatCannotBeOpenedIsAnErrorNotFree) {
  testing::TempDir dir;
  dir.write("folder/file", "x");
  std::filesystem::create_symlink("loop", dir / "loop");
  auto r = probe_file_use(dir / "folder");  // EISDIR
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, EISDIR);
  auto looped = probe_file_use(dir / "loop");
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().code, ELOOP);
  // Root opens any file: the probe runs as a user the bits bind.
  ::chmod((dir / "folder/file").c_str(), 0444);
  EXPECT_TRUE(qvl::testing::as_unprivileged_user(dir.path(), [&] {
    auto denied = probe_file_use(dir / "folder/file");
    return !denied && denied.error().code == EACCES;
  }));
}

}  // namespace
}  // namespace qvl::sys
