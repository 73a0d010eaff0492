#pragma once

#include <string>

#include "vault/canonical_vault.h"

namespace qvl::core {

// What the tool server's vault guard hands to the rest of one tool call: the vault the
// call was admitted for and the grant generation it was admitted under. Every later
// step refuses to act when the grant no longer names both.
struct VaultPin {
  CanonicalVault vault;
  std::string generation;
};

}  // namespace qvl::core
