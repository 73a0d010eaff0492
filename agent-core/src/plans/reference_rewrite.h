#pragma once

#include <string>
#include <string_view>

namespace qvl::core {

// The relative "/" path that leads from the vault-relative `folder` to the vault-relative
// `target`. The folder's segments are its plain names ("/" and "\" both separate; empty,
// "." and ".." parts are not segments); the target's are its "/" pieces, none for an empty
// target (the vault's top level). One ".." climbs each folder segment past the common
// start, then the rest of the target follows: from "a/b" to "a/c/x.png" is "../c/x.png".
// A target equal to the folder gives ".", never the empty text, which as a link target
// would name nothing. Nothing is encoded or decoded.
std::string relative_reference(std::string_view folder, std::string_view target);

// `reference`, a media reference written in the note at `old_path`, re-expressed from the
// folder of `new_path` so that it names the same file. Returned unchanged:
// - an empty reference, one holding ":" anywhere (URLs, data URLs, mail links), or one
//   beginning with "/" (absolute) or "#" (an anchor);
// - one whose percent-decoding is not UTF-8, or that resolve_reference_path refuses from
//   the old folder (it climbs out of the vault);
// - one that already names the file from the new folder in the same spelling.
// The reference is percent-decoded (percent_decode_reference), resolved, and the relative
// path to it is percent-encoded again where a character would change what the reference
// means or where it ends (encode_reference_path). The moves of a plan are not consulted:
// attachments never move with a note.
std::string rebase_reference(std::string_view old_path, std::string_view new_path,
                             std::string_view reference);

// `path` with "%XX" written for "%", "#", "?", the space, "<", ">", the C0 controls and
// DEL, and for each "(", ")", "[" or "]" that has no partner, so that no reader takes part
// of a file name for a query, a fragment, an escape or the end of a link. Everything else,
// non-ASCII text included, stays as it is; percent-decoding gives `path` back.
std::string encode_reference_path(std::string_view path);

}  // namespace qvl::core
