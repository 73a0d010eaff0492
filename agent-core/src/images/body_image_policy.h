#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/canonical_vault.h"
#include "base/fault.h"

namespace qvl::core {

// The policy an agent's note body is held to before a plan writes it or an export takes
// it: every media reference (html_media_refs) that `text` adds to `previous_text` must be
// an image the user allowed. An export has no previous text, so every reference must pass.
// A reference the previous text already had, byte for byte, passes unchecked.
//
// `image_directories` are the grant's image folders; `note_path` is the note's
// vault-relative path, whose folder relative references are read from. The references
// are checked in document order and the first failure is the answer:
// - raw HTML the policy cannot read (iframe, object, embed, svg, srcset, a data-items
//   value that is not JSON): UNSUPPORTED_MEDIA "MCP 不支持此 HTML 媒体，请使用 insert_image";
// - an inline "data:image/" image: INVALID_IMAGE "无效内嵌图片" without a "," or with data
//   that is not canonical padded Base64, "图片超过 20 MiB" for data above 29360128
//   characters, else validate_image's refusal of the decoded bytes;
// - after percent-decoding: INVALID_PATH "图片路径不是 UTF-8"; a remote ("://"), "asset:"
//   or twice-encoded reference: EXTERNAL_ASSET_AUTH_REQUIRED
//   "MCP 不获取远程或编码 HTML 图片，请通过 insert_image 插入授权图片";
// - an absolute reference (on Linux, one that begins with "/") must lie strictly below
//   the vault or an image folder as written (path_compare_key, so case and a trailing "/"
//   do not matter), else EXTERNAL_ASSET_AUTH_REQUIRED "正文图片指向未授权目录"; it must
//   exist (IO_ERROR with the system's message otherwise) and its canonical path must lie
//   in the canonical form of one of them, else EXTERNAL_ASSET_AUTH_REQUIRED
//   "图片链接越出授权目录";
// - any other reference is read from the note's folder by resolve_reference_path and
//   resolve_relative_path, whose refusals pass through (a ".." out of the vault, a
//   drive, a link that leads outside);
// - an image file that exists as a regular file: INVALID_IMAGE "图片超过 20 MiB" above
//   20971520 bytes (checked before it is read), IO_ERROR when it cannot be read, else
//   validate_image's refusal. A reference to nothing, or to a folder, passes here.
// Relative entries of `image_directories` are no roots: they would name a folder that
// depends on the process's working folder. Nothing is written.
Result<void> check_body_images(const std::vector<std::string>& image_directories, const CanonicalVault& vault,
                               std::string_view note_path, std::string_view text,
                               std::optional<std::string_view> previous_text = std::nullopt);

// A path's text for the policy's case-insensitive containment test: every "\" read as
// "/", every leading "//?/" and every trailing "/" removed, then Unicode lower case.
std::string path_compare_key(std::string_view path);

// Whether a media reference is an inline image: it begins with "data:image/".
bool is_inline_image(std::string_view reference);

// A media reference with every "%" followed by two hexadecimal digits turned into that
// byte. INVALID_PATH "图片路径不是 UTF-8" when the bytes are not UTF-8.
Result<std::string> percent_decode_reference(std::string_view reference);

// Whether a decoded reference names an absolute path: on Linux, one that begins with "/".
bool is_absolute_reference(std::string_view decoded);

// The file a decoded relative reference in the note at `note_path` names:
// resolve_reference_path from the note's folder, then resolve_relative_path in the vault;
// their refusals pass through unchanged.
Result<std::filesystem::path> resolve_note_reference(const CanonicalVault& vault, std::string_view note_path,
                                                     std::string_view decoded);

}  // namespace qvl::core
