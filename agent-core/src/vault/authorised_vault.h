#pragma once

#include <filesystem>

#include "vault/access.h"
#include "vault/canonical_vault.h"
#include "base/fault.h"

namespace qvl::core {

// An enabled grant together with its vault in the canonical form that every later step
// of a call works on.
struct AuthorisedVault {
  Access access;
  CanonicalVault vault;
};

// Where every tool call begins: loads the grant from `config_dir` and answers it with its
// vault. The grant is loaded afresh each time, so a save takes effect at the next call.
// - load_access's failure is the answer;
// - access is off: PERMISSION_DENIED "请在设置 > AI 工具接入中授权笔记库";
// - the stored vault path is not UTF-8: INVALID_PATH "授权目录无效";
// - the vault cannot be resolved: IO_ERROR with the system's message;
// - the stored vault path no longer resolves to itself (the folder was replaced by a
//   link to somewhere else, or the file was edited by hand): the grant does not follow
//   it, PERMISSION_DENIED "请在设置 > AI 工具接入中授权笔记库" until the user authorises
//   the vault again.
// Whether the vault is a folder is not tested here. The vault answered knows the
// configuration folder (CanonicalVault::with_config_folder), so no path reaches into it.
Result<AuthorisedVault> require_authorised_vault(const std::filesystem::path& config_dir);

}  // namespace qvl::core
