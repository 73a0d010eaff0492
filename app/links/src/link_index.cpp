/*
 * Reads and writes the vault's link index file. Loading stats the file, reads it, parses the JSON
 * and converts it strictly through small member helpers that name the first missing or mistyped
 * member; a read failure and a parse failure are marked apart so callers can report one and
 * rebuild after the other. Writing turns the maps into an ordered JSON object and prints it, and
 * compute_backlinks derives the reverse map from the notes' outgoing links.
 */
#include "link_index.h"

#include <sys/stat.h>

#include <set>
#include <system_error>

#include <fmt/core.h>

#include "argument_decoding.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "note_files.h"
#include "regular_file.h"

namespace qvl::app {
namespace {

using core::Json;

std::string missing(std::string_view field) { return fmt::format("missing field `{}`", field); }

// A required string member: an absent one gives the "missing field" text, any other type the
// reader's invalid-type text.
TextResult<std::string> text_member(const Json& object, std::string_view field) {
  auto it = object.find(field);
  if (it == object.end()) return refuse(missing(field));
  if (!it->is_string()) return refuse(invalid_type(*it, "a string"));
  return it->get<std::string>();
}

// An absent member and an explicit null both read as an empty optional; any other non-string value
// is refused.
TextResult<std::optional<std::string>> optional_text_member(const Json& object, std::string_view field) {
  auto it = object.find(field);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return refuse(invalid_type(*it, "a string"));
  return std::optional(it->get<std::string>());
}

template <class Unsigned>
TextResult<Unsigned> unsigned_member(const Json& object, std::string_view field, std::string_view type) {
  auto it = object.find(field);
  if (it == object.end()) return refuse(missing(field));
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    if (value <= std::numeric_limits<Unsigned>::max()) return static_cast<Unsigned>(value);
    return refuse(fmt::format("invalid value: integer `{}`, expected {}", value, type));
  }
  if (it->is_number_integer()) {
    return refuse(fmt::format("invalid value: integer `{}`, expected {}", it->get<std::int64_t>(), type));
  }
  return refuse(invalid_type(*it, type));
}

// Required: raw, target and a boolean embed; optional: label and heading. The values are passed in
// ParsedWikiLink's member order, so a reordering of that struct must be matched here.
TextResult<ParsedWikiLink> link_from_json(const Json& value) {
  if (!value.is_object()) return refuse(invalid_type(value, "struct ParsedWikiLink"));
  ParsedWikiLink link;
  auto raw = text_member(value, "raw");
  if (!raw) return std::unexpected(raw.error());
  auto target = text_member(value, "target");
  if (!target) return std::unexpected(target.error());
  auto label = optional_text_member(value, "label");
  if (!label) return std::unexpected(label.error());
  auto embed = value.find("embed");
  if (embed == value.end()) return refuse(missing("embed"));
  if (!embed->is_boolean()) return refuse(invalid_type(*embed, "a boolean"));
  auto heading = optional_text_member(value, "heading");
  if (!heading) return std::unexpected(heading.error());
  return ParsedWikiLink{std::move(*raw), std::move(*target), std::move(*label), embed->get<bool>(),
                        std::move(*heading)};
}

// Requires relative, title and an outgoing array; the first bad link ends the whole entry with
// that link's reason.
TextResult<LinkIndexEntry> entry_from_json(const Json& value) {
  if (!value.is_object()) return refuse(invalid_type(value, "struct LinkIndexEntry"));
  LinkIndexEntry entry;
  auto relative = text_member(value, "relative");
  if (!relative) return std::unexpected(relative.error());
  auto title = text_member(value, "title");
  if (!title) return std::unexpected(title.error());
  auto outgoing = value.find("outgoing");
  if (outgoing == value.end()) return refuse(missing("outgoing"));
  if (!outgoing->is_array()) return refuse(invalid_type(*outgoing, "a sequence"));
  entry.relative = std::move(*relative);
  entry.title = std::move(*title);
  for (const Json& item : *outgoing) {
    auto link = link_from_json(item);
    if (!link) return std::unexpected(link.error());
    entry.outgoing.push_back(std::move(*link));
  }
  return entry;
}

// Appends a member whose key is known to be new: the ordered object's own insertion
// looks for the key first, which over a vault's notes would be quadratic.
void append_member(core::OrderedJson& object, const std::string& key, core::OrderedJson value) {
  object.get_ref<core::OrderedJson::object_t&>().emplace_back(key, std::move(value));
}

}  // namespace

// Members are checked in the order version, updatedAt, notes, backlinks, so the reason given is
// for the first bad one in that order. Backlinks are taken from the file as they stand, not
// recomputed.
TextResult<LinkIndex> link_index_from_json(const Json& value) {
  if (!value.is_object()) return refuse(invalid_type(value, "struct LinkIndex"));
  LinkIndex index;
  auto version = unsigned_member<std::uint32_t>(value, "version", "u32");
  if (!version) return std::unexpected(version.error());
  auto updated_at = unsigned_member<std::uint64_t>(value, "updatedAt", "u64");
  if (!updated_at) return std::unexpected(updated_at.error());
  index.version = *version;
  index.updated_at = *updated_at;

  auto notes = value.find("notes");
  if (notes == value.end()) return refuse(missing("notes"));
  if (!notes->is_object()) return refuse(invalid_type(*notes, "a map"));
  for (const auto& [key, item] : notes->items()) {
    auto entry = entry_from_json(item);
    if (!entry) return std::unexpected(entry.error());
    index.notes.emplace(key, std::move(*entry));
  }

  auto backlinks = value.find("backlinks");
  if (backlinks == value.end()) return refuse(missing("backlinks"));
  if (!backlinks->is_object()) return refuse(invalid_type(*backlinks, "a map"));
  for (const auto& [key, sources] : backlinks->items()) {
    if (!sources.is_array()) return refuse(invalid_type(sources, "a sequence"));
    // An empty array still creates the key, with an empty list.
    std::vector<std::string>& list = index.backlinks[key];
    for (const Json& source : sources) {
      if (!source.is_string()) return refuse(invalid_type(source, "a string"));
      list.push_back(source.get<std::string>());
    }
  }
  return index;
}

std::expected<LinkIndex, LinkIndexLoadError> load_link_index(const std::filesystem::path& root) {
  std::filesystem::path file = root / kLinkIndexFileName;
  struct stat st {};
  // A failed stat, most often a missing file, is not an error: it gives the empty index, which
  // never_built() reports, so callers can tell a vault with no index yet.
  if (::stat(file.c_str(), &st) != 0) return LinkIndex{};
  std::string bytes;
  auto read = sys::read_regular_file(file, bytes);
  // Read failures are marked not damaged, so callers report them rather than rebuild; a path that
  // is not a regular file is reported with the directory error text.
  if (!read) return std::unexpected(LinkIndexLoadError{false, "读取链接索引失败: " + io_error_text(read.error())});
  if (!*read) return std::unexpected(LinkIndexLoadError{false, "读取链接索引失败: " + sys::os_error_text(EISDIR)});
  auto json = core::read_json(bytes);
  // A failure to parse, of the JSON text or of its shape, is marked damaged, which the commands
  // answer with a rebuild.
  if (!json) return std::unexpected(LinkIndexLoadError{true, "解析链接索引失败: " + json.error()});
  auto index = link_index_from_json(*json);
  if (!index) return std::unexpected(LinkIndexLoadError{true, "解析链接索引失败: " + index.error()});
  return std::move(*index);
}

// Skips embeds, keys each link by normalize_link_key of its target and gathers sources in a set: a
// note linking [[X]] three times is listed once, and sources b.md and a.md come out as [a.md,
// b.md].
Backlinks compute_backlinks(const LinkIndexNotes& notes) {
  std::map<std::string, std::set<std::string>> sets;
  for (const auto& [source, entry] : notes) {
    for (const ParsedWikiLink& link : entry.outgoing) {
      if (!link.embed) sets[normalize_link_key(link.target)].insert(source);
    }
  }
  Backlinks backlinks;
  for (auto& [key, sources] : sets) backlinks.emplace(key, std::vector<std::string>(sources.begin(), sources.end()));
  return backlinks;
}

// Members go out in a fixed order and the std::map keys ascend, so each key reaches append_member
// exactly once and the same index always yields the same text.
core::OrderedJson link_index_to_ordered_json(const LinkIndex& index) {
  core::OrderedJson json = core::OrderedJson::object();
  json["version"] = index.version;
  json["updatedAt"] = index.updated_at;
  core::OrderedJson notes = core::OrderedJson::object();
  for (const auto& [key, entry] : index.notes) {
    core::OrderedJson item = core::OrderedJson::object();
    item["relative"] = entry.relative;
    item["title"] = entry.title;
    core::OrderedJson outgoing = core::OrderedJson::array();
    for (const ParsedWikiLink& link : entry.outgoing) outgoing.push_back(parsed_wiki_link_to_json(link));
    item["outgoing"] = std::move(outgoing);
    append_member(notes, key, std::move(item));
  }
  json["notes"] = std::move(notes);
  core::OrderedJson backlinks = core::OrderedJson::object();
  for (const auto& [key, sources] : index.backlinks) append_member(backlinks, key, sources);
  json["backlinks"] = std::move(backlinks);
  return json;
}

TextResult<std::string> link_index_to_json(const LinkIndex& index) {
  // Paths and links come from note texts and walk names, both checked UTF-8, so the
  // writer has nothing to replace; it never throws either way.
  return core::pretty_json(link_index_to_ordered_json(index));
}

}  // namespace qvl::app
