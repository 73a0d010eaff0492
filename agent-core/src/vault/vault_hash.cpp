/*
 * Hashes the vault's canonical path text, in hex.
 */
#include "vault/vault_hash.h"

#include "base/sha256.h"

namespace qvl::core {

std::string vault_hash(const CanonicalVault& vault) { return sha256_hex(vault.text()); }

}  // namespace qvl::core
