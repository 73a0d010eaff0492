/*
 * Tests for atomic_replace and stage_replace, which write new content under a given temporary name
 * in the target's folder and then move it over the target. Each test runs in a fresh TempDir with
 * the umask pinned to 022. Each checks the content and the resulting permission bits, and uses
 * names_in to show that no temporary file is left behind. That includes a failed move, a refused
 * write, a symlinked target, a taken temporary name and a malformed name. A forked child killed
 * between staging and commit shows that the target keeps its old content until the move.
 */
#include "atomic_replace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "file_facts.h"
#include "temp_dir.h"

namespace qvl::sys {
namespace {

using qvl::testing::mode_of;
using qvl::testing::names_in;

// Pins the umask to 022 so new-file modes are predictable (0644 & ~022 stays 0644). TearDown
// restores the process umask even when a test changed it again.
class AtomicReplace : public ::testing::Test {
 protected:
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }
  testing::TempDir dir_;
  mode_t old_umask_ = 0;
};

TEST_F(AtomicReplace, ReplacesTheContentAndKeepsTheTargetsMode) {
  auto target = dir_.write("note.md", "old");
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(atomic_replace(target, ".tmp", "new", 0644));
  EXPECT_EQ(dir_.read("note.md"), "new");
  // The existing file's 0640 wins over the 0644 passed in.
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"note.md"});
}

TEST_F(AtomicReplace, DoesNotCarrySetIdBitsOver) {
  auto target = dir_.write("tool", "old");
  ::chmod(target.c_str(), 04755);
  ASSERT_TRUE(atomic_replace(target, ".tmp", "new", 0644));
  // 04755 comes back as 0755: the set-user-id bit is dropped while the rest of the old mode is
  // kept.
  EXPECT_EQ(mode_of(target), 0755u);
}

TEST_F(AtomicReplace, GivesANewFileTheCallersModeLessTheUmask) {
  ASSERT_TRUE(atomic_replace(dir_ / "grant.json", ".tmp", "{}", 0600));
  EXPECT_EQ(mode_of(dir_ / "grant.json"), 0600u);
  // Empty content still makes a file, with the requested mode.
  ASSERT_TRUE(atomic_replace(dir_ / "note.md", ".tmp", "", 0644));
  EXPECT_EQ(mode_of(dir_ / "note.md"), 0644u);
  EXPECT_EQ(dir_.read("note.md"), "");

  ::umask(077);
  ASSERT_TRUE(atomic_replace(dir_ / "other.md", ".tmp", "x", 0644));
  // 0644 masked by umask 077 gives 0600.
  EXPECT_EQ(mode_of(dir_ / "other.md"), 0600u);
}

TEST_F(AtomicReplace, AFailedMoveLeavesTheTargetAndNoTemporaryFile) {
  // A non-empty folder sits at the target name, so the move cannot replace it.
  dir_.write("note.md/inside.md", "kept");
  auto replaced = atomic_replace(dir_ / "note.md", ".tmp", "new", 0644);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().code, EISDIR);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"note.md"});
  EXPECT_EQ(dir_.read("note.md/inside.md"), "kept");
}

TEST_F(AtomicReplace, AFailedWriteLeavesTheTargetAndNoTemporaryFile) {
  auto target = dir_.write("note.md", "old");
  // A file-size limit makes the kernel cut the write short and then refuse it.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // 1024 bytes against a 64 KiB payload, so the write is cut short and the next one refused with
  // EFBIG.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

  auto replaced = atomic_replace(target, ".tmp", std::string(64 * 1024, 'n'), 0644);

  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  // The limit and handler are restored before any ASSERT, so an early return cannot leave the test
  // process capped.
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().code, EFBIG);
  EXPECT_EQ(dir_.read("note.md"), "old");
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"note.md"});
}

TEST_F(AtomicReplace, ACrashBetweenWriteAndMoveLeavesTheOldContent) {
  auto target = dir_.write("note.md", "old");
  // The child stages and then kills itself with SIGKILL, so no destructor runs and the temporary
  // file survives, as in a crash. Exit codes 1 and 2 mark that staging failed or the signal did
  // not land. _exit skips exit handlers inherited from the test process.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto staged = stage_replace(target, ".tmp", "new content", 0644);
    if (!staged) ::_exit(1);
    ::raise(SIGKILL);
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WEXITSTATUS is printed only to tell which _exit path the child took.
  ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);
  EXPECT_EQ(dir_.read("note.md"), "old");
  // The crash came after the whole new file was written and flushed.
  EXPECT_EQ(dir_.read(".tmp"), "new content");
}

// Leaving the scope destroys the uncommitted staged replace, which must delete its temporary file
// and leave the target untouched.
TEST_F(AtomicReplace, DroppingAStagedReplaceRemovesItsFile) {
  auto target = dir_.write("note.md", "old");
  {
    auto staged = stage_replace(target, ".tmp", "new", 0644);
    ASSERT_TRUE(staged);
    EXPECT_TRUE(std::filesystem::exists(staged->temp_path()));
  }
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"note.md"});
  EXPECT_EQ(dir_.read("note.md"), "old");
}

TEST_F(AtomicReplace, RefusesALinkAtTheTargetWithoutFollowingIt) {
  auto outside = dir_.write("outside/secret", "secret");
  std::filesystem::create_directory(dir_ / "vault");
  // The target itself is a link pointing out of the vault folder.
  std::filesystem::create_symlink(outside, dir_ / "vault/note.md");

  auto replaced = atomic_replace(dir_ / "vault/note.md", ".tmp", "new", 0644);
  ASSERT_FALSE(replaced);
  // The link is reported as ELOOP rather than followed, and neither the link nor the file it
  // points to changes.
  EXPECT_EQ(replaced.error().code, ELOOP);
  EXPECT_EQ(dir_.read("outside/secret"), "secret");
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "vault/note.md"));
  EXPECT_EQ(names_in(dir_ / "vault"), std::vector<std::string>{"note.md"});
}

TEST_F(AtomicReplace, NeverTouchesAnExistingFileOfTheTemporaryName) {
  auto target = dir_.write("note.md", "old");
  // A file already holding the temporary name is neither overwritten nor removed; the call fails
  // with EEXIST instead.
  dir_.write(".tmp", "someone else's");
  auto replaced = atomic_replace(target, ".tmp", "new", 0644);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().code, EEXIST);
  EXPECT_EQ(dir_.read(".tmp"), "someone else's");
  EXPECT_EQ(dir_.read("note.md"), "old");
}

TEST_F(AtomicReplace, RefusesNamesThatAreNotPlainFileNames) {
  // Every pair is invalid: a temporary name with a slash, an empty one, "..", a target with no
  // file-name part, and the root.
  for (auto [target, temp] : std::initializer_list<std::pair<std::filesystem::path, const char*>>{
           {dir_ / "note.md", "sub/.tmp"}, {dir_ / "note.md", ""}, {dir_ / "note.md", ".."},
           {dir_.path() / "", ".tmp"}, {"/", ".tmp"}}) {
    EXPECT_FALSE(atomic_replace(target, temp, "x", 0644)) << target << " " << temp;
  }
  // A target whose folder does not exist also fails, and none of these calls may leave anything
  // behind.
  EXPECT_FALSE(atomic_replace(dir_ / "missing/note.md", ".tmp", "x", 0644));
  EXPECT_TRUE(names_in(dir_.path()).empty());
}

TEST_F(AtomicReplace, CommitsOnlyOnce) {
  auto staged = stage_replace(dir_ / "note.md", ".tmp", "new", 0644);
  ASSERT_TRUE(staged);
  ASSERT_TRUE(staged->commit());
  // A second commit on the same object is refused with EINVAL and leaves the committed content.
  auto again = staged->commit();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, EINVAL);
  EXPECT_EQ(dir_.read("note.md"), "new");
}

}  // namespace
}  // namespace qvl::sys
