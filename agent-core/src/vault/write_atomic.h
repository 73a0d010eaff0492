#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/fault.h"

namespace qvl::core {

// Who may read a file that write_atomic creates. An existing target always keeps its own
// permission bits; these apply to new files and to the folders made on the way
// (less the umask).
enum class FileMode {
  kShared,      // notes, exports, install records: files 0644, folders 0755
  kPrivate,     // anything under the configuration folder: files 0600, folders 0700
  kExecutable,  // installed programs: files 0755, folders 0755
};

// Writes `bytes` to `target` so that a reader sees either the old file or the new one,
// whole, and so does the target after a crash: the bytes go to a new temporary file
// ".qvl-write-{uuid}.tmp" in the target's folder, flushed to the disk, then moved over
// the target, and the folder flushed. The temporary file never outlives a failure; the
// target is never opened for writing, so after a failure it holds its old content.
// Missing folders above the target are created first.
// - a target without a file name (empty, "/", ending in "/", "." or ".."): INVALID_PATH
//   "没有父目录";
// - a link at the target name: refused (IO_ERROR, ELOOP), never followed;
// - any system failure (a folder cannot be made, the file cannot be written, flushed or
//   moved, the target is a folder): IO_ERROR with the system's message.
Result<void> write_atomic(const std::filesystem::path& target, std::string_view bytes, FileMode mode);

// A fresh name for the writer's temporary file: ".qvl-write-{uuid}.tmp".
std::string new_write_temp_name();

// Whether `name` is one that new_write_temp_name gives: what a writer killed mid-write
// leaves behind, and nothing a person would name a file.
bool is_write_temp_name(std::string_view name);

}  // namespace qvl::core
