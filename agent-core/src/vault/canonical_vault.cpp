/*
 * Builds CanonicalVault values: canonical_vault resolves any spelling through sys::canonical_path,
 * and with_config_folder returns a copy that records the resolved configuration folder only when
 * it lies inside the vault.
 */
#include "vault/canonical_vault.h"

#include "canonical_path.h"

namespace qvl::core {

CanonicalVault CanonicalVault::with_config_folder(const std::filesystem::path& config_dir) const {
  CanonicalVault vault = *this;
  auto config = sys::canonical_path(config_dir);
  if (config && sys::path_contains(path_, *config)) vault.config_folder_ = std::move(*config);
  return vault;
}

Result<CanonicalVault> canonical_vault(const std::filesystem::path& vault) {
  auto resolved = sys::canonical_path(vault);
  if (!resolved) return std::unexpected(io_fault(resolved.error()));
  return CanonicalVault(std::move(*resolved));
}

}  // namespace qvl::core
