#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vault/canonical_vault.h"
#include "base/fault.h"
#include "base/json.h"
#include "markdown/note_headings.h"

namespace qvl::core {

// One note as read_note answers it.
struct NoteRead {
  std::string path;      // the vault-relative path, normalised once where it entered
  std::string content;   // the whole file text, a leading byte-order mark kept
  std::string revision;  // note_revision of the vault, the path and these bytes
  std::vector<NoteHeading> headings;
};

// Reads the note at the vault-relative `path`.
// - the path rules of resolve_relative_path (their refusals pass through);
// - INVALID_PATH "仅支持 Markdown 笔记" when the path does not end in ".md" (any case);
// - INVALID_PATH "笔记不是普通文件" when it names something that is not a regular file
//   (a folder, a FIFO, a device: never read);
// - IO_ERROR with the system's text when the file cannot be read (a missing note too);
// - INVALID_CONTENT "笔记不是 UTF-8" when the bytes are not UTF-8.
Result<NoteRead> read_note(const CanonicalVault& vault, std::string_view path);

// {"content", "headings", "path", "revision"}; the note's texts are moved into the value.
Json note_read_to_json(NoteRead note);

// The read_note tool: the argument "path" (required_string_arg), then read_note.
Result<Json> read_note_tool(const CanonicalVault& vault, const Json& args);

}  // namespace qvl::core
