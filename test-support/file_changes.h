#pragma once

// The changes to a file that a reader remembering files by their stamps must notice: its
// times set back to another file's, its bytes rewritten in place, and a wait for the
// coarse file clock to pass a change.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace qvl::testing {

// A change time inside the same tick of the file clock as a read counts as not settled
// even with no settling time at all; a few ticks later it does.
inline void let_the_file_clock_pass() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

// Sets the access and modification times of `file` to those of `reference`.
inline void copy_times(const std::filesystem::path& reference, const std::filesystem::path& file) {
  struct stat st;
  ASSERT_EQ(::stat(reference.c_str(), &st), 0);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Writes `bytes` over the start of `file` without truncating it or making it anew.
inline void write_in_place(const std::filesystem::path& file, const std::string& bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

}  // namespace qvl::testing
