/*
 * Reads one vault note for the read_note tool and for other tools that need its text. The path is
 * resolved inside the vault and limited to note extensions. The file is then read as a regular
 * file and checked as UTF-8 before its revision and headings are derived. note_read_to_json turns
 * the result into the tool answer.
 */
#include "tools/read_note.h"

#include "base/fast_utf8_check.h"
#include "plans/note_revision.h"
#include "regular_file.h"
#include "vault/relative_path.h"
#include "base/required_string_arg.h"
#include "vault/vault_walk.h"

namespace qvl::core {
namespace {

constexpr std::string_view kReadsOnlyMarkdown = "仅支持 Markdown 笔记";
// A folder, FIFO or device that carries a note's name.
constexpr std::string_view kNotRegularFile = "笔记不是普通文件";

}  // namespace

Result<NoteRead> read_note(const CanonicalVault& vault, std::string_view path) {
  auto resolved = resolve_relative_path(vault, path);
  if (!resolved) return std::unexpected(resolved.error());
  // The extension is checked on the resolved relative path, so a path refused here never reaches
  // the file system.
  if (!has_note_extension(resolved->relative)) return fail(kInvalidPath, kReadsOnlyMarkdown);

  NoteRead note;
  auto read = sys::read_regular_file(resolved->full, note.content);
  if (!read) return std::unexpected(io_fault(read.error()));
  if (!*read) return fail(kInvalidPath, kNotRegularFile);
  if (!is_valid_utf8_fast(note.content)) return fail(kInvalidContent, "笔记不是 UTF-8");

  // The revision and headings use the relative path and content before the path is moved into the
  // note below; done in the other order, the revision would be taken over an emptied path.
  note.revision = note_revision(vault.path(), resolved->relative, note.content);
  note.headings = note_headings(note.content);
  note.path = std::move(resolved->relative);
  return note;
}

Json note_read_to_json(NoteRead note) {
  Json headings = Json::array();
  for (const NoteHeading& heading : note.headings) headings.push_back(heading_to_json(heading));
  // The content is the bulk of the answer: moved in, never copied.
  Json value = Json::object();
  value["content"] = std::move(note.content);
  value["headings"] = std::move(headings);
  value["path"] = std::move(note.path);
  value["revision"] = std::move(note.revision);
  return value;
}

Result<Json> read_note_tool(const CanonicalVault& vault, const Json& args) {
  auto path = required_string_arg(args, "path");
  if (!path) return std::unexpected(path.error());
  auto note = read_note(vault, *path);
  if (!note) return std::unexpected(note.error());
  return note_read_to_json(std::move(*note));
}

}  // namespace qvl::core
