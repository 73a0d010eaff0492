/*
 * Wraps an open folder descriptor that is closed once, by whichever DirectoryHandle owns it after
 * moves. Children are opened relative to it through open_beneath. Its identity comes from fstat on
 * the descriptor itself. Its listing reads a fresh descriptor of the same folder, so the handle's
 * own descriptor is never consumed or moved.
 */
#include "directory_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "open_beneath.h"

namespace qvl::sys {
namespace {

// Lets unique_ptr closedir the stream, which also closes the descriptor that fdopendir took over.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

// Only the file-type bits decide; FIFOs, sockets and devices all fall to other.
EntryKind entry_kind_of_mode(unsigned mode) {
  if (S_ISREG(mode)) return EntryKind::regular;
  if (S_ISDIR(mode)) return EntryKind::directory;
  if (S_ISLNK(mode)) return EntryKind::symlink;
  return EntryKind::other;
}

// The moved-from handle is left at -1, so its destructor closes nothing.
DirectoryHandle::DirectoryHandle(DirectoryHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

// The self check matters: without it, the descriptor would be closed and then kept as this
// handle's own.
DirectoryHandle& DirectoryHandle::operator=(DirectoryHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

DirectoryHandle::~DirectoryHandle() {
  if (fd_ >= 0) ::close(fd_);
}

// O_CLOEXEC keeps the descriptor out of programs this process executes.
SysResult<DirectoryHandle> DirectoryHandle::open(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(OsError::last());
  return DirectoryHandle(fd);
}

SysResult<DirectoryHandle> DirectoryHandle::open_beneath(std::string_view relative) const {
  int fd = sys::open_beneath(fd_, relative, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return std::unexpected(OsError::last());
  return DirectoryHandle(fd);
}

// fstat describes the folder actually opened, not whatever the path names by now.
SysResult<FileIdentity> DirectoryHandle::identity() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return std::unexpected(OsError::last());
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

SysResult<std::vector<DirectoryEntry>> DirectoryHandle::entries() const {
  // A descriptor of its own for the listing: fdopendir takes over what it is given, and a
  // fresh open of "." has its own read position, so a listing always starts at the top.
  int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return std::unexpected(OsError::last());
  // On success the DIR owns `listing`; on failure it is still ours and is closed by hand.
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listing));
  if (!dir) {
    // The error is taken before close, which may itself set errno.
    OsError error = OsError::last();
    ::close(listing);
    return std::unexpected(error);
  }

  std::vector<DirectoryEntry> entries;
  for (;;) {
    // readdir answers null both at the end and on failure; only a cleared errno tells the two
    // apart.
    errno = 0;
    struct dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return std::unexpected(OsError::last());
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    EntryKind kind;
    switch (entry->d_type) {
      case DT_REG: kind = EntryKind::regular; break;
      case DT_DIR: kind = EntryKind::directory; break;
      case DT_LNK: kind = EntryKind::symlink; break;
      // Some file systems leave d_type unset. fstatat relative to fd_ without following links
      // still reports a link as a link. An entry removed meanwhile fails the whole listing.
      case DT_UNKNOWN: {
        struct stat st;
        if (::fstatat(fd_, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          return std::unexpected(OsError::last());
        }
        kind = entry_kind_of_mode(st.st_mode);
        break;
      }
      // FIFOs, sockets and character or block devices land here as other.
      default: kind = EntryKind::other; break;
    }
    entries.push_back(DirectoryEntry{entry->d_name, kind});
  }
  return entries;
}

}  // namespace qvl::sys
