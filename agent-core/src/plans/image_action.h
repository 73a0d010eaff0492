#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vault/access.h"
#include "base/fault.h"
#include "base/json.h"

namespace qvl::core {

// The longest `dataBase64` text taken: the Base64 length of the largest image (20 MiB)
// with room for padding, 0x1C00000 bytes.
inline constexpr std::size_t kMaxImageBase64Bytes = 29360128;

// What an insert_image action adds to a plan.
struct InsertedImage {
  // "{note's folder}/assets/image-{uuid}.{ext}" ("assets/..." for a note at the top
  // level), vault-relative with "/".
  std::string path;
  std::string bytes;
  // The note's new text, with the image's reference placed by insert_at_heading.
  std::string note_text;
};

// The image of an insert_image action on the note `note_path` (normalised vault-relative)
// whose current text is `current`, checked in this order:
// 1. the bytes: from `dataBase64` when it is a string (INVALID_IMAGE "图片超过 20 MiB"
//    above kMaxImageBase64Bytes, "图片数据不是 base64" unless canonical padded Base64),
//    else from the file `sourcePath` (required_string_arg) names, which must lie, after
//    canonicalising (IO_ERROR when it cannot be), inside one of the grant's
//    `imageDirectories` canonicalised, compared by components (PERMISSION_DENIED
//    "图片来源目录未授权"; folders that cannot be canonicalised are skipped); a file
//    claiming more than 20 MiB fails with INVALID_IMAGE "图片超过 20 MiB" before it is
//    opened, and it is read at most 20 MiB + 1 byte, so one that grows meanwhile fails
//    the same way without filling memory. A source that is no regular file (a folder, a
//    FIFO, a device) is never read: IO_ERROR;
// 2. validate_image, whose INVALID_IMAGE refusals pass through;
// 3. the reference "![{alt}](assets/{file})" placed by insert_at_heading at the end of
//    the note or of the `headingId` section (its AMBIGUOUS_TARGET passes through).
Result<InsertedImage> insert_image_action(const Access& access, const Json& action, std::string_view note_path,
                                          std::string_view current);

// The alternative text of an image reference: `alt` when it is a string, else "图片",
// with each "[", "]", "\", line feed and carriage return turned into one space, so that
// the text can never close the brackets early, escape the closing one, or break the line.
std::string image_alt_text(const Json& action);

}  // namespace qvl::core
