/*
 * Text rules for naming copied images and placing them: which extensions count as images, where a
 * note's assets folder lies, and how a copy's stem and numbered name are formed. None of these
 * functions reads or writes the disk.
 */
#include "vault/image_naming.h"

#include <filesystem>

#include "base/ascii_case.h"
#include "base/utf8.h"

namespace qvl::app {
namespace {

constexpr std::size_t kMaxStemCharacters = 40;
// Characters never kept in a stem. All are ASCII, so a one-byte scalar test finds them.
constexpr std::string_view kRefusedInNames = "\"*/:<>?\\|";

}  // namespace

std::optional<std::string> supported_image_extension(std::string_view file_name) {
  std::string extension = std::filesystem::path(file_name).filename().extension().string();
  // extension() keeps the dot, so a size below 2 means there is no extension, or only a bare dot.
  if (extension.size() < 2 || !core::is_valid_utf8(extension)) return std::nullopt;
  std::string lower = core::ascii_lower(std::string_view(extension).substr(1));
  if (lower == "jpeg") return "jpg";
  for (std::string_view type : {"png", "jpg", "gif", "webp", "svg", "bmp"}) {
    if (lower == type) return lower;
  }
  return std::nullopt;
}

std::string note_assets_relative(std::string_view note_relative) {
  std::size_t slash = note_relative.rfind('/');
  // A leading slash counts as no folder: "/n.md" and "n.md" both give "assets", while "d/e/n.md"
  // gives "d/e/assets".
  if (slash == std::string_view::npos || slash == 0) return "assets";
  return std::string(note_relative.substr(0, slash)) + "/assets";
}

std::filesystem::path note_assets_dir(const std::filesystem::path& vault_root, std::string_view note_relative) {
  return vault_root / note_assets_relative(note_relative);
}

std::string copied_image_stem(std::string_view file_name) {
  std::string stem = std::filesystem::path(file_name).filename().stem().string();
  if (!core::is_valid_utf8(stem)) return "image";
  std::string kept;
  std::size_t characters = 0;
  std::size_t at = 0;
  // Refused characters are skipped without being counted, so the 40 counts only kept scalars; for
  // example, "a:b" keeps "ab".
  while (at < stem.size() && characters < kMaxStemCharacters) {
    std::size_t start = at;
    if (!core::next_scalar(stem, at)) break;
    std::string_view character(stem.data() + start, at - start);
    if (character.size() == 1 && kRefusedInNames.find(character[0]) != std::string_view::npos) continue;
    kept.append(character);
    ++characters;
  }
  return kept.empty() ? "image" : kept;
}

std::string copied_image_name(std::string_view stem, std::string_view type, unsigned counter) {
  std::string name(stem);
  if (counter > 0) name += "-" + std::to_string(counter);
  return name + "." + std::string(type);
}

}  // namespace qvl::app
