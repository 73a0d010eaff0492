/*
 * Checks that vault_hash is the SHA-256 hex of the canonical vault path, so a link to a folder
 * hashes like the folder, while a prefix sibling or a folder differing only in case gets another
 * hash.
 */
#include "vault/vault_hash.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/sha256.h"
#include "temp_dir.h"

namespace qvl::core {
namespace {

TEST(VaultHash, IsTheHashOfTheCanonicalTextAndDiffersBetweenVaults) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "Notes");
  std::filesystem::create_directory(dir / "Notes2");
  std::filesystem::create_directory(dir / "notes");
  std::filesystem::create_directory_symlink(dir / "Notes", dir / "alias");

  auto notes = vault_hash(canonical_vault(dir / "Notes").value());
  EXPECT_EQ(notes, sha256_hex((dir / "Notes").native()));
  EXPECT_EQ(vault_hash(canonical_vault(dir / "alias").value()), notes);
  EXPECT_NE(vault_hash(canonical_vault(dir / "Notes2").value()), notes);
  EXPECT_NE(vault_hash(canonical_vault(dir / "notes").value()), notes);
}

}  // namespace
}  // namespace qvl::core
