#pragma once

#include <string>
#include <string_view>

#include "base/fault.h"

namespace qvl::core {

// The folder of a vault-relative note path: everything before its last "/", empty for a
// note at the vault's top level. The folder its references are resolved from.
std::string_view note_folder(std::string_view note_path);

// The vault-relative path ("/" separators) of the file that `reference`, a link or image
// target written in a note, names from the note's folder `note_folder` (vault-relative,
// empty for the vault's top level).
//
// "\" reads as "/". Empty and "." segments are skipped, so a leading "/" does not make the
// reference absolute: "/img/a.png" from "daily" is "daily/img/a.png". ".." climbs one
// folder. The reference is taken as it stands: no percent-decoding, and "#" or "?" are
// ordinary characters; a caller that accepts URLs or absolute references tests for them
// first. Only the plain names of `note_folder` count (".", ".." and empty parts dropped).
//
// Refused with INVALID_PATH:
// - "附件引用越出笔记库" when ".." climbs above the vault's top level;
// - "不支持绝对附件路径" when a segment holds ":" (a drive, a URL scheme);
// - "无效路径" when the reference holds U+0000 or is not UTF-8, which no file name of the
//   vault can match.
// An empty answer names the vault's top level itself.
Result<std::string> resolve_reference_path(std::string_view note_folder, std::string_view reference);

}  // namespace qvl::core
