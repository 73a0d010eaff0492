/*
 * Replaces a file's content by writing the new bytes to a temporary name beside it and moving them
 * over it with one rename. stage_replace creates the temporary file exclusively, copies an
 * existing target's permission bits, writes with write_all and fsyncs. The StagedReplace it
 * returns owns that file until commit renames it or discard unlinks it. commit then flushes the
 * folder. atomic_replace calls the two in order.
 */
#include "atomic_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "plain_name.h"
#include "sync_folder.h"

namespace qvl::sys {

namespace {

// The permission bits the replacement must carry: those of an existing regular target,
// none (use the caller's) when there is no target yet.
SysResult<std::optional<mode_t>> target_mode(const std::filesystem::path& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    // No target yet: the mode the caller passes to open stays in effect.
    if (errno == ENOENT) return std::optional<mode_t>();
    return std::unexpected(OsError::last());
  }
  // A link at the target name is refused, not followed.
  if (S_ISLNK(st.st_mode)) return std::unexpected(OsError::from_errno(ELOOP));
  if (S_ISREG(st.st_mode)) return std::optional<mode_t>(st.st_mode & 0777);
  // A folder or a special file: the move itself decides (a folder refuses it).
  return std::optional<mode_t>();
}

}  // namespace

SysResult<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // At most 1 GiB (1 << 30) per call, so 3 GiB takes at least three writes. A short write just
    // advances the view and retries the rest.
    std::size_t chunk = std::min<std::size_t>(bytes.size(), std::size_t{1} << 30);
    ssize_t written = ::write(fd, bytes.data(), chunk);
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(OsError::last());
    }
    // A write that returns zero would otherwise loop forever.
    if (written == 0) return std::unexpected(OsError::own("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

StagedReplace::StagedReplace(StagedReplace&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, {})),
      folder_(std::move(other.folder_)) {}

StagedReplace& StagedReplace::operator=(StagedReplace&& other) noexcept {
  if (this != &other) {
    // The file this object held is unlinked before it takes over another's, so none is left
    // behind.
    discard();
    target_ = std::move(other.target_);
    temp_ = std::exchange(other.temp_, {});
    folder_ = std::move(other.folder_);
  }
  return *this;
}

StagedReplace::~StagedReplace() { discard(); }

void StagedReplace::discard() {
  // Empty means nothing is owned: already committed, discarded or moved from.
  if (temp_.empty()) return;
  (void)::unlink(temp_.c_str());
  temp_.clear();
}

SysResult<void> StagedReplace::commit() {
  // A second commit, or one on a moved-from object, has no file to move.
  if (temp_.empty()) return std::unexpected(OsError::from_errno(EINVAL));
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    OsError error = OsError::last();
    discard();
    return std::unexpected(error);
  }
  // The temporary name no longer exists, so the destructor must not unlink it. A failed folder
  // flush is still reported, though the rename stands.
  temp_.clear();
  return sync_folder(folder_);
}

SysResult<StagedReplace> stage_replace(const std::filesystem::path& target, std::string_view temp_name,
                                       std::string_view bytes, unsigned new_file_mode) {
  std::filesystem::path name = target.filename();
  if (!is_plain_name(name.native())) return std::unexpected(OsError::own("target has no file name"));
  if (!is_plain_name(temp_name)) return std::unexpected(OsError::own("invalid temporary file name"));

  auto kept_mode = target_mode(target);
  if (!kept_mode) return std::unexpected(kept_mode.error());

  std::filesystem::path folder = target.parent_path();
  // A bare name such as "f" has no parent part. "." places the temporary file in the current
  // folder.
  if (folder.empty()) folder = ".";
  std::filesystem::path temp = folder / temp_name;

  int fd;
  // Retried on EINTR. O_EXCL never opens an existing file, and O_NOFOLLOW refuses a link at the
  // temporary name.
  do {
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                static_cast<mode_t>(new_file_mode & 0777));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(OsError::last());

  // From here the file is ours: the StagedReplace removes it on every early return.
  StagedReplace staged(target, temp, folder);
  // Closes the descriptor only. The temporary file is unlinked by staged's destructor when the
  // function returns the error.
  auto fail = [&](OsError error) -> SysResult<StagedReplace> {
    ::close(fd);
    return std::unexpected(std::move(error));
  };
  // open's mode is reduced by the umask, so an existing target's bits are set explicitly. For
  // example, 0644 stays 0644 even under umask 077.
  if (*kept_mode && ::fchmod(fd, **kept_mode) != 0) return fail(OsError::last());
  if (auto written = write_all(fd, bytes); !written) return fail(written.error());
  if (::fsync(fd) != 0) return fail(OsError::last());
  // On Linux the descriptor is gone even when close reports EINTR; any other error may
  // mean lost data.
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(OsError::last());
  // Moved into the result, so the temporary file's ownership passes to the caller.
  return staged;
}

SysResult<void> atomic_replace(const std::filesystem::path& target, std::string_view temp_name,
                               std::string_view bytes, unsigned new_file_mode) {
  auto staged = stage_replace(target, temp_name, bytes, new_file_mode);
  if (!staged) return std::unexpected(staged.error());
  // commit removes the temporary file itself if the rename fails.
  return staged->commit();
}

}  // namespace qvl::sys
