#include "file_stamp.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "open_beneath.h"
#include "regular_file.h"
#include "unique_fd.h"

namespace qvl::sys {
namespace {

FileStamp stamp_of(const struct stat& st) {
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::int64_t>(st.st_size);
  stamp.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  stamp.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  stamp.regular = S_ISREG(st.st_mode);
  return stamp;
}

// File systems whose stat answers may come from a cache of a server's or a daemon's
// attributes; everything else keeps inode times in the kernel that serves the writes.
bool is_local_file_system(const struct statfs& fs) {
  switch (static_cast<unsigned long>(fs.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE
    case V9FS_MAGIC:
    case CODA_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case 0x6B414653UL:  // kernel AFS
    case CEPH_SUPER_MAGIC:
    case 0x47504653UL:  // GPFS
    case 0x013111A8UL:  // IBRIX
    case 0x0BD00BD0UL:  // Lustre
    case 0x01161970UL:  // GFS2
    case 0x7461636FUL:  // OCFS2
      return false;
    default:
      return true;
  }
}

}  // namespace

SysResult<FileStamp> stamp_beneath(const DirectoryHandle& base, std::string_view relative) {
  std::string text(relative);
  struct stat st;
  if (::fstatat(base.descriptor(), text.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(OsError::last());
  }
  return stamp_of(st);
}

std::int64_t file_clock_now_ns() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

SysResult<bool> stat_is_authoritative(const DirectoryHandle& dir) {
  struct statfs fs;
  if (::fstatfs(dir.descriptor(), &fs) != 0) return std::unexpected(OsError::last());
  return is_local_file_system(fs);
}

SysResult<StampedFile> stamp_file(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(OsError::last());
  StampedFile answer{stamp_of(st), false};
  struct statfs fs;
  answer.authoritative = answer.stamp.regular && ::statfs(path.c_str(), &fs) == 0 && is_local_file_system(fs);
  return answer;
}

SysResult<StampedFile> read_stamped_file(const std::filesystem::path& path, std::string& bytes) {
  bytes.clear();
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file) return std::unexpected(OsError::last());
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return std::unexpected(OsError::last());
  StampedFile answer;
  answer.stamp = stamp_of(st);
  if (!answer.stamp.regular) return answer;
  struct statfs fs;
  answer.authoritative = ::fstatfs(file.get(), &fs) == 0 && is_local_file_system(fs);
  auto read = read_to_end(file.get(), static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)), bytes);
  if (!read) return std::unexpected(read.error());
  return answer;
}

SysResult<FileStamp> read_stamped_file_beneath(const DirectoryHandle& base, std::string_view relative,
                                               std::string& bytes) {
  bytes.clear();
  int fd = open_beneath(base.descriptor(), relative, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(OsError::last());
  UniqueFd file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::unexpected(OsError::last());
  FileStamp answer = stamp_of(st);
  if (!answer.regular) return answer;
  auto read = read_to_end(fd, static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)), bytes);
  if (!read) return std::unexpected(read.error());
  return answer;
}

}  // namespace qvl::sys
