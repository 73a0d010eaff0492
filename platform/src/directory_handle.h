#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "os_error.h"

namespace qvl::sys {

// What an entry of a folder is, as lstat(2) sees it: a link is a link, never its target.
enum class EntryKind { regular, directory, symlink, other };

// The kind that the file-type bits of a stat(2) mode name.
EntryKind entry_kind_of_mode(unsigned mode);

struct DirectoryEntry {
  std::string name;  // the name's bytes as the file system holds them, maybe not UTF-8
  EntryKind kind;
};

// Device and inode: the identity of a folder however many names reach it (bind mounts,
// links), so a walk can visit each folder once.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool operator==(const FileIdentity&) const = default;
};

// An open folder (O_DIRECTORY, close-on-exec), closed when dropped. Children are opened
// relative to it, so a walk never re-resolves the path above and never crosses a link
// that appeared after the folder was listed.
class DirectoryHandle {
 public:
  DirectoryHandle(DirectoryHandle&& other) noexcept;
  DirectoryHandle& operator=(DirectoryHandle&& other) noexcept;
  DirectoryHandle(const DirectoryHandle&) = delete;
  DirectoryHandle& operator=(const DirectoryHandle&) = delete;
  ~DirectoryHandle();

  // Opens the folder at `path` (links in it are followed; ENOTDIR when it is no folder).
  static SysResult<DirectoryHandle> open(const std::filesystem::path& path);

  // Takes over `fd`, an open folder descriptor of the caller's.
  static DirectoryHandle adopt(int fd) { return DirectoryHandle(fd); }

  // Opens the folder at `relative` ("/"-separated plain names) below this one without
  // following any link on the way and without leaving it (see open_beneath).
  SysResult<DirectoryHandle> open_beneath(std::string_view relative) const;

  SysResult<FileIdentity> identity() const;

  // Every entry except "." and "..", in the order the system lists them. The kind comes
  // from the listing itself where the file system reports it, else from fstatat without
  // following links.
  SysResult<std::vector<DirectoryEntry>> entries() const;

  int descriptor() const { return fd_; }

 private:
  explicit DirectoryHandle(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace qvl::sys
