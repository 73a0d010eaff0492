/*
 * Reads, updates and writes the vault's link index. Loading reads the index file, decodes it
 * strictly into LinkIndex with messages such as "missing field `title`", then replays the journal
 * beside it, and it reports whether a failure means a damaged file or an unreadable one.
 * apply_note_change and compute_backlinks keep the same backlink rule: each key lists its source
 * notes once, in ascending byte order, and never with an empty list. Writing bypasses JSON values:
 * IndexWriter emits the text directly in the writer's layout, into a string sized ahead from
 * entry_size estimates.
 */
#include "links/link_index.h"


#include <algorithm>
#include <set>
#include <unordered_map>
#include <system_error>

#include <fmt/core.h>

#include "commands/argument_decoding.h"
#include "base/fast_utf8_check.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "entry_status.h"
#include "file_stamp.h"
#include "links/link_index_journal.h"
#include "vault/note_files.h"
#include "regular_file.h"

namespace qvl::app {
namespace {

using core::Json;

// missing("title") gives "missing field `title`".
std::string missing(std::string_view field) { return fmt::format("missing field `{}`", field); }

// An absent member and a non-string one are both refused, with different messages.
core::Result<std::string> text_member(const Json& object, std::string_view field) {
  auto it = object.find(field);
  if (it == object.end()) return core::refuse(missing(field));
  if (!it->is_string()) return core::refuse(invalid_type(*it, "a string"));
  return it->get<std::string>();
}

// An absent member and a JSON null both give an empty optional; only a value of another non-string
// type is refused.
core::Result<std::optional<std::string>> optional_text_member(const Json& object, std::string_view field) {
  auto it = object.find(field);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return core::refuse(invalid_type(*it, "a string"));
  return std::optional(it->get<std::string>());
}

template <class Unsigned>
core::Result<Unsigned> unsigned_member(const Json& object, std::string_view field, std::string_view type) {
  auto it = object.find(field);
  if (it == object.end()) return core::refuse(missing(field));
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    if (value <= std::numeric_limits<Unsigned>::max()) return static_cast<Unsigned>(value);
    return core::refuse(fmt::format("invalid value: integer `{}`, expected {}", value, type));
  }
  if (it->is_number_integer()) {
    return core::refuse(fmt::format("invalid value: integer `{}`, expected {}", it->get<std::int64_t>(), type));
  }
  return core::refuse(invalid_type(*it, type));
}

// Members are checked in a fixed order (raw, target, label, embed, heading), and the first failure
// is the one reported; members not named here are ignored.
core::Result<ParsedWikiLink> link_from_json(const Json& value) {
  if (!value.is_object()) return core::refuse(invalid_type(value, "struct ParsedWikiLink"));
  ParsedWikiLink link;
  auto raw = text_member(value, "raw");
  if (!raw) return std::unexpected(raw.error());
  auto target = text_member(value, "target");
  if (!target) return std::unexpected(target.error());
  auto label = optional_text_member(value, "label");
  if (!label) return std::unexpected(label.error());
  auto embed = value.find("embed");
  if (embed == value.end()) return core::refuse(missing("embed"));
  if (!embed->is_boolean()) return core::refuse(invalid_type(*embed, "a boolean"));
  auto heading = optional_text_member(value, "heading");
  if (!heading) return std::unexpected(heading.error());
  return ParsedWikiLink{std::move(*raw), std::move(*target), std::move(*label), embed->get<bool>(),
                        std::move(*heading)};
}

}  // namespace

// Any link that fails to decode fails the whole entry with that link's error.
core::Result<LinkIndexEntry> link_index_entry_from_json(const Json& value) {
  if (!value.is_object()) return core::refuse(invalid_type(value, "struct LinkIndexEntry"));
  LinkIndexEntry entry;
  auto relative = text_member(value, "relative");
  if (!relative) return std::unexpected(relative.error());
  auto title = text_member(value, "title");
  if (!title) return std::unexpected(title.error());
  auto outgoing = value.find("outgoing");
  if (outgoing == value.end()) return core::refuse(missing("outgoing"));
  if (!outgoing->is_array()) return core::refuse(invalid_type(*outgoing, "a sequence"));
  entry.relative = std::move(*relative);
  entry.title = std::move(*title);
  for (const Json& item : *outgoing) {
    auto link = link_from_json(item);
    if (!link) return std::unexpected(link.error());
    entry.outgoing.push_back(std::move(*link));
  }
  return entry;
}

namespace {

// Writes the index straight from its maps, as the JSON writer would: a vault's index holds
// a member per note and per link, and building a JSON value of it first costs more than
// all the reading and parsing of the notes. The layout is the writer's (two spaces a
// level, ": ", one member a line, [] and {} when empty); strings are escaped as it escapes
// them, and one that is not UTF-8 goes through the writer itself.
class IndexWriter {
 public:
  // `reserve` is only a capacity hint; text longer than it still grows the string.
  IndexWriter(bool pretty, std::size_t reserve) : pretty_(pretty) { out_.reserve(reserve); }

  std::string take() { return std::move(out_); }

  // Sets first_ so the container's first item is written without a leading comma.
  void open(char bracket) {
    out_ += bracket;
    ++depth_;
    first_ = true;
  }
  // Depth is lowered before the line break, so the closing bracket lines up with its opener: with
  // "{" at depth 0, items are indented two spaces and "}" starts at column 0.
  void close(char bracket) {
    --depth_;
    if (!first_) line_break();
    out_ += bracket;
    first_ = false;
  }
  // next_item writes the separating comma and the indented line, and the name is then quoted and
  // escaped like any string.
  void key(std::string_view name) {
    next_item();
    string(name);
    out_ += pretty_ ? ": " : ":";
  }
  void element() { next_item(); }
  // Text that is not valid UTF-8 is handed to compact_json so it comes out exactly as the JSON
  // writer escapes it. Valid text is copied in runs, and only control bytes below 0x20, quotes and
  // backslashes are escaped; bytes from 0x80 up are copied as they are.
  void string(std::string_view text) {
    if (!core::is_valid_utf8_fast(text)) {
      out_ += core::compact_json(Json(std::string(text)));
      return;
    }
    out_ += '"';
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      auto byte = static_cast<unsigned char>(text[i]);
      if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
      // Flushes the run of plain bytes before this byte and restarts the run after it.
      out_.append(text, plain, i - plain);
      plain = i + 1;
      switch (byte) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default: out_ += fmt::format("\\u{:04x}", byte);
      }
    }
    // Copies the run of plain bytes left after the last escape.
    out_.append(text, plain);
    out_ += '"';
  }
  void optional_string(const std::optional<std::string>& text) {
    if (text) {
      string(*text);
    } else {
      out_ += "null";
    }
  }
  // Used for numbers and the literals true and false, which need no quoting.
  void raw(std::string_view text) { out_ += text; }
  // An empty container closes on the same line: "[]", "{}".
  void empty(std::string_view brackets) {
    // Neither opens nor closes a level, so depth is unchanged and no line break appears between
    // the brackets.
    out_ += brackets;
    first_ = false;
  }

 private:
  void next_item() {
    // The comma goes before the line break, so it ends the previous line in the pretty layout.
    if (!first_) out_ += ',';
    line_break();
    first_ = false;
  }
  void line_break() {
    // Compact output has no whitespace at all: no line breaks and no indentation.
    if (!pretty_) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
  }

  bool pretty_;
  int depth_ = 0;
  bool first_ = true;
  std::string out_;
};

// Members are written in the order link_from_json reads them; an absent label or heading is
// written as null rather than left out.
void write_link(IndexWriter& w, const ParsedWikiLink& link) {
  w.open('{');
  w.key("raw");
  w.string(link.raw);
  w.key("target");
  w.string(link.target);
  w.key("label");
  w.optional_string(link.label);
  w.key("embed");
  // embed is written as a bare literal, not as a quoted string.
  w.raw(link.embed ? "true" : "false");
  w.key("heading");
  w.optional_string(link.heading);
  w.close('}');
}

void write_entry(IndexWriter& w, const LinkIndexEntry& entry) {
  w.open('{');
  w.key("relative");
  w.string(entry.relative);
  w.key("title");
  w.string(entry.title);
  w.key("outgoing");
  if (entry.outgoing.empty()) {
    // An entry with no links writes "outgoing": [] on one line.
    w.empty("[]");
  } else {
    w.open('[');
    for (const ParsedWikiLink& link : entry.outgoing) {
      w.element();
      write_link(w, link);
    }
    w.close(']');
  }
  w.close('}');
}

}  // namespace

// The note's map key is taken from the JSON member name, not from the entry's "relative". Backlink
// lists are kept exactly as read, in their stored order.
core::Result<LinkIndex> link_index_from_json(const Json& value) {
  if (!value.is_object()) return core::refuse(invalid_type(value, "struct LinkIndex"));
  LinkIndex index;
  // version must fit 32 bits and updatedAt 64 bits, through the range check in unsigned_member.
  auto version = unsigned_member<std::uint32_t>(value, "version", "u32");
  if (!version) return std::unexpected(version.error());
  auto updated_at = unsigned_member<std::uint64_t>(value, "updatedAt", "u64");
  if (!updated_at) return std::unexpected(updated_at.error());
  index.version = *version;
  index.updated_at = *updated_at;

  auto notes = value.find("notes");
  if (notes == value.end()) return core::refuse(missing("notes"));
  if (!notes->is_object()) return core::refuse(invalid_type(*notes, "a map"));
  for (const auto& [key, item] : notes->items()) {
    auto entry = link_index_entry_from_json(item);
    if (!entry) return std::unexpected(entry.error());
    index.notes.emplace(key, std::move(*entry));
  }

  auto backlinks = value.find("backlinks");
  if (backlinks == value.end()) return core::refuse(missing("backlinks"));
  if (!backlinks->is_object()) return core::refuse(invalid_type(*backlinks, "a map"));
  for (const auto& [key, sources] : backlinks->items()) {
    if (!sources.is_array()) return core::refuse(invalid_type(sources, "a sequence"));
    // operator[] creates the key before its sources are read, so a key stored with an empty array
    // is kept, with an empty list.
    std::vector<std::string>& list = index.backlinks[key];
    for (const Json& source : sources) {
      if (!source.is_string()) return core::refuse(invalid_type(source, "a string"));
      list.push_back(source.get<std::string>());
    }
  }
  return index;
}

// The `damaged` flag separates the failures: true when the bytes do not parse or decode, or the
// journal is bad, and false when the file or journal cannot be read.
std::expected<LinkIndex, LinkIndexLoadError> load_link_index(const std::filesystem::path& root) {
  std::filesystem::path file = root / kLinkIndexFileName;
  auto kind = sys::entry_kind(file, sys::LinkAtName::kFollow);
  // A file whose kind cannot be read, or that does not exist, gives the empty index, whose
  // never_built() is true.
  if (!kind || !kind->has_value()) return LinkIndex{};
  std::string bytes;
  auto read = sys::read_stamped_file(file, bytes);
  if (!read) return std::unexpected(LinkIndexLoadError{false, core::context_fault("读取链接索引失败", io_error_text(read.error()))});
  // A path that is not a regular file, a directory say, is reported as EISDIR and not marked
  // damaged.
  if (!read->stamp.regular) {
    return std::unexpected(LinkIndexLoadError{false, core::context_fault("读取链接索引失败", sys::os_error_text(EISDIR))});
  }
  auto json = core::read_json(bytes);
  // Unparseable bytes are marked damaged, so the caller may rebuild rather than report.
  if (!json) return std::unexpected(LinkIndexLoadError{true, core::context_fault("解析链接索引失败", json.error())});
  auto index = link_index_from_json(*json);
  if (!index) return std::unexpected(LinkIndexLoadError{true, core::in_context("解析链接索引失败", index.error())});

  std::string journal;
  auto journal_read = sys::read_regular_file(root / kLinkIndexJournalName, journal);
  if (!journal_read) {
    // With no journal, the decoded file alone is the index.
    if (journal_read.error().code == ENOENT) return std::move(*index);
    return std::unexpected(LinkIndexLoadError{false, core::context_fault("读取链接索引失败", io_error_text(journal_read.error()))});
  }
  // A journal path that exists but is not a regular file is treated as damage rather than as a
  // read failure.
  if (!*journal_read) return std::unexpected(LinkIndexLoadError{true, core::context_fault("解析链接索引失败", "日志不是文件")});
  // The file's stamp from the read above goes to the replay, which can then refuse a journal
  // written for another file.
  if (auto replayed = replay_journal(*index, read->stamp, journal); !replayed) {
    return std::unexpected(LinkIndexLoadError{true, core::in_context("解析链接索引失败", replayed.error())});
  }
  return std::move(*index);
}

namespace {

// The keys under which `entry`'s links count as backlinks, each once.
std::set<std::string> backlink_keys(const LinkIndexEntry* entry) {
  std::set<std::string> keys;
  // A null entry gives no keys, so a newly added note has nothing before and a removed note has
  // nothing after.
  if (!entry) return keys;
  for (const ParsedWikiLink& link : entry->outgoing) {
    // Embeds are skipped, and targets that normalize to the same key are counted once by the set.
    if (!link.embed) keys.insert(normalize_link_key(link.target));
  }
  return keys;
}

}  // namespace

// Only keys in one set and not the other are touched. If the old links are to A and B and the new
// ones to B and C, the note leaves A's list, joins C's, and B's list is untouched.
void apply_note_change(LinkIndex& index, const std::string& relative, std::optional<LinkIndexEntry> entry) {
  auto old = index.notes.find(relative);
  // Read before the entry is replaced; doing this after the insert would make `before` the new
  // keys.
  std::set<std::string> before = backlink_keys(old == index.notes.end() ? nullptr : &old->second);
  std::set<std::string> after = backlink_keys(entry ? &*entry : nullptr);
  for (const std::string& key : before) {
    if (after.contains(key)) continue;
    auto list = index.backlinks.find(key);
    if (list == index.backlinks.end()) continue;
    // Binary search depends on each list staying in ascending byte order.
    auto at = std::lower_bound(list->second.begin(), list->second.end(), relative);
    if (at != list->second.end() && *at == relative) list->second.erase(at);
    // A key left with no sources is dropped, as compute_backlinks never produces an empty list.
    if (list->second.empty()) index.backlinks.erase(list);
  }
  for (const std::string& key : after) {
    if (before.contains(key)) continue;
    std::vector<std::string>& list = index.backlinks[key];
    auto at = std::lower_bound(list.begin(), list.end(), relative);
    // Inserting at the lower bound, and only when the note is absent, keeps the list sorted and
    // each source listed once.
    if (at == list.end() || *at != relative) list.insert(at, relative);
  }
  if (entry) {
    index.notes.insert_or_assign(relative, std::move(*entry));
  } else if (old != index.notes.end()) {
    index.notes.erase(old);
  }
}

Backlinks compute_backlinks(const LinkIndexNotes& notes) {
  // A vault's links name far fewer distinct targets than there are links, so each target
  // is keyed once. Notes come in ascending byte order of their keys, so each key's sources
  // are appended already sorted, and a repeat can only be the last one added.
  std::unordered_map<std::string_view, std::vector<const std::string*>*> by_target;
  std::unordered_map<std::string, std::vector<const std::string*>> by_key;
  for (const auto& [source, entry] : notes) {
    for (const ParsedWikiLink& link : entry.outgoing) {
      if (link.embed) continue;
      auto& slot = by_target[link.target];
      if (!slot) slot = &by_key[normalize_link_key(link.target)];
      // One source's links are all handled together, so a second [[X]] in the same note meets its
      // own pointer at the back and is not pushed again.
      if (slot->empty() || slot->back() != &source) slot->push_back(&source);
    }
  }
  Backlinks backlinks;
  // Copying into the ordered Backlinks map puts the keys in byte order whatever by_key's iteration
  // order.
  for (auto& [key, sources] : by_key) {
    std::vector<std::string>& list = backlinks[key];
    list.reserve(sources.size());
    for (const std::string* source : sources) list.push_back(*source);
  }
  return backlinks;
}

namespace {

std::size_t entry_size(const std::string& key, const LinkIndexEntry& entry) {
  // The key counts twice because it also comes back as the "relative" value; 96 per entry and 160
  // per link cover member names, quotes and indentation. For key "a.md" with title "a" and no
  // links: 4*2 + 1 + 96 = 105 bytes.
  std::size_t size = key.size() * 2 + entry.title.size() + 96;
  for (const ParsedWikiLink& link : entry.outgoing) {
    size += link.raw.size() + link.target.size() + (link.label ? link.label->size() : 0) +
            (link.heading ? link.heading->size() : 0) + 160;
  }
  return size;
}

}  // namespace

std::string link_index_text(const LinkIndex& index, bool pretty) {
  // Sized once from the strings it will hold, so 50 MB of index is not copied over and
  // over as it grows.
  std::size_t estimate = 256;
  for (const auto& [key, entry] : index.notes) estimate += entry_size(key, entry);
  for (const auto& [key, sources] : index.backlinks) {
    // Each backlink key and each source gets a fixed allowance on top of its length for quotes,
    // commas and indentation.
    estimate += key.size() + 16;
    for (const std::string& source : sources) estimate += source.size() + 12;
  }
  IndexWriter w(pretty, estimate);
  w.open('{');
  w.key("version");
  // Numbers go in unquoted: an updated_at of 42 is written as "updatedAt": 42.
  w.raw(std::to_string(index.version));
  w.key("updatedAt");
  w.raw(std::to_string(index.updated_at));
  w.key("notes");
  if (index.notes.empty()) {
    w.empty("{}");
  } else {
    w.open('{');
    for (const auto& [key, entry] : index.notes) {
      w.key(key);
      write_entry(w, entry);
    }
    w.close('}');
  }
  w.key("backlinks");
  if (index.backlinks.empty()) {
    w.empty("{}");
  } else {
    w.open('{');
    for (const auto& [key, sources] : index.backlinks) {
      w.key(key);
      if (sources.empty()) {
        // Only an index read with an empty list reaches this, since compute_backlinks and
        // apply_note_change never leave one.
        w.empty("[]");
        continue;
      }
      w.open('[');
      for (const std::string& source : sources) {
        w.element();
        w.string(source);
      }
      w.close(']');
    }
    w.close('}');
  }
  w.close('}');
  return w.take();
}

// Always the pretty layout, and never an error.
core::Result<std::string> link_index_to_json(const LinkIndex& index) { return link_index_text(index, true); }

std::string link_index_entry_text(const LinkIndexEntry& entry) {
  // Compact, sized with entry.relative standing as the key.
  IndexWriter w(false, entry_size(entry.relative, entry));
  write_entry(w, entry);
  return w.take();
}

}  // namespace qvl::app
