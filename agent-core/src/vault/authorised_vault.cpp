#include "vault/authorised_vault.h"

#include "base/utf8.h"

namespace qvl::core {

namespace {
constexpr std::string_view kAuthoriseFirst = "请在设置 > AI 工具接入中授权笔记库";
}  // namespace

Result<AuthorisedVault> require_authorised_vault(const std::filesystem::path& config_dir) {
  auto access = load_access(config_dir);
  if (!access) return std::unexpected(access.error());
  if (!access->enabled) return fail(kPermissionDenied, kAuthoriseFirst);

  // A NUL byte would be cut off by the system's calls and resolve to another folder.
  if (access->vault_path.find('\0') != std::string::npos) {
    return fail(kPermissionDenied, kAuthoriseFirst);
  }
  // Paths are UTF-8 texts everywhere after this (records, results, the grant itself);
  // a vault named otherwise could be read but never committed to.
  if (!is_valid_utf8(access->vault_path)) return fail(kInvalidPath, kInvalidGrantFolderMessage);
  auto vault = canonical_vault(access->vault_path);
  if (!vault) return std::unexpected(vault.error());
  // The user authorised the folder that the canonical path named at that moment, not
  // whatever a link at that place leads to now.
  if (vault->text() != access->vault_path) return fail(kPermissionDenied, kAuthoriseFirst);
  return AuthorisedVault{std::move(*access), vault->with_config_folder(config_dir)};
}

}  // namespace qvl::core
