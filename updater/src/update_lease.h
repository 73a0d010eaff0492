#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "exit_failure.h"

namespace qvl::update {

// The update lease ".qvl-update.json" in the install folder: which installer process owns
// the update in progress. Taking it and dropping it both happen under the exclusive lock
// on ".qvl-update.lock" (the vault locks' flock), so two installers can never both take
// it, and a "cancel" can never delete a lease that another installer has just written.

inline constexpr std::string_view kAnotherInstallRunning = "已有安装正在进行";
inline constexpr std::string_view kInstallerExited = "安装器进程已退出";
inline constexpr std::string_view kLeaseNotOwned = "更新通知不属于当前安装器";
inline constexpr std::string_view kCancelOfOtherLease = "不能撤销其他安装器的更新";

// {"owner":<owner>,"started":<started>}: compact, no final line feed.
std::string lease_json(std::uint32_t owner, std::uint64_t started);

// Takes the lease for `owner` (a running process; its start time is recorded with it).
// The same owner's live lease is kept byte for byte; a stale lease (its process ended or
// its id reused) is replaced through ".qvl-update.tmp" renamed over the record; another
// owner's live lease fails with "已有安装正在进行", and so does a lock held by another
// take, at once. Creates the install folder when missing.
UpdateResult<void> acquire_update_lease(const std::filesystem::path& install, std::uint32_t owner);

// Succeeds only when the lease names `owner` and that process runs now with the recorded
// start time; "更新通知不属于当前安装器" otherwise. No lease file: the system's
// not-found error; a lease that does not parse: the JSON reader's message.
UpdateResult<void> check_lease_owner(const std::filesystem::path& install, std::uint32_t owner);

// Drops `owner`'s lease, live or stale. No lease file: success. A lease of another owner:
// "不能撤销其他安装器的更新". A lease that cannot be examined for any reason but "not
// found" is an error, never success.
UpdateResult<void> cancel_update(const std::filesystem::path& install, std::uint32_t owner);

std::unexpected<ExitFailure> installer_exited_error();

}  // namespace qvl::update
