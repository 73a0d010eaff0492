/*
 * Checks each new media reference in a note body, stopping at the first refusal. check_reference
 * refuses unsupported HTML media and validates inline data images after Base64 decoding. It
 * percent-decodes the rest and refuses remote, "asset:" and still-encoded references. Absolute
 * paths must lie under the vault or one of the grant's absolute image folders; relative ones
 * resolve from the note's folder inside the vault. A resolved regular file must validate as an
 * image.
 */
#include "images/body_image_policy.h"

#include <system_error>
#include <unordered_set>

#include "entry_status.h"
#include "base/base64.h"
#include "canonical_path.h"
#include "markdown/html_media_refs.h"
#include "images/image_limits.h"
#include "images/image_validation.h"
#include "vault/reference_path.h"
#include "regular_file.h"
#include "vault/relative_path.h"
#include "base/unicode_text.h"
#include "base/utf8.h"

namespace qvl::core {
namespace {

constexpr std::string_view kInlineImagePrefix = "data:image/";
// 28 MiB of Base64, a little above what the largest accepted image takes, so that data
// which can only be too large is refused before it is decoded.
constexpr std::size_t kMaxInlineDataChars = 29360128;

constexpr std::string_view kRemoteOrEncoded = "MCP 不获取远程或编码 HTML 图片，请通过 insert_image 插入授权图片";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool holds_percent_escape(std::string_view text) {
  // This runs on already decoded text, so an escape still left means double encoding: "%252e"
  // decodes to "%2e" and is refused.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == '%' && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) return true;
  }
  return false;
}

Result<void> check_inline_image(std::string_view reference) {
  // Everything after the first comma is taken as Base64; the media type before it is not examined.
  std::size_t comma = reference.find(',');
  if (comma == std::string_view::npos) return fail(kInvalidImage, "无效内嵌图片");
  std::string_view data = reference.substr(comma + 1);
  if (data.size() > kMaxInlineDataChars) return fail(kInvalidImage, "图片超过 20 MiB");
  auto bytes = base64_decode(data);
  if (!bytes) return fail(kInvalidImage, "无效内嵌图片");
  auto image = validate_image(*bytes);
  if (!image) return std::unexpected(image.error());
  return {};
}

// The roots an absolute reference may lie below: the vault, then the grant's image folders.
std::vector<std::filesystem::path> policy_roots(const std::vector<std::string>& image_directories,
                                                const CanonicalVault& vault) {
  // Only absolute image folders become roots; relative ones are ignored.
  std::vector<std::filesystem::path> roots{vault.path()};
  for (const std::string& folder : image_directories) {
    std::filesystem::path root(folder);
    if (root.is_absolute()) roots.push_back(std::move(root));
  }
  return roots;
}

Result<std::filesystem::path> resolve_absolute(std::string_view decoded,
                                               const std::vector<std::filesystem::path>& roots) {
  // The first pass compares text only, on keys with forward slashes and lower case. Root
  // "/Users/A/Pics" gives prefix "/users/a/pics/", which "/users/a/PICS/x.png" passes. The key
  // must be longer than the prefix, so the root itself is no image.
  std::string key = path_compare_key(decoded);
  bool below_a_root = false;
  for (const auto& root : roots) {
    std::string prefix = path_compare_key(root.native()) + "/";
    if (key.size() > prefix.size() && key.starts_with(prefix)) {
      below_a_root = true;
      break;
    }
  }
  if (!below_a_root) return fail(kExternalAssetAuthRequired, "正文图片指向未授权目录");

  // The second pass follows links: a file below a root by name but linked elsewhere is refused
  // unless its real path lies inside a root's real path. A root that cannot be canonicalised is
  // passed over.
  auto canonical = sys::canonical_path(std::filesystem::path(std::string(decoded)));
  if (!canonical) return std::unexpected(io_fault(canonical.error()));
  for (const auto& root : roots) {
    auto canonical_root = sys::canonical_path(root);
    if (canonical_root && sys::path_contains(*canonical_root, *canonical)) return std::move(*canonical);
  }
  return fail(kExternalAssetAuthRequired, "图片链接越出授权目录");
}

// An existing regular file must be an image the vault accepts; nothing there, or a
// folder, passes.
Result<void> check_image_file(const std::filesystem::path& file) {
  auto kind = sys::entry_kind(file, sys::LinkAtName::kFollow);
  if (!kind) return std::unexpected(io_fault(kind.error()));
  if (!*kind || **kind != sys::EntryKind::regular) return {};
  auto size = sys::file_size(file);
  if (!size) return std::unexpected(io_fault(size.error()));
  // The size is checked before the file is read, so an oversized file is never loaded.
  if (*size > kMaxImageBytes) return fail(kInvalidImage, "图片超过 20 MiB");

  std::string bytes;
  auto read = sys::read_regular_file(file, bytes);
  if (!read) return std::unexpected(io_fault(read.error()));
  // Replaced by something else since it was looked at: what is there now is no file.
  if (!*read) return {};
  auto image = validate_image(bytes);
  if (!image) return std::unexpected(image.error());
  return {};
}

Result<void> check_reference(const std::string& reference, const std::vector<std::filesystem::path>& roots,
                             const CanonicalVault& vault, std::string_view note_path) {
  // Unsupported HTML media is refused before anything is decoded, and inline data images never go
  // through percent decoding.
  if (reference.starts_with(kUnsupportedHtmlPrefix)) {
    return fail(kUnsupportedMedia, "MCP 不支持此 HTML 媒体，请使用 insert_image");
  }
  if (is_inline_image(reference)) return check_inline_image(reference);

  auto decoded = percent_decode_reference(reference);
  if (!decoded) return std::unexpected(decoded.error());
  // Checked after decoding, so an encoded "%3A//" cannot hide a scheme.
  if (decoded->find("://") != std::string::npos || decoded->starts_with("asset:") ||
      holds_percent_escape(*decoded)) {
    return fail(kExternalAssetAuthRequired, kRemoteOrEncoded);
  }

  // Only a leading slash makes a reference absolute; every other form is resolved from the note's
  // folder.
  auto file = is_absolute_reference(*decoded) ? resolve_absolute(*decoded, roots)
                                              : resolve_note_reference(vault, note_path, *decoded);
  if (!file) return std::unexpected(file.error());
  return check_image_file(*file);
}

}  // namespace

std::string path_compare_key(std::string_view path) {
  std::string text(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  std::string_view view = text;
  while (view.starts_with("//?/")) view.remove_prefix(4);
  while (view.ends_with('/')) view.remove_suffix(1);
  return unicode_lower(view);
}

bool is_inline_image(std::string_view reference) { return reference.starts_with(kInlineImagePrefix); }

Result<std::string> percent_decode_reference(std::string_view reference) {
  std::string decoded;
  decoded.reserve(reference.size());
  for (std::size_t i = 0; i < reference.size(); ++i) {
    // A % needs two characters after it. With fewer, or with non-hex characters, it is kept as it
    // is, so "%4" and "%zz" stay literal.
    if (reference[i] == '%' && i + 2 < reference.size()) {
      int high = hex_value(reference[i + 1]);
      int low = hex_value(reference[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    decoded.push_back(reference[i]);
  }
  // Checked on the decoded bytes, because escapes can form any byte sequence.
  if (!is_valid_utf8(decoded)) return fail(kInvalidPath, "图片路径不是 UTF-8");
  return decoded;
}

bool is_absolute_reference(std::string_view decoded) { return decoded.starts_with('/'); }

Result<std::filesystem::path> resolve_note_reference(const CanonicalVault& vault, std::string_view note_path,
                                                     std::string_view decoded) {
  auto relative = resolve_reference_path(folder_of(note_path), decoded);
  if (!relative) return std::unexpected(relative.error());
  auto resolved = resolve_relative_path(vault, *relative);
  if (!resolved) return std::unexpected(resolved.error());
  return std::move(resolved->full);
}

Result<void> check_body_images(const std::vector<std::string>& image_directories, const CanonicalVault& vault,
                               std::string_view note_path, std::string_view text,
                               std::optional<std::string_view> previous_text) {
  // References are compared as exact text, so one already in the earlier text is skipped even when
  // what it points to has changed since.
  std::unordered_set<std::string> previous;
  if (previous_text) {
    for (std::string& reference : html_media_refs(*previous_text)) previous.insert(std::move(reference));
  }
  auto roots = policy_roots(image_directories, vault);
  for (const std::string& reference : html_media_refs(text)) {
    if (previous.contains(reference)) continue;
    if (auto checked = check_reference(reference, roots, vault, note_path); !checked) return checked;
  }
  return {};
}

}  // namespace qvl::core
