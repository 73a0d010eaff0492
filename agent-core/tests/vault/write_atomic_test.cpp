/*
 * Tests write_atomic, which writes a temporary file in the target's folder and then moves it onto
 * the target. The fixture sets the umask to 022 for each test and restores it afterwards, so the
 * expected mode bits are fixed. The tests check that a concurrent reader never sees a mixed or cut
 * file, and check the temporary file's name and its create-then-move events. They check how
 * FileMode and an existing target's mode set the bits of files and created folders. They also
 * check the faults for a folder at the target, a link at the target, a file in the folder chain
 * and a path with no file name, each leaving no temporary file.
 */
#include "vault/write_atomic.h"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "file_facts.h"
#include "temp_dir.h"

namespace qvl::core {
namespace {

using qvl::testing::mode_of;
using qvl::testing::names_in;

class WriteAtomic : public ::testing::Test {
 protected:
  // Under umask 022 the modes 0644, 0755 and 0700 pass through unmasked. Restoring the old umask
  // in TearDown keeps later tests in the process from inheriting it.
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }
  testing::TempDir dir_;
  mode_t old_umask_ = 0;
};

TEST_F(WriteAtomic, AConcurrentReaderSeesOneWholeVersionOrTheOther) {
  // Versions differ in length and in every byte, so any mixture or cut shows.
  auto version = [](int i) { return std::string(200'000 + 4096 * (i % 26), static_cast<char>('a' + i % 26)); };
  auto target = dir_ / "note.md";
  ASSERT_TRUE(write_atomic(target, version(0), FileMode::kShared));

  std::atomic<bool> done = false;
  std::vector<std::string> torn;
  std::thread reader([&] {
    int reads = 0;
    // The reader stops only after the writer is done and it has read at least 50 times, so the
    // check still runs even if the writes finish quickly.
    while (!done.load() || reads < 50) {
      std::string seen = testing::TempDir::read_file(target);
      ++reads;
      // The first byte names the version the file must be. Any other length or content, including
      // an empty file, counts as torn, and only the first three are kept for the failure message.
      bool whole = !seen.empty() && seen[0] >= 'a' && seen[0] <= 'z' && seen == version(seen[0] - 'a');
      if (!whole && torn.size() < 3) torn.push_back(seen.substr(0, 40) + "... (" + std::to_string(seen.size()) + ")");
    }
  });
  for (int i = 1; i <= 150; ++i) {
    auto written = write_atomic(target, version(i), FileMode::kShared);
    ASSERT_TRUE(written) << fault_to_string(written.error());
  }
  done = true;
  reader.join();
  EXPECT_TRUE(torn.empty()) << (torn.empty() ? "" : torn.front());
  // After 150 replacements the folder holds only the target, so no temporary file was left behind.
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"note.md"});
}

TEST_F(WriteAtomic, WritesThroughATemporaryFileOfItsOwnNameInTheTargetsFolder) {
  std::filesystem::create_directory(dir_ / "notes");
  int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, (dir_ / "notes").c_str(), IN_CREATE | IN_MOVED_FROM), 0);

  ASSERT_TRUE(write_atomic(dir_ / "notes/a.md", "text", FileMode::kShared));

  // The buffer is aligned for inotify_event so the casts below read whole records. Each record is
  // the fixed header followed by `len` bytes of name, which is how `at` steps to the next one.
  alignas(struct inotify_event) char buffer[4096];
  ssize_t length = ::read(watch, buffer, sizeof buffer);
  ::close(watch);
  std::vector<std::string> events;
  for (ssize_t at = 0; at < length;) {
    auto* event = reinterpret_cast<struct inotify_event*>(buffer + at);
    events.push_back(std::string(event->mask & IN_CREATE ? "create " : "move ") + event->name);
    at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
  }
  // Only IN_CREATE and IN_MOVED_FROM are watched, so renaming onto "a.md" shows up as the
  // temporary file's move, and "a.md" itself produces no event.
  ASSERT_EQ(events.size(), 2u);
  std::string uuid;
  // The temporary name must hold a lower-case version-4 UUID (the fixed "4" and the 8, 9, a or b
  // variant digit). It is captured so the move event can be checked to name the same file.
  EXPECT_TRUE(RE2::FullMatch(events[0], R"(create \.qvl-write-([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})\.tmp)", &uuid))
      << events[0];
  EXPECT_EQ(events[1], "move .qvl-write-" + uuid + ".tmp");
  EXPECT_EQ(dir_.read("notes/a.md"), "text");
}

TEST_F(WriteAtomic, KeepsTheModeOfAnExistingTarget) {
  auto target = dir_.write("note.md", "old");
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(write_atomic(target, "new", FileMode::kPrivate));
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(dir_.read("note.md"), "new");
}

TEST_F(WriteAtomic, CreatesMissingFoldersAndNewFilesWithTheModeAsked) {
  struct Case {
    FileMode mode;
    const char* target;
    unsigned file_bits;
    unsigned folder_bits;
  };
  // None of these parent folders exist beforehand. Each row states the bits for the new file and
  // for the folders created to reach it.
  for (auto [mode, target, file_bits, folder_bits] :
       {Case{FileMode::kShared, "vault/new/deeper/x.md", 0644, 0755},
        Case{FileMode::kPrivate, "config/agent-history/h/op.json", 0600, 0700},
        Case{FileMode::kExecutable, "install/mcp/1.4.3/qvl-mcp-server", 0755, 0755}}) {
    auto written = write_atomic(dir_ / target, "bytes", mode);
    ASSERT_TRUE(written) << target << ": " << fault_to_string(written.error());
    EXPECT_EQ(dir_.read(target), "bytes");
    EXPECT_EQ(mode_of(dir_ / target), file_bits) << target;
    EXPECT_EQ(mode_of((dir_ / target).parent_path()), folder_bits) << target;
  }
}

TEST_F(WriteAtomic, AFailedMoveLeavesNoTemporaryFile) {
  // A folder holds the target name, so the final move fails with EISDIR. The listing check shows
  // the temporary file was removed, and the folder's content is unchanged.
  dir_.write("note.md/inside.md", "kept");
  auto written = write_atomic(dir_ / "note.md", "new", FileMode::kShared);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), new_fault("IO_ERROR", "Is a directory (os error 21)"));
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"note.md"});
  EXPECT_EQ(dir_.read("note.md/inside.md"), "kept");
}

TEST_F(WriteAtomic, RefusesALinkAtTheTargetName) {
  auto outside = dir_.write("outside.md", "outside");
  std::filesystem::create_directory(dir_ / "vault");
  // The write fails with the ELOOP message. The file the link points to keeps its text, and the
  // vault folder still holds only the link.
  std::filesystem::create_symlink(outside, dir_ / "vault/note.md");
  auto written = write_atomic(dir_ / "vault/note.md", "new", FileMode::kShared);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), new_fault("IO_ERROR", "Too many levels of symbolic links (os error 40)"));
  EXPECT_EQ(dir_.read("outside.md"), "outside");
  EXPECT_EQ(names_in(dir_ / "vault"), std::vector<std::string>{"note.md"});
}

TEST_F(WriteAtomic, FailuresOfTheFoldersAreIoErrors) {
  // "file" is a plain file where a folder is needed, so creating the folder chain fails with
  // EEXIST.
  dir_.write("file", "");
  auto written = write_atomic(dir_ / "file/note.md", "x", FileMode::kShared);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), new_fault("IO_ERROR", "File exists (os error 17)"));
}

TEST_F(WriteAtomic, ATargetWithoutAFileNameHasNoParentFolder) {
  for (const std::filesystem::path& target : {std::filesystem::path(), std::filesystem::path("/"),
                                              dir_.path() / "", dir_ / "sub/.", dir_ / "sub/.."}) {
    auto written = write_atomic(target, "x", FileMode::kShared);
    ASSERT_FALSE(written) << target;
    EXPECT_EQ(written.error(), new_fault("INVALID_PATH", "没有父目录")) << target;
  }
  EXPECT_TRUE(names_in(dir_.path()).empty());
}

}  // namespace
}  // namespace qvl::core
