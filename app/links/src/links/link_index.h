#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fault.h"
#include "base/json.h"
#include "links/wiki_link_syntax.h"

namespace qvl::app {

inline constexpr std::string_view kLinkIndexFileName = ".quorvel-link-index.json";
// The changes made since the index file was last written whole, one line each (see
// link_index_journal.h); read together with the file, so the pair is the index.
inline constexpr std::string_view kLinkIndexJournalName = ".quorvel-link-index.journal";

// One note of the link index.
struct LinkIndexEntry {
  std::string relative;                 // the same vault-relative path as its key
  std::string title;                    // link_note_title(relative)
  std::vector<ParsedWikiLink> outgoing;  // as parse_wiki_links gave them, embeds included

  bool operator==(const LinkIndexEntry&) const = default;
};

using LinkIndexNotes = std::map<std::string, LinkIndexEntry>;
// Link key to the notes (keys of `notes`) holding a non-embed link with that key, each
// once, in ascending byte order.
using Backlinks = std::map<std::string, std::vector<std::string>>;

// The vault's ".quorvel-link-index.json". Derived data: it can always be rebuilt from the
// notes. Ordered maps, so the same content always gives the same bytes.
struct LinkIndex {
  std::uint32_t version = 1;
  std::uint64_t updated_at = 0;  // whole seconds since 1970; 0 in an index never written
  LinkIndexNotes notes;
  Backlinks backlinks;

  bool never_built() const { return notes.empty() && updated_at == 0; }
  bool operator==(const LinkIndex&) const = default;
};

// Why an index could not be loaded. A damaged file is derived data gone bad, which the
// commands rebuild; an unreadable one is the system's trouble and is reported.
struct LinkIndexLoadError {
  bool damaged = false;
  core::Fault fault;  // in the context "读取链接索引失败" or "解析链接索引失败"
};

// The index of the vault whose root is `root`: the empty index when the file's metadata
// cannot be read (it does not exist, say), else the file read strictly: the four members
// of LinkIndex and the three of LinkIndexEntry required, a link's "label" and "heading"
// optional, other members skipped, a repeated member and trailing text refused. The
// journal beside it, when there is one, is replayed onto it; a journal that is damaged or
// was written for another file than the one there now makes the index damaged.
std::expected<LinkIndex, LinkIndexLoadError> load_link_index(const std::filesystem::path& root);

// One note's entry from its JSON form, read as the file's entries are.
core::Result<LinkIndexEntry> link_index_entry_from_json(const core::Json& value);
// One note's entry as compact JSON, written as the file writes its entries.
std::string link_index_entry_text(const LinkIndexEntry& entry);

// The record from its parsed file text, or the reader's reason.
core::Result<LinkIndex> link_index_from_json(const core::Json& value);

Backlinks compute_backlinks(const LinkIndexNotes& notes);

// Sets the entry of the note `relative` (removes it when `entry` is none) and brings the
// backlinks to what compute_backlinks would give, touching only the link keys the note
// gains or loses: the work is that of one note, whatever the size of the vault.
void apply_note_change(LinkIndex& index, const std::string& relative, std::optional<LinkIndexEntry> entry);

// {"version", "updatedAt", "notes", "backlinks"}, each note {"relative", "title",
// "outgoing"}, links as parsed_wiki_link_to_json writes them; compact, or in the file's
// layout.
std::string link_index_text(const LinkIndex& index, bool pretty);

// The file text: two spaces a level, nulls written, no final line break.
core::Result<std::string> link_index_to_json(const LinkIndex& index);

}  // namespace qvl::app
