#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "text_result.h"
#include "wiki_link_syntax.h"

namespace qvl::app {

inline constexpr std::string_view kLinkIndexFileName = ".quorvel-link-index.json";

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
  std::string text;  // "读取链接索引失败: {}" or "解析链接索引失败: {}"
};

// The index of the vault whose root is `root`: the empty index when the file's metadata
// cannot be read (it does not exist, say), else the file read strictly: the four members
// of LinkIndex and the three of LinkIndexEntry required, a link's "label" and "heading"
// optional, other members skipped, a repeated member and trailing text refused.
std::expected<LinkIndex, LinkIndexLoadError> load_link_index(const std::filesystem::path& root);

// The record from its parsed file text, or the reader's reason.
TextResult<LinkIndex> link_index_from_json(const core::Json& value);

Backlinks compute_backlinks(const LinkIndexNotes& notes);

// {"version", "updatedAt", "notes", "backlinks"}, each note {"relative", "title",
// "outgoing"}, links as parsed_wiki_link_to_json writes them; compact, or in the file's
// layout.
std::string link_index_text(const LinkIndex& index, bool pretty);

// The file text: two spaces a level, nulls written, no final line break.
TextResult<std::string> link_index_to_json(const LinkIndex& index);

}  // namespace qvl::app
