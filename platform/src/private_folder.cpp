/*
 * Checks and creates per-user folders that must be real directories owned by the effective user
 * with mode exactly 0700. It uses lstat, so a link at the name fails instead of being followed.
 * ensure_private_folder makes a missing folder and then applies the same rule as
 * check_private_folder. user_runtime_folder and user_temp_folder only choose which path to check.
 */
#include "private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace qvl::sys {

namespace {

OsError refused(const std::filesystem::path& folder, const char* why) {
  return OsError::own(folder.string() + " is not a private folder of this user: " + why);
}

SysResult<void> private_folder_rule(const std::filesystem::path& folder, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return std::unexpected(refused(folder, "it is a link"));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(refused(folder, "it is not a folder"));
  if (st.st_uid != ::geteuid()) return std::unexpected(refused(folder, "another user owns it"));
  // Masking with 07777 keeps the setuid, setgid and sticky bits, so 01700 fails as 0750 does; only
  // exactly 0700 passes.
  if ((st.st_mode & 07777) != 0700) return std::unexpected(refused(folder, "its mode is not 0700"));
  return {};
}

}  // namespace

SysResult<void> check_private_folder(const std::filesystem::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(OsError::last());
  return private_folder_rule(folder, st);
}

SysResult<std::filesystem::path> ensure_private_folder(const std::filesystem::path& folder) {
  // Looked at first: the folder is there on every call but the first, and every tool call
  // looks for the desktop program's socket in it.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected(OsError::last());
    // EEXIST means another process made the name between lstat and mkdir; the second lstat then
    // checks whatever is there, link or not.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(OsError::last());
    if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(OsError::last());
  }
  if (auto checked = private_folder_rule(folder, st); !checked) return std::unexpected(checked.error());
  return folder;
}

SysResult<std::filesystem::path> user_runtime_folder() {
  std::filesystem::path folder = "/run/user/" + std::to_string(::geteuid());
  if (auto checked = check_private_folder(folder); !checked) return std::unexpected(checked.error());
  return folder;
}

std::filesystem::path temp_folder() {
  const char* chosen = std::getenv("TMPDIR");
  // A relative or empty TMPDIR is ignored: TMPDIR=tmp gives /tmp.
  if (chosen != nullptr && chosen[0] == '/') return chosen;
  return "/tmp";
}

SysResult<std::filesystem::path> user_temp_folder() {
  return ensure_private_folder(temp_folder() / ("qvl-" + std::to_string(::geteuid())));
}

}  // namespace qvl::sys
