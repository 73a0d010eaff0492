#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/fault.h"

namespace qvl::core {

// The single file-system steps that a commit and its rollback are made of. Every path here
// is already resolved by the path rules; nothing follows a link at the last name.

// What a change's target holds now, in the terms of a change side.
struct TargetContent {
  bool present = false;               // something is at the name (a file, folder, link, ...)
  std::optional<std::string> base64;  // the bytes in Base64 when it is a regular file
};

// Looks at `target` without following a link at the name: nothing there (also when a
// folder on the way is a file) is not present; a regular file is read and encoded; a
// link, folder, FIFO or device is present without content, so it never equals a side.
// A status or read failure is IO_ERROR with the system's message.
Result<TargetContent> read_change_target(const std::filesystem::path& target);

// Decodes the Base64 side `base64` and stores it at `target` with write_atomic (new files
// 0644, an existing file keeps its mode).
// - `base64` is not canonical Base64: INVALID_RECORD "恢复记录损坏";
// - write_atomic's faults.
Result<void> write_change_side(const std::filesystem::path& target, std::string_view base64);

// Removes what is at `target`; nothing there is success. A folder is never removed here
// (IO_ERROR, EISDIR); any other failure is IO_ERROR with the system's message.
Result<void> remove_change_target(const std::filesystem::path& target);

// What is at a category's path, seen without following a link at the name.
enum class FolderState { kAbsent, kFolder, kOther };
Result<FolderState> folder_state(const std::filesystem::path& folder);

// Creates `folder` with its missing parents (0755 less the umask); IO_ERROR on failure.
Result<void> make_category(const std::filesystem::path& folder);

// Removes the empty folder `folder`: IO_ERROR ENOENT when nothing is there, ENOTDIR when
// it is not a folder (a link to one included), ENOTEMPTY when it holds anything, the
// system's error otherwise.
Result<void> remove_empty_category(const std::filesystem::path& folder);

}  // namespace qvl::core
