#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qvl::bench {

// What the generated vault looks like. The same options always give the same bytes.
struct VaultShape {
  std::uint64_t seed = 20240615;
  int notes = 10000;
  int categories = 200;
  std::size_t min_bytes = 1024;
  std::size_t max_bytes = 20 * 1024;
  int rare_word_notes = 12;  // notes that hold the rare word
};

// A word found in `rare_word_notes` notes only, sometimes capitalised, and one found in
// nearly every note.
inline constexpr const char* kRareWord = "marzipan";
inline constexpr const char* kCommonWord = "project";

struct GeneratedVault {
  int notes = 0;
  std::uintmax_t bytes = 0;
};

// Writes the vault into `folder` (created; existing notes of the same names are
// overwritten): `shape.categories` folders of notes in Chinese and English with dated
// headings, code fences and wiki links between them (by title, by folder path, with
// labels and headings, and some titles shared by two folders). One note at a time, so
// the generator's memory does not grow with the vault.
GeneratedVault generate_vault(const std::filesystem::path& folder, const VaultShape& shape);

// A text naming the shape, stored beside the vault so an existing vault is reused only
// when it was made from the same shape.
std::string shape_stamp(const VaultShape& shape);

// Makes the vault in `folder` unless one of the same shape is there already (its stamp
// says so), replacing whatever else is there; says on standard output when it generates.
void ensure_vault(const std::filesystem::path& folder, const VaultShape& shape);

}  // namespace qvl::bench
