/*
 * Builds the link index journal's text lines and replays a journal onto an index read from the
 * file it continues. journal_base_line and journal_change_line produce the exact lines an append
 * writes. replay_journal checks the first line against a base line made afresh from the stamp it
 * is given, then applies each later line in order through apply_note_change.
 */
#include "links/link_index_journal.h"

#include <fmt/core.h>

#include "base/json_reader.h"
#include "base/json_writer.h"

namespace qvl::app {
namespace {

using core::Json;

// Doubled braces are fmt's escapes for literal ones; the field order is part of the base line's
// text, which replay compares byte for byte.
std::string stamp_text(const sys::FileStamp& s) {
  return fmt::format(R"({{"device":{},"inode":{},"size":{},"mtimeNs":{},"ctimeNs":{}}})", s.device, s.inode,
                     s.size, s.mtime_ns, s.ctime_ns);
}

}  // namespace

std::string journal_base_line(const sys::FileStamp& base) { return "{\"base\":" + stamp_text(base) + "}\n"; }

std::string journal_change_line(std::string_view relative, const std::optional<LinkIndexEntry>& entry,
                                std::uint64_t updated_at) {
  return "{\"relative\":" + core::compact_json(Json(std::string(relative))) +
         ",\"entry\":" + (entry ? link_index_entry_text(*entry) : std::string("null")) +
         ",\"updatedAt\":" + std::to_string(updated_at) + "}\n";
}

core::Result<void> replay_journal(LinkIndex& index, const sys::FileStamp& base, std::string_view journal) {
  if (journal.empty()) return {};
  // A last line without its line feed was cut off in the middle of an append; refusing it also
  // means find below always meets a line feed.
  if (!journal.ends_with('\n')) return core::refuse("日志不完整");
  bool first = true;
  for (std::size_t start = 0; start < journal.size();) {
    std::size_t end = journal.find('\n', start);
    std::string_view line = journal.substr(start, end - start);
    start = end + 1;
    if (first) {
      // The base line is rebuilt from `base` and compared whole, so a change in any stamp field,
      // such as a later size, refuses the journal.
      if (std::string(line) + "\n" != journal_base_line(base)) return core::refuse("日志不属于此索引");
      first = false;
      continue;
    }
    auto value = core::read_json(line);
    if (!value) return core::refuse(value.error());
    if (!value->is_object()) return core::refuse("日志行无效");
    auto relative = value->find("relative");
    auto entry = value->find("entry");
    auto updated_at = value->find("updatedAt");
    if (relative == value->end() || !relative->is_string() || entry == value->end() ||
        updated_at == value->end() || !updated_at->is_number_unsigned()) {
      return core::refuse("日志行无效");
    }
    std::optional<LinkIndexEntry> changed;
    // A null entry stands for a gone note and passes an empty optional, which removes its entry.
    if (!entry->is_null()) {
      auto read = link_index_entry_from_json(*entry);
      if (!read) return std::unexpected(read.error());
      changed = std::move(*read);
    }
    apply_note_change(index, relative->get<std::string>(), std::move(changed));
    // Each line overwrites the time, so the index ends with the last change's time.
    index.updated_at = updated_at->get<std::uint64_t>();
  }
  return {};
}

}  // namespace qvl::app
