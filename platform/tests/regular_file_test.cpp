/*
 * Tests for reading files. read_regular_file reports an error only when opening fails; otherwise
 * it reports whether the path was a regular file, fills the caller's buffer up to an optional
 * limit and clears it when nothing is read. open_beneath and open_beneath_portable open a path
 * relative to a DirectoryHandle without following any link or leaving the folder. Both are checked
 * against the same table of cases. read_regular_file_beneath combines the two.
 */
#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include <cerrno>
#include <filesystem>
#include <string>

#include "directory_handle.h"
#include "open_beneath.h"
#include "temp_dir.h"

namespace qvl::sys {
namespace {

TEST(ReadRegularFile, ReadsWholeFilesAndReusesTheBuffer) {
  testing::TempDir dir;
  std::string big(200000, 'x');
  // A single different byte deep inside the file shows whether every chunk lands in its place.
  big[123456] = 'y';
  dir.write("big.md", big);
  dir.write("small.md", "ab");
  dir.write("empty.md", "");

  // One buffer is reused across reads, so each read must replace what the last one left, down to
  // an empty file.
  std::string bytes;
  auto read = read_regular_file(dir / "big.md", bytes);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(bytes, big);
  ASSERT_TRUE(read_regular_file(dir / "small.md", bytes).value_or(false));
  EXPECT_EQ(bytes, "ab");
  ASSERT_TRUE(read_regular_file(dir / "empty.md", bytes).value_or(false));
  EXPECT_EQ(bytes, "");
}

TEST(ReadRegularFile, ReadsNoMoreThanTheLimit) {
  testing::TempDir dir;
  dir.write("big.bin", std::string(10000, 'x'));
  dir.write("small.bin", "abc");
  std::string bytes;
  // Rows are name, limit and expected size: the read stops at the limit, or at the end of the file
  // if that comes first.
  for (auto [name, limit, expected] : std::vector<std::tuple<const char*, std::size_t, std::size_t>>{
           {"big.bin", 101, 101}, {"big.bin", 10000, 10000}, {"big.bin", 20000, 10000},
           {"small.bin", 101, 3}, {"small.bin", 1, 1}}) {
    ASSERT_TRUE(read_regular_file(dir / name, bytes, limit).value()) << name;
    EXPECT_EQ(bytes.size(), expected) << name << " " << limit;
  }
}

TEST(ReadRegularFile, NeverReadsWhatIsNotARegularFile) {
  testing::TempDir dir;
  // A FIFO without a writer would block a plain open for reading forever.
  ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.md");

  for (const char* name : {"pipe.md", "folder.md"}) {
    // The buffer starts non-empty to prove that a non-regular file clears it and returns false,
    // not an error.
    std::string bytes = "left over";
    auto read = read_regular_file(dir / name, bytes);
    ASSERT_TRUE(read) << name << ": " << describe(read.error());
    EXPECT_FALSE(*read) << name;
    EXPECT_EQ(bytes, "") << name;
  }
  std::string bytes;
  auto missing = read_regular_file(dir / "absent.md", bytes);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
}

// Both ways of opening below a folder, the kernel's and the portable one, give the same
// answers.
TEST(OpenBeneath, NeverFollowsALinkNorLeavesTheFolder) {
  testing::TempDir dir;
  dir.write("vault/a/b.md", "inside");
  dir.write("outside/secret.md", "secret");
  std::filesystem::create_directory_symlink(dir / "outside", dir / "vault/out");
  std::filesystem::create_symlink(dir / "vault/a/b.md", dir / "vault/a/link.md");
  std::filesystem::create_directory_symlink(dir / "vault/a", dir / "vault/inner");
  auto vault = DirectoryHandle::open(dir / "vault");
  ASSERT_TRUE(vault);

  struct Case {
    const char* relative;
    int error;  // 0: opens
  };
  // The same table runs against both functions, which have the same signature.
  for (auto open : {&open_beneath, &open_beneath_portable}) {
    for (Case c : {Case{"a/b.md", 0}, Case{"out/secret.md", ELOOP}, Case{"a/link.md", ELOOP},
                   Case{"inner/b.md", ELOOP}, Case{"../outside/secret.md", EINVAL}, Case{"a/./b.md", EINVAL},
                   Case{"a//b.md", EINVAL}, Case{"", EINVAL}, Case{"/etc/passwd", EINVAL},
                   Case{"a/absent.md", ENOENT}}) {
      // errno is cleared so the expected code seen below comes from this call.
      errno = 0;
      int fd = open(vault->descriptor(), c.relative, O_RDONLY);
      if (c.error == 0) {
        EXPECT_GE(fd, 0) << c.relative << ": errno " << errno;
      } else {
        EXPECT_EQ(fd, -1) << c.relative;
        // A link on the way may also be reported as "not a folder".
        if (c.error == ELOOP) {
          EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << c.relative << ": errno " << errno;
        } else {
          EXPECT_EQ(errno, c.error) << c.relative;
        }
      }
      if (fd >= 0) ::close(fd);
    }
  }

  std::string bytes;
  // A regular file within the folder reads as true with its content.
  ASSERT_TRUE(read_regular_file_beneath(*vault, "a/b.md", bytes).value_or(false));
  EXPECT_EQ(bytes, "inside");
  // The path goes through a link to a folder outside, so the read gives no content and the buffer
  // ends empty.
  EXPECT_FALSE(read_regular_file_beneath(*vault, "out/secret.md", bytes));
  EXPECT_EQ(bytes, "");
}

}  // namespace
}  // namespace qvl::sys
