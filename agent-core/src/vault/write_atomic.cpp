/*
 * Writes files through a temporary file in the target's folder, which sys::atomic_replace moves
 * over the target after the parent folders are made. The mode selects the permission bits for the
 * file and for the folders. Temporary names are a fixed prefix, a fresh identifier and a suffix;
 * is_write_temp_name checks for exactly that shape.
 */
#include "vault/write_atomic.h"

#include "atomic_replace.h"
#include "create_folders.h"
#include "base/identifier.h"

namespace qvl::core {

namespace {

unsigned file_bits(FileMode mode) {
  switch (mode) {
    case FileMode::kShared:
      return 0644;
    case FileMode::kPrivate:
      return 0600;
    case FileMode::kExecutable:
      return 0755;
  }
  // Reached only for a value outside the enum, which gets the private bits.
  return 0600;
}

// Only kPrivate gets 0700 folders; shared and executable both use 0755.
unsigned folder_bits(FileMode mode) { return mode == FileMode::kPrivate ? 0700 : 0755; }

constexpr std::string_view kTempPrefix = ".qvl-write-";
constexpr std::string_view kTempSuffix = ".tmp";

}  // namespace

std::string new_write_temp_name() {
  return std::string(kTempPrefix) + new_identifier() + std::string(kTempSuffix);
}

bool is_write_temp_name(std::string_view name) {
  // Prefix and suffix alone are not enough: the part between them must also pass
  // has_identifier_form.
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return false;
  name.remove_prefix(kTempPrefix.size());
  name.remove_suffix(kTempSuffix.size());
  return has_identifier_form(name);
}

Result<void> write_atomic(const std::filesystem::path& target, std::string_view bytes, FileMode mode) {
  std::filesystem::path name = target.filename();
  // filename() is empty for "dir/" or "/". Checking first keeps the later steps from working on a
  // folder name.
  if (name.empty() || name == "." || name == "..") return fail(kInvalidPath, "没有父目录");

  // The parent must exist before the temporary file can be made beside the target.
  if (auto made = sys::create_folders(target.parent_path(), folder_bits(mode)); !made) {
    return std::unexpected(io_fault(made.error()));
  }
  // A new temporary name is drawn on every call.
  if (auto replaced = sys::atomic_replace(target, new_write_temp_name(), bytes, file_bits(mode)); !replaced) {
    return std::unexpected(io_fault(replaced.error()));
  }
  return {};
}

}  // namespace qvl::core
