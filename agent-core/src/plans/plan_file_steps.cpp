#include "plans/plan_file_steps.h"

#include <cerrno>
#include <system_error>

#include "base/base64.h"
#include "create_folders.h"
#include "plans/operation_history.h"
#include "regular_file.h"
#include "sync_folder.h"
#include "vault/write_atomic.h"

namespace qvl::core {
namespace {

namespace fs = std::filesystem;

// symlink_status, with "nothing at that name" (also a file where a folder on the way
// should be) told apart from a real failure.
Result<fs::file_status> status_of(const fs::path& path) {
  std::error_code error;
  fs::file_status status = fs::symlink_status(path, error);
  if (error) {
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
      return fs::file_status(fs::file_type::not_found);
    }
    return std::unexpected(io_fault(error));
  }
  return status;
}

// A removal the operation record counts on must outlast a power cut like the writes do,
// or the removed file could come back beside its moved copy.
Result<void> removal_made_durable(const fs::path& removed) {
  if (auto synced = sys::sync_folder(removed.parent_path()); !synced) return std::unexpected(io_fault(synced.error()));
  return {};
}

}  // namespace

Result<TargetContent> read_change_target(const fs::path& target) {
  auto status = status_of(target);
  if (!status) return std::unexpected(status.error());
  if (status->type() == fs::file_type::not_found) return TargetContent{};
  if (status->type() != fs::file_type::regular)
    return TargetContent{.present = true, .base64 = std::nullopt};

  std::string bytes;
  auto read = sys::read_regular_file(target, bytes);
  if (!read) {
    // Gone between the two looks: nothing at the name after all.
    if (read.error().code == ENOENT) return TargetContent{};
    return std::unexpected(io_fault(read.error()));
  }
  if (!*read) return TargetContent{.present = true, .base64 = std::nullopt};
  return TargetContent{.present = true, .base64 = base64_encode(bytes)};
}

Result<void> write_change_side(const fs::path& target, std::string_view base64) {
  auto bytes = base64_decode(base64);
  if (!bytes) return fail(kInvalidRecord, kDamagedRecordMessage);
  return write_atomic(target, *bytes, FileMode::kShared);
}

Result<void> remove_change_target(const fs::path& target) {
  auto status = status_of(target);
  if (!status) return std::unexpected(status.error());
  if (status->type() == fs::file_type::not_found) return {};
  if (status->type() == fs::file_type::directory) return std::unexpected(io_fault(EISDIR));
  std::error_code error;
  fs::remove(target, error);
  if (error) return std::unexpected(io_fault(error));
  return removal_made_durable(target);
}

Result<FolderState> folder_state(const fs::path& folder) {
  auto status = status_of(folder);
  if (!status) return std::unexpected(status.error());
  if (status->type() == fs::file_type::not_found) return FolderState::kAbsent;
  return status->type() == fs::file_type::directory ? FolderState::kFolder : FolderState::kOther;
}

Result<void> make_category(const fs::path& folder) {
  if (auto made = sys::create_folders(folder, 0755); !made)
    return std::unexpected(io_fault(made.error()));
  return {};
}

Result<void> remove_empty_category(const fs::path& folder) {
  auto state = folder_state(folder);
  if (!state) return std::unexpected(state.error());
  // fs::remove would take a file or a link at this name just as well; a category step
  // removes nothing but the empty folder it made.
  if (*state == FolderState::kAbsent) return std::unexpected(io_fault(ENOENT));
  if (*state == FolderState::kOther) return std::unexpected(io_fault(ENOTDIR));
  std::error_code error;
  fs::remove(folder, error);
  if (error) return std::unexpected(io_fault(error));
  return removal_made_durable(folder);
}

}  // namespace qvl::core
