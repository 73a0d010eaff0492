#include "file_stamp.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>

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

// The answer of is_local_file_system for the file system on `device`, asked of `ask` (a
// statfs of a file on it) only the first time. A block device's number names the one
// file system mounted from it, so its answer holds while the process runs; an anonymous
// device (major 0: tmpfs, FUSE, network and some local file systems) gets its number back
// after an unmount, possibly for a file system of another kind, and is asked every time.
template <typename Ask>
bool device_is_local(dev_t device, Ask ask) {
  if (::major(device) == 0) {
    struct statfs fs;
    return ask(fs) && is_local_file_system(fs);
  }
  struct Known {
    dev_t device;
    bool local;
  };
  static std::mutex mutex;
  static std::array<Known, 8> known;
  static std::size_t count = 0;
  {
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < count; ++i) {
      if (known[i].device == device) return known[i].local;
    }
  }
  struct statfs fs;
  if (!ask(fs)) return false;  // not remembered: the next look asks again
  const bool local = is_local_file_system(fs);
  std::lock_guard lock(mutex);
  if (count < known.size()) known[count++] = Known{device, local};
  return local;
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
  answer.authoritative = answer.stamp.regular && device_is_local(st.st_dev, [&](struct statfs& fs) {
                           return ::statfs(path.c_str(), &fs) == 0;
                         });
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
  answer.authoritative =
      device_is_local(st.st_dev, [&](struct statfs& fs) { return ::fstatfs(file.get(), &fs) == 0; });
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
