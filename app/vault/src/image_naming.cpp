/*
 * Naming helpers for images copied into a vault. They map an extension to the type used in the
 * copy's name, clean a stem down to at most 40 characters, build numbered candidate names, and
 * pick the assets folder beside a note.
 */
#include "image_naming.h"

#include <array>
#include <utility>

#include "base/ascii_case.h"
#include "base/utf8.h"

namespace qvl::app {

std::optional<std::string> supported_image_extension(const std::filesystem::path& path) {
  std::string extension = path.extension().native();
  // A size below 2 means there is no extension, or only a lone dot.
  if (extension.size() < 2 || !core::is_valid_utf8(extension)) return std::nullopt;
  // Lowered in ASCII only, so "PNG" and "Png" both match "png".
  extension = core::ascii_lower(std::string_view(extension).substr(1));
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTypes = {{
      {"png", "png"}, {"jpg", "jpg"}, {"jpeg", "jpg"}, {"gif", "gif"},
      {"webp", "webp"}, {"svg", "svg"}, {"bmp", "bmp"},
  }};
  for (const auto& [found, type] : kTypes) {
    if (extension == found) return std::string(type);
  }
  return std::nullopt;
}

std::string copied_image_stem(const std::filesystem::path& path) {
  constexpr std::string_view kRemoved = "\"*/:<>?\\|";
  constexpr std::size_t kMaxCharacters = 40;
  const std::string stem = path.stem().native();
  if (!core::is_valid_utf8(stem)) return "image";
  std::string kept;
  std::size_t characters = 0;
  // Counts UTF-8 characters, not bytes. A lead byte and the continuation bytes after it (those of
  // the form 10xxxxxx) count as one character.
  for (std::size_t i = 0; i < stem.size() && characters < kMaxCharacters;) {
    std::size_t length = 1;
    while (i + length < stem.size() && (static_cast<unsigned char>(stem[i + length]) & 0xC0) == 0x80) ++length;
    // Only single-byte characters can be removed, because no byte of a multibyte character is
    // compared. For example, "a:b?" keeps "ab".
    if (length > 1 || kRemoved.find(stem[i]) == std::string_view::npos) {
      kept.append(stem, i, length);
      ++characters;
    }
    i += length;
  }
  return kept.empty() ? "image" : kept;
}

// Counter 0 gives "cat.png" and counter 2 gives "cat-2.png".
std::string copied_image_name(std::string_view stem, std::string_view type, unsigned counter) {
  std::string name(stem);
  if (counter > 0) name += "-" + std::to_string(counter);
  name += ".";
  name += type;
  return name;
}

std::filesystem::path note_assets_dir(const std::filesystem::path& vault_root, std::string_view note_relative) {
  const std::size_t slash = note_relative.rfind('/');
  // No slash ("n.md") and a leading one ("/n.md") both give the root's assets folder. "notes/n.md"
  // gives "notes/assets".
  if (slash == std::string_view::npos || slash == 0) return vault_root / "assets";
  return vault_root / std::filesystem::path(std::string(note_relative.substr(0, slash))) / "assets";
}

}  // namespace qvl::app
