/*
 * Default CommitFiles steps. Each one forwards to a system call confined beneath `root` and turns
 * a system error into an IO fault through `checked`. system_commit_files hands out one shared
 * instance, and since every step is virtual, a derived object can replace any one of them.
 */
#include "plans/commit_files.h"

#include "beneath_writes.h"
#include "vault/write_atomic.h"

namespace qvl::core {
namespace {

Result<void> checked(sys::SysResult<void> done) {
  if (!done) return std::unexpected(io_fault(done.error()));
  return {};
}

}  // namespace

Result<void> CommitFiles::write_atomic(const sys::DirectoryHandle& root, std::string_view relative,
                                       std::string_view bytes, std::optional<unsigned> mode) {
  // Each call takes a fresh temporary name. 0644 is passed alongside `mode` to write_file_beneath.
  return checked(sys::write_file_beneath(root, relative, new_write_temp_name(), bytes, 0644, mode));
}

Result<void> CommitFiles::rename_no_replace(const sys::DirectoryHandle& root, std::string_view from,
                                            std::string_view to) {
  return checked(sys::rename_beneath_no_replace(root, from, to));
}

Result<void> CommitFiles::remove(const sys::DirectoryHandle& root, std::string_view relative) {
  return checked(sys::remove_file_beneath(root, relative));
}

Result<void> CommitFiles::remove_folder(const sys::DirectoryHandle& root, std::string_view relative) {
  return checked(sys::remove_folder_beneath(root, relative));
}

Result<void> CommitFiles::make_folder(const sys::DirectoryHandle& root, std::string_view relative) {
  return checked(sys::make_folders_beneath(root, relative, 0755));
}

Result<void> CommitFiles::sync_folder(const sys::DirectoryHandle& root, std::string_view relative) {
  return checked(sys::sync_folder_beneath(root, relative));
}

CommitFiles& system_commit_files() {
  // This is a function-local static, built on first use, and C++ makes its initialisation
  // thread-safe.
  static CommitFiles files;
  return files;
}

}  // namespace qvl::core
