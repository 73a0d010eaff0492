#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "directory_handle.h"
#include "os_error.h"
#include "unique_fd.h"

namespace qvl::sys {

// Reads the open descriptor `fd` from its position to its end into `bytes`, sized first
// from `size_hint` (the size fstat claimed), at most `limit` (at least 1) bytes. A read that
// stops short of its room with exactly `size_hint` bytes in hand is taken as the end. On
// failure `bytes` is empty.
SysResult<void> read_to_end(int fd, std::size_t size_hint, std::string& bytes,
                            std::size_t limit = static_cast<std::size_t>(-1));

// Reads the whole regular file at `path` into `bytes`, replacing what it held (its
// capacity is kept, so one buffer serves a stream of files). Links in `path` are
// followed. The file is opened with O_NONBLOCK and checked with fstat before anything is
// read, so a FIFO or a device is never read and never blocks the caller: for those, and
// for a folder, the answer is false and `bytes` is empty. True when the bytes were read.
// At most `limit` bytes are read, whatever size the file claims or grows to meanwhile: a
// caller that refuses files over N bytes passes N + 1 and looks at the size it got.
SysResult<bool> read_regular_file(const std::filesystem::path& path, std::string& bytes,
                                  std::size_t limit = static_cast<std::size_t>(-1));

// The same for `relative` ("/"-separated plain names) below the folder `base`, resolved
// without following any link and never leaving `base`: a link anywhere on the way fails
// (ELOOP, or EXDEV from the kernel's own check), so a name swapped for a link after a
// walk listed it is not read through. `limit` as for read_regular_file.
SysResult<bool> read_regular_file_beneath(const DirectoryHandle& base, std::string_view relative,
                                          std::string& bytes,
                                          std::size_t limit = static_cast<std::size_t>(-1));

// A regular file opened for reading piece by piece (read_some), with the size fstat gave
// when it was opened.
struct OpenedFile {
  UniqueFd fd;
  std::uint64_t size = 0;
};

// Opens the file at `path` (links followed) as read_regular_file does, without reading:
// none for a FIFO, a device or a folder, which are never read.
SysResult<std::optional<OpenedFile>> open_regular_file(const std::filesystem::path& path);

// The same for `relative` below `base`, following no link (read_regular_file_beneath).
SysResult<std::optional<OpenedFile>> open_regular_file_beneath(const DirectoryHandle& base,
                                                                std::string_view relative);

}  // namespace qvl::sys
