#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qvl::app {

// The type a copied image is named with, from its extension (ASCII letter case ignored):
// png, jpg (also for jpeg, so a copied JPEG always ends in ".jpg"), gif, webp, svg, bmp;
// none for any other extension, a missing one, or one that is not UTF-8.
std::optional<std::string> supported_image_extension(const std::filesystem::path& path);

// The stem a copied image is named with: the file's stem ("image" when it is not UTF-8)
// without the characters " * / : < > ? \ |, cut to its first 40 characters; "image" when
// nothing is left.
std::string copied_image_stem(const std::filesystem::path& path);

// The name of the `counter`-th try for a copy: "{stem}.{type}" first, then
// "{stem}-{counter}.{type}".
std::string copied_image_name(std::string_view stem, std::string_view type, unsigned counter);

// Where the images of the note at `note_relative` ("/" separators) are copied: the
// "assets" folder beside the note, so a reference "assets/{name}" is relative to it.
std::filesystem::path note_assets_dir(const std::filesystem::path& vault_root, std::string_view note_relative);

}  // namespace qvl::app
