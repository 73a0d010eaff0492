/*
 * Writes, renames, removes and inspects entries named by a slash-separated path below an open
 * DirectoryHandle, working through descriptors with the *at calls. open_parent splits a path into
 * the open folder holding its last part and that part's name. Each operation acts on the name
 * relative to that folder's descriptor, without following a link at the name. It then flushes the
 * changed folder with flush_folder so the change survives a crash. File writes go to a temporary
 * name that is renamed over the target.
 */
#include "beneath_writes.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "atomic_replace.h"
#include "plain_name.h"

namespace qvl::sys {
namespace {

// The open folder that holds a name, and the name in it.
struct Parent {
  // Keeps an opened sub-folder alive as long as fd is used.
  std::optional<DirectoryHandle> owned;  // none when the parent is the root itself
  // Borrowed from the root when the name sits directly in it, so a Parent must not outlive that
  // root.
  int fd = -1;
  std::string name;
};

// "a/b/c" opens "a/b" and keeps the name "c". "c" alone uses the root's own descriptor.
SysResult<Parent> open_parent(const DirectoryHandle& root, std::string_view relative) {
  std::size_t slash = relative.rfind('/');
  std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  // The last part is checked before any folder is opened.
  if (!is_plain_name(name)) return std::unexpected(OsError::from_errno(EINVAL));
  Parent parent;
  parent.name = std::string(name);
  if (slash == std::string_view::npos) {
    parent.fd = root.descriptor();
    return parent;
  }
  auto folder = root.open_beneath(relative.substr(0, slash));
  if (!folder) return std::unexpected(folder.error());
  parent.owned.emplace(std::move(*folder));
  parent.fd = parent.owned->descriptor();
  return parent;
}

// Nothing can be at a name whose way is missing, is no folder, or is too long to exist.
bool means_nothing_there(int code) { return code == ENOENT || code == ENOTDIR || code == ENAMETOOLONG; }

// A file system that cannot flush folders at all counts as done.
SysResult<void> flush_folder(int fd) {
  // EINVAL and ENOTSUP are accepted as success.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) return std::unexpected(OsError::last());
  return {};
}

// Gives no value, not an error, when nothing is at the name. It reports a link as a link, since
// neither the folders on the way nor the name itself are followed.
SysResult<std::optional<struct stat>> stat_beneath(const DirectoryHandle& root, std::string_view relative) {
  auto parent = open_parent(root, relative);
  if (!parent) {
    // A folder on the way that is missing, or is no folder, means the entry is absent: "missing/x"
    // yields none.
    if (means_nothing_there(parent.error().code)) return std::optional<struct stat>();
    return std::unexpected(parent.error());
  }
  struct stat st {};
  if (::fstatat(parent->fd, parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (means_nothing_there(errno)) return std::optional<struct stat>();
    return std::unexpected(OsError::last());
  }
  return std::optional<struct stat>(st);
}

}  // namespace

SysResult<std::optional<EntryKind>> entry_kind_beneath(const DirectoryHandle& root, std::string_view relative) {
  auto st = stat_beneath(root, relative);
  if (!st) return std::unexpected(st.error());
  if (!*st) return std::optional<EntryKind>();
  // For a link, the kind is taken from the link itself.
  return std::optional<EntryKind>(entry_kind_of_mode((*st)->st_mode));
}

SysResult<std::optional<unsigned>> file_mode_beneath(const DirectoryHandle& root, std::string_view relative) {
  auto st = stat_beneath(root, relative);
  if (!st) return std::unexpected(st.error());
  if (!*st) return std::optional<unsigned>();
  // 07777 keeps set-id and sticky bits, so a file at 04755 is reported as 04755.
  return std::optional<unsigned>(static_cast<unsigned>((*st)->st_mode & 07777));
}

// The temporary file is opened with new_file_mode less the umask. `mode`, when given, is then set
// exactly, but an existing regular file's own bits replace it.
SysResult<void> write_file_beneath(const DirectoryHandle& root, std::string_view relative,
                                   std::string_view temp_name, std::string_view bytes, unsigned new_file_mode,
                                   std::optional<unsigned> mode) {
  // Checked before any folder is opened.
  if (!is_plain_name(temp_name)) return std::unexpected(OsError::from_errno(EINVAL));
  auto parent = open_parent(root, relative);
  if (!parent) return std::unexpected(parent.error());
  const std::string temp(temp_name);

  struct stat st {};
  // A folder or special file at the name leaves `mode` as given; the rename then decides.
  if (::fstatat(parent->fd, parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return std::unexpected(OsError::from_errno(ELOOP));
    // An existing file keeps its bits; set-id bits are dropped, as the kernel drops them
    // on any write.
    if (S_ISREG(st.st_mode)) mode = static_cast<unsigned>(st.st_mode & 0777);
  } else if (errno != ENOENT) {
    // Any other stat failure stops the write before anything is created.
    return std::unexpected(OsError::last());
  }

  int fd;
  do {
    // O_EXCL: an existing file at the temporary name fails with EEXIST and is never reused.
    fd = ::openat(parent->fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                  static_cast<mode_t>(new_file_mode & 0777));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(OsError::last());

  // `open` says whether fd still needs closing. The temporary name is unlinked in either case.
  auto fail = [&](OsError error, bool open) -> SysResult<void> {
    if (open) ::close(fd);
    (void)::unlinkat(parent->fd, temp.c_str(), 0);
    return std::unexpected(std::move(error));
  };
  if (mode && ::fchmod(fd, static_cast<mode_t>(*mode & 0777)) != 0) return fail(OsError::last(), true);
  if (auto written = write_all(fd, bytes); !written) return fail(written.error(), true);
  if (::fsync(fd) != 0) return fail(OsError::last(), true);
  // After close the descriptor is gone even on error, so only the unlink remains.
  if (::close(fd) != 0 && errno != EINTR) return fail(OsError::last(), false);
  // Both names are in the same folder, so the rename replaces the target in one step.
  if (::renameat(parent->fd, temp.c_str(), parent->fd, parent->name.c_str()) != 0) {
    return fail(OsError::last(), false);
  }
  // Flushes the folder so the rename itself is on disk.
  return flush_folder(parent->fd);
}

// Both paths are resolved through open_parent.
SysResult<void> rename_beneath_no_replace(const DirectoryHandle& root, std::string_view from, std::string_view to) {
  auto source = open_parent(root, from);
  if (!source) return std::unexpected(source.error());
  auto target = open_parent(root, to);
  if (!target) return std::unexpected(target.error());
  // RENAME_NOREPLACE fails with EEXIST when `to` exists, instead of overwriting it.
  if (::renameat2(source->fd, source->name.c_str(), target->fd, target->name.c_str(), RENAME_NOREPLACE) != 0) {
    return std::unexpected(OsError::last());
  }
  // Both folders gained or lost an entry, so both are flushed. When they are the same folder it is
  // flushed twice.
  if (auto flushed = flush_folder(target->fd); !flushed) return flushed;
  return flush_folder(source->fd);
}

SysResult<void> remove_file_beneath(const DirectoryHandle& root, std::string_view relative) {
  // A folder on the way that cannot be opened fails the removal: it may be away only for
  // a moment (renamed, swapped), and the file in it would then outlive a removal
  // reported as done.
  auto parent = open_parent(root, relative);
  if (!parent) return std::unexpected(parent.error());
  struct stat st {};
  // Nothing at the name counts as already removed.
  if (::fstatat(parent->fd, parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(OsError::last());
  }
  // Folders go through remove_folder_beneath or remove_tree_beneath.
  if (S_ISDIR(st.st_mode)) return std::unexpected(OsError::from_errno(EISDIR));
  if (::unlinkat(parent->fd, parent->name.c_str(), 0) != 0) {
    // Vanishing between the stat and the unlink also counts as done.
    if (errno == ENOENT) return {};
    return std::unexpected(OsError::last());
  }
  return flush_folder(parent->fd);
}

// Unlike remove_file_beneath, a missing folder here is an error.
SysResult<void> remove_folder_beneath(const DirectoryHandle& root, std::string_view relative) {
  auto parent = open_parent(root, relative);
  if (!parent) return std::unexpected(parent.error());
  struct stat st {};
  if (::fstatat(parent->fd, parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(OsError::last());
  }
  if (!S_ISDIR(st.st_mode)) return std::unexpected(OsError::from_errno(ENOTDIR));
  if (::unlinkat(parent->fd, parent->name.c_str(), AT_REMOVEDIR) != 0) {
    // rmdir may report a non-empty folder as EEXIST or ENOTEMPTY; callers see only ENOTEMPTY.
    if (errno == EEXIST) return std::unexpected(OsError::from_errno(ENOTEMPTY));
    return std::unexpected(OsError::last());
  }
  return flush_folder(parent->fd);
}

// Walks the path one part at a time from the root, creating each missing part relative to the
// previous part's descriptor. Existing parts are accepted only if they are real folders.
SysResult<void> make_folders_beneath(const DirectoryHandle& root, std::string_view relative, unsigned mode) {
  std::optional<DirectoryHandle> current;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = relative.find('/', start);
    // For "a/b", the first pass takes "a" (slash at 1); the second starts at 2 and finds none, so
    // it takes the rest, "b".
    std::string name(relative.substr(start, slash == std::string_view::npos ? relative.npos : slash - start));
    if (!is_plain_name(name)) return std::unexpected(OsError::from_errno(EINVAL));
    int at = current ? current->descriptor() : root.descriptor();
    // Creates the part with `mode` less the umask.
    if (::mkdirat(at, name.c_str(), static_cast<mode_t>(mode & 07777)) == 0) {
      // Only a newly created part changes its parent, so only then is the parent flushed.
      if (auto flushed = flush_folder(at); !flushed) return flushed;
    } else if (errno != EEXIST) {
      return std::unexpected(OsError::last());
    }
    // Opening the next step without following links also proves that what was there
    // already is a folder and not a link to one somewhere else.
    int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A link in the way is reported as ENOTDIR, not as ELOOP.
    if (fd < 0) return std::unexpected(OsError::from_errno(errno == ELOOP ? ENOTDIR : errno));
    auto next = DirectoryHandle::adopt(fd);
    // The last part was opened only as a check; its handle closes on return.
    if (slash == std::string_view::npos) return {};
    current.emplace(std::move(next));
    start = slash + 1;
  }
}

// An empty path flushes the root itself.
SysResult<void> sync_folder_beneath(const DirectoryHandle& root, std::string_view relative) {
  if (relative.empty()) return flush_folder(root.descriptor());
  auto folder = root.open_beneath(relative);
  if (!folder) return std::unexpected(folder.error());
  return flush_folder(folder->descriptor());
}

// Creates the file directly at its final name, with no temporary file, so an existing entry fails
// with EEXIST. Permissions are `mode` less the umask.
SysResult<void> create_file_beneath(const DirectoryHandle& root, std::string_view relative, std::string_view bytes,
                                    unsigned mode) {
  auto parent = open_parent(root, relative);
  if (!parent) return std::unexpected(parent.error());
  int fd;
  do {
    fd = ::openat(parent->fd, parent->name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                  static_cast<mode_t>(mode & 0777));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(OsError::last());
  // O_EXCL guarantees the file at this name was created here, so a failure may unlink it.
  auto fail = [&](OsError error, bool open) -> SysResult<void> {
    if (open) ::close(fd);
    (void)::unlinkat(parent->fd, parent->name.c_str(), 0);
    return std::unexpected(std::move(error));
  };
  if (auto written = write_all(fd, bytes); !written) return fail(written.error(), true);
  if (::fsync(fd) != 0) return fail(OsError::last(), true);
  if (::close(fd) != 0 && errno != EINTR) return fail(OsError::last(), false);
  return flush_folder(parent->fd);
}

namespace {

// Empties the open folder `dir` depth first. Each sub-folder is opened O_NOFOLLOW from
// its parent's descriptor, so the walk never leaves the tree it started in. One
// descriptor is held per level: a tree deeper than the process may open fails (EMFILE)
// with what was removed so far gone.
SysResult<void> empty_folder(const DirectoryHandle& dir) {
  // The listing is taken once. Entries added during the walk are not seen.
  auto entries = dir.entries();
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    if (entry.kind == EntryKind::directory) {
      // Not following links means a folder swapped for a link is not entered.
      int child = ::openat(dir.descriptor(), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) {
        auto held = DirectoryHandle::adopt(child);
        if (auto emptied = empty_folder(held); !emptied) return emptied;
        // The child is emptied first, since rmdir refuses a non-empty folder.
        if (::unlinkat(dir.descriptor(), entry.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
          return std::unexpected(OsError::last());
        }
        continue;
      }
      // Vanished since the listing: nothing to do.
      if (errno == ENOENT) continue;
      // Swapped for a link or a file since the listing: that name alone goes.
      if (errno != ELOOP && errno != ENOTDIR) return std::unexpected(OsError::last());
    }
    // Files, links and names that stopped being folders are unlinked.
    if (::unlinkat(dir.descriptor(), entry.name.c_str(), 0) != 0 && errno != ENOENT) {
      return std::unexpected(OsError::last());
    }
  }
  return {};
}

}  // namespace

// A missing name counts as removed. A link or file at the name is unlinked alone. A folder is
// emptied, removed, and its parent flushed.
SysResult<void> remove_tree_beneath(const DirectoryHandle& root, std::string_view relative) {
  auto parent = open_parent(root, relative);
  if (!parent) return std::unexpected(parent.error());
  int fd = ::openat(parent->fd, parent->name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    // ELOOP or ENOTDIR means the name is not a real folder: only the name is removed.
    if (errno != ELOOP && errno != ENOTDIR) return std::unexpected(OsError::last());
    if (::unlinkat(parent->fd, parent->name.c_str(), 0) != 0 && errno != ENOENT) {
      return std::unexpected(OsError::last());
    }
    return flush_folder(parent->fd);
  }
  auto folder = DirectoryHandle::adopt(fd);
  // A failure partway leaves the entries already removed gone.
  if (auto emptied = empty_folder(folder); !emptied) return emptied;
  // Vanished after being emptied still counts as removed.
  if (::unlinkat(parent->fd, parent->name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    return std::unexpected(OsError::last());
  }
  return flush_folder(parent->fd);
}

}  // namespace qvl::sys
