#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qvl::app {

// The image type a file name stands for, from its extension (ASCII case ignored): "png",
// "jpg" (for .jpg and .jpeg), "gif", "webp", "svg", "bmp"; none for any other extension,
// none at all, or one that is not UTF-8.
std::optional<std::string> supported_image_extension(std::string_view file_name);

// The vault-relative folder ("/" separators) whose "assets" folder takes the images of the
// note at `note_relative`: the part before its last "/" when that "/" is not its first
// character, joined with "assets"; else "assets" in the vault's root. Only text: the
// caller checks the place with the vault guards before it writes there.
std::string note_assets_relative(std::string_view note_relative);

// The folder note_assets_relative names, below `vault_root`: where a reference
// "assets/{name}" of that note leads.
std::filesystem::path note_assets_dir(const std::filesystem::path& vault_root, std::string_view note_relative);

// The stem a copied image is named by: the file's stem when it is UTF-8, without `"` and
// the characters * / : < > ? \ |, cut to its first 40 characters; "image" when nothing
// is left (or the stem is not UTF-8).
std::string copied_image_stem(std::string_view file_name);

// "{stem}.{type}" for `counter` 0, else "{stem}-{counter}.{type}".
std::string copied_image_name(std::string_view stem, std::string_view type, unsigned counter);

}  // namespace qvl::app
