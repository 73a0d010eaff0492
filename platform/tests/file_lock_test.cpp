/*
 * Tests for try_lock_file, whose result carries an error or an optional lock that is empty when
 * another handle already holds the lock. A lock is held by one handle, so a second handle opened
 * in the same process finds it busy. It stays held until release() is called or the last owning
 * FileLock is destroyed. Moving a lock hands it to the new object. Failures other than being busy
 * come back as errors with their errno code.
 */
#include "file_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "temp_dir.h"

namespace qvl::sys {
namespace {

// Whether a fresh handle can take the lock at `file` now; fails the test on an error.
bool lock_is_free(const std::filesystem::path& file) {
  // The outer result reports errors and the inner optional tells whether the lock was taken; the
  // lock taken here is dropped on return, so probing leaves the file free again.
  auto attempt = try_lock_file(file);
  EXPECT_TRUE(attempt) << (attempt ? "" : describe(attempt.error()));
  return attempt && attempt->has_value();
}

TEST(FileLock, ASecondHandleInTheSameProcessIsBusyUntilRelease) {
  testing::TempDir dir;
  auto file = dir / "vault.lock";
  auto first = try_lock_file(file);
  ASSERT_TRUE(first && first->has_value());

  // A second handle in this same process is refused, so the lock belongs to the handle and not to
  // the process.
  EXPECT_FALSE(lock_is_free(file));
  (*first)->release();
  EXPECT_FALSE((*first)->held());
  EXPECT_TRUE(lock_is_free(file));
}

TEST(FileLock, DroppingAHandleReleasesItAndMovingKeepsIt) {
  testing::TempDir dir;
  auto file = dir / "vault.lock";
  {
    auto first = try_lock_file(file);
    ASSERT_TRUE(first && first->has_value());
    // The lock now lives in `moved`, and releasing the emptied source must not free it.
    FileLock moved = std::move(**first);
    (*first)->release();  // the moved-from handle holds nothing
    EXPECT_FALSE(lock_is_free(file));
  }
  // `moved` was destroyed at the end of the block, and its destructor gave the lock up.
  EXPECT_TRUE(lock_is_free(file));
}

TEST(FileLock, KeepsTheFileAndItsContent) {
  testing::TempDir dir;
  auto file = dir.write("vault.lock", "kept");
  {
    auto lock = try_lock_file(file);
    ASSERT_TRUE(lock && lock->has_value());
  }
  // Taking and dropping the lock must neither truncate nor rewrite a file that already exists.
  EXPECT_EQ(dir.read("vault.lock"), "kept");
}

TEST(FileLock, FailuresOtherThanBusyAreErrors) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "folder.lock");
  dir.write("target", "");
  std::filesystem::create_symlink(dir / "target", dir / "link.lock");
  ASSERT_EQ(::mkfifo((dir / "fifo.lock").c_str(), 0600), 0);
  struct Case {
    std::filesystem::path file;
    int code;
  };
  // The causes are a missing parent folder, a directory, a symbolic link that is not followed, and
  // a FIFO.
  for (const auto& [file, code] : {Case{dir / "missing/vault.lock", ENOENT},
                                   Case{dir / "folder.lock", EISDIR},
                                   Case{dir / "link.lock", ELOOP},
                                   // Opened without waiting for a writer, and refused.
                                   Case{dir / "fifo.lock", EINVAL}}) {
    auto attempt = try_lock_file(file);
    ASSERT_FALSE(attempt) << file;
    EXPECT_EQ(attempt.error().code, code) << file;
  }
}

TEST(FileLock, AForkedCopyOfTheDescriptorDoesNotOutliveRelease) {
  testing::TempDir dir;
  auto file = dir / "vault.lock";
  auto lock = try_lock_file(file);
  ASSERT_TRUE(lock && lock->has_value());

  // The child keeps a copy of the locked descriptor and blocks on this pipe until the parent
  // closes the write end at the end of the test.
  int to_child[2];
  ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Shares the locked open file with the parent; waits until told to end.
    char byte;
    ::close(to_child[1]);
    (void)::read(to_child[0], &byte, 1);
    ::_exit(0);
  }
  ::close(to_child[0]);

  (*lock)->release();
  // The child still holds its copy here, so release must drop the lock itself and not merely close
  // this process's descriptor.
  EXPECT_TRUE(lock_is_free(file));

  ::close(to_child[1]);
  int status = 0;
  // Closing the write end gave the child end-of-file, so it exits and is reaped here.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
}

}  // namespace
}  // namespace qvl::sys
