#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "os_error.h"

namespace qvl::sys {

// A new file written whole and flushed to the disk beside its target, waiting to be
// moved over it. Until commit() the target is untouched; a StagedReplace dropped without
// a successful commit() removes its temporary file.
class StagedReplace {
 public:
  StagedReplace(StagedReplace&& other) noexcept;
  StagedReplace& operator=(StagedReplace&& other) noexcept;
  StagedReplace(const StagedReplace&) = delete;
  StagedReplace& operator=(const StagedReplace&) = delete;
  ~StagedReplace();

  // Moves the temporary file over the target (rename(2): a reader sees the old file or
  // the new one, never a mixture) and flushes the folder so the move survives a crash.
  // A failed move removes the temporary file and leaves the target as it was. A failure
  // to flush the folder is reported too, but by then the target already holds the new
  // bytes. Calling it again after it ran fails with EINVAL.
  SysResult<void> commit();

  const std::filesystem::path& temp_path() const { return temp_; }

 private:
  friend SysResult<StagedReplace> stage_replace(const std::filesystem::path&, std::string_view,
                                                std::string_view, unsigned);
  StagedReplace(std::filesystem::path target, std::filesystem::path temp, std::filesystem::path folder)
      : target_(std::move(target)), temp_(std::move(temp)), folder_(std::move(folder)) {}
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temp_;    // empty once moved over the target or removed
  std::filesystem::path folder_;
};

// Writes `bytes` to a new file named `temp_name` in the target's folder (which must
// exist), flushes it, and answers it staged for commit().
//
// - `temp_name` is a plain file name; an existing file of that name is never touched
//   (O_EXCL: the call fails with EEXIST).
// - The new file gets the permission bits of an existing regular target, so a replace
//   keeps the target's mode (set-id bits are not carried over, as the kernel drops them
//   on any write); without a target it is created with `new_file_mode` less the umask.
// - A link at the target name is refused with ELOOP and never followed, so a write can
//   never land outside the folder it names.
// - Every failure removes the temporary file before it returns; a write that stops
//   making progress fails with "failed to write whole buffer".
SysResult<StagedReplace> stage_replace(const std::filesystem::path& target, std::string_view temp_name,
                                       std::string_view bytes, unsigned new_file_mode);

// Writes all of `bytes` to `fd`, retrying after EINTR; a write that stops making progress
// fails with "failed to write whole buffer".
SysResult<void> write_all(int fd, std::string_view bytes);

// stage_replace and commit in one: replaces `target` with `bytes` so that a reader,
// or the target after a crash, shows either the old content whole or the new one whole.
// No temporary file outlives a failure.
SysResult<void> atomic_replace(const std::filesystem::path& target, std::string_view temp_name,
                               std::string_view bytes, unsigned new_file_mode);

}  // namespace qvl::sys
