#pragma once

#include <filesystem>

#include "os_error.h"

namespace qvl::sys {

// The rule for every folder of ours in a place other users can reach (/tmp, $TMPDIR)
// or that we merely find (/run/user/<uid>): it must be a folder itself, not a link to one
// (lstat), owned by the effective user, with mode 0700. Anything else could let another
// user plant, read or swap what we keep there.

// Answers nothing when `folder` passes the rule, else why not ("... is not a private
// folder of this user: ..."); a name that cannot be examined gives its system error.
SysResult<void> check_private_folder(const std::filesystem::path& folder);

// Creates `folder` 0700 when it is missing (its parent must exist), then checks it with
// check_private_folder, whether it was just made or found. Answers the folder.
SysResult<std::filesystem::path> ensure_private_folder(const std::filesystem::path& folder);

// /run/user/<uid> of the effective user when it passes the rule; an error otherwise
// (it is absent on systems without a session manager).
SysResult<std::filesystem::path> user_runtime_folder();

// The system's temporary folder: $TMPDIR when it is an absolute path, else /tmp.
std::filesystem::path temp_folder();

// This user's private folder in the temporary folder, "qvl-<uid>", made and checked by
// ensure_private_folder. Whatever we create under the temporary folder goes inside it.
SysResult<std::filesystem::path> user_temp_folder();

}  // namespace qvl::sys
