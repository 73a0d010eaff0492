/*
 * Answers get_note_links by reading the requested note for its outgoing targets, then reading
 * every listed note beneath one vault directory handle and keeping those whose links resolve to
 * the requested note's path.
 */
#include "tools/note_links.h"

#include <string>
#include <vector>

#include "directory_handle.h"
#include "base/fast_utf8_check.h"
#include "tools/read_note.h"
#include "regular_file.h"
#include "base/required_string_arg.h"
#include "vault/vault_walk.h"
#include "markdown/wiki_links.h"

namespace qvl::core {

Result<Json> get_note_links(const CanonicalVault& vault, const Json& args) {
  auto path = required_string_arg(args, "path");
  if (!path) return std::unexpected(path.error());
  auto note = read_note(vault, *path);
  if (!note) return std::unexpected(note.error());
  std::vector<std::string> outgoing = wiki_link_targets(note->content);

  auto paths = list_vault_notes(vault);
  if (!paths) return std::unexpected(paths.error());
  // The index over the full listing is what links_to_note resolves each note's targets against.
  NoteIndex index(std::move(*paths));
  auto root = sys::DirectoryHandle::open(vault.path());
  if (!root) return std::unexpected(io_fault(root.error()));

  Json incoming = Json::array();
  std::string text;
  for (const std::string& linking : index.paths()) {
    std::vector<std::string> targets;
    if (linking == note->path) {
      targets = outgoing;  // read already
    } else {
      auto read = sys::read_regular_file_beneath(*root, linking, text);
      if (!read) return std::unexpected(io_fault(read.error()));
      // A name that is no longer a regular file, or text that is not UTF-8, is skipped instead of
      // failing the query; a read error still fails it.
      if (!*read || !is_valid_utf8_fast(text)) continue;
      targets = wiki_link_targets(text);
    }
    if (links_to_note(index, linking, targets, note->path)) incoming.push_back(linking);
  }
  return Json{{"incoming", std::move(incoming)}, {"outgoing", std::move(outgoing)}};
}

}  // namespace qvl::core
