#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qvl::core {

// The revision of a note: sha256_hex of the note's path text, ":", sha256_hex of its
// bytes exactly as stored (129 characters). A reader hands it back later to prove the
// file it read is still the one on disk; only equality of revisions means anything.
//
// The path text is `vault` joined with `relative_path`, read the way vault-relative
// paths are read everywhere ("\" as "/", empty and "." segments dropped; the path stays
// under `vault` even when it begins with "/"), then resolved to its canonical path when
// the file exists, kept as joined when it does not. Path bytes are hashed as they are,
// never re-encoded, so two different names never share a revision. With a canonical
// `vault`, a note's revision before it exists and after it is written agree in their
// first half. Never fails.
std::string note_revision(const std::filesystem::path& vault, std::string_view relative_path,
                          std::string_view bytes);

}  // namespace qvl::core
