#include "vault/canonical_vault.h"

#include "canonical_path.h"

namespace qvl::core {

Result<CanonicalVault> canonical_vault(const std::filesystem::path& vault) {
  auto resolved = sys::canonical_path(vault);
  if (!resolved) return std::unexpected(io_fault(resolved.error()));
  return CanonicalVault(std::move(*resolved));
}

}  // namespace qvl::core
