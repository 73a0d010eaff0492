#pragma once

#include <optional>
#include <string_view>

#include "base/fault.h"
#include "directory_handle.h"

namespace qvl::core {

// The writes a commit and its rollback make, each below an open folder `root` (the vault,
// or the folder of an outside file a note was imported from) and never outside it: a
// folder on the way swapped for a link makes the step fail (IO_ERROR) instead of writing
// where the link leads. `relative` is "/"-separated plain names below `root`.
//
// The programs use system_commit_files(). A test derives from it to fail or hold a chosen
// step, so a commit can be broken at any point on a real vault.
class CommitFiles {
 public:
  virtual ~CommitFiles() = default;

  // write_atomic below `root`: a reader sees the old file or the new one whole; an existing
  // file keeps its mode, a new one gets `mode` when given, else 0644 less the umask.
  virtual Result<void> write_atomic(const sys::DirectoryHandle& root, std::string_view relative,
                                    std::string_view bytes, std::optional<unsigned> mode);
  // Renames only when nothing is at `to` (IO_ERROR EEXIST otherwise).
  virtual Result<void> rename_no_replace(const sys::DirectoryHandle& root, std::string_view from,
                                         std::string_view to);
  // Removes a file (never a folder); nothing at the name is success, a folder on the
  // way that cannot be opened is not.
  virtual Result<void> remove(const sys::DirectoryHandle& root, std::string_view relative);
  // Removes an empty folder (IO_ERROR ENOENT, ENOTDIR, ENOTEMPTY as the system says).
  virtual Result<void> remove_folder(const sys::DirectoryHandle& root, std::string_view relative);
  // Makes a folder with its missing parents (0755 less the umask).
  virtual Result<void> make_folder(const sys::DirectoryHandle& root, std::string_view relative);
  // Flushes the entries of a folder ("" for `root`).
  virtual Result<void> sync_folder(const sys::DirectoryHandle& root, std::string_view relative);
};

CommitFiles& system_commit_files();

}  // namespace qvl::core
