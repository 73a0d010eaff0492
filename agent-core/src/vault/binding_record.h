#pragma once

#include <filesystem>
#include <string_view>

#include "base/fault.h"

namespace qvl::core {

// The desktop program's note of the vault it has bound for its agent socket, in the
// configuration folder: {"vault": canonical path, "" while none is bound}. Rewritten
// (a new file renamed over the old, so its inode changes) whenever the binding changes,
// and by every program start's first binding. It tells a reader that may rest on
// what it learnt from the running program (the launcher's vault pin) when to ask again:
// while the file keeps its stamp, the binding has not changed. A program that keeps no
// such file gives no such promise. Nothing is read from it; the stamp is the message.
inline constexpr std::string_view kBindingRecordFileName = "agent-binding.json";

// Writes the record for `vault` (empty: none bound), mode 0600. When that fails the old
// record is removed, so no stale stamp outlives a change.
Result<void> write_binding_record(const std::filesystem::path& config_dir, const std::filesystem::path& vault);

}  // namespace qvl::core
