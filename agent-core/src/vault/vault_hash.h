#pragma once

#include <string>

#include "vault/canonical_vault.h"

namespace qvl::core {

// The short name of a vault: sha256_hex of its canonical path text, byte for byte. It
// names the vault's lock files and its folder of operation records, so every program of
// the system finds the same files for one vault.
std::string vault_hash(const CanonicalVault& vault);

}  // namespace qvl::core
