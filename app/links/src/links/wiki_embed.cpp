/*
 * Reads the note a link target names and answers its outline, its headings, or the part of it a
 * heading path names, for embedding. Each public reader starts from read_target_note, which
 * resolves the vault root, walks its notes, looks the target up and reads the file. embed_section
 * splits the path with path_segments, then tries chain_match on the outline, then the last segment
 * alone, then heading lines matched segment by segment. A heading found gives its section through
 * extract_section; a list item gives list_item_block.
 */
#include "links/wiki_embed.h"

#include "base/ascii_case.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "vault/note_files.h"
#include "links/note_lookup.h"
#include "regular_file.h"
#include "vault/vault_guards.h"
#include "links/vault_note_list.h"

namespace qvl::app {
namespace {

// An unknown name is refused with the target as given. A successful read of something that is not
// a regular file reports the directory error text. Non-UTF-8 bytes are refused, and a leading
// byte-order mark is dropped so the first line parses.
core::Result<std::string> read_target_note(std::string_view vault_path, std::string_view target) {
  auto root = resolve_vault_root(vault_path);
  if (!root) return std::unexpected(root.error());
  auto notes = collect_vault_notes(*root);
  if (!notes) return std::unexpected(notes.error());
  auto note = find_note_by_key(target, build_note_lookup(*notes));
  if (!note) return core::refuse("未找到笔记：" + std::string(target));
  std::string bytes;
  auto read = sys::read_regular_file(note->path, bytes);
  if (!read) return core::refuse("读取笔记失败", io_error_text(read.error()));
  if (!*read) return core::refuse("读取笔记失败", sys::os_error_text(EISDIR));
  if (!core::is_valid_utf8(bytes)) return core::refuse("读取笔记失败", "内容不是有效的 UTF-8 文本");
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  return bytes;
}

// Each "/"-separated piece is trimmed, stripped of leading "#" and trimmed again, and empty pieces
// are dropped: " ## A / #B//" gives ["A", "B"]. The last piece runs to the end because a count of
// npos takes the rest of the view.
std::vector<std::string> path_segments(std::string_view heading_path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = heading_path.find('/', start);
    std::string_view piece = heading_path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    piece = core::trim_unicode_whitespace(piece);
    while (piece.starts_with('#')) piece.remove_prefix(1);
    piece = core::trim_unicode_whitespace(piece);
    if (!piece.empty()) segments.emplace_back(piece);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

// The first item whose ancestor chain reads `path`. The chain of item n is the stack
// after item n, so one pass builds every chain; depths on the stack rise strictly, so it
// holds at most nine items and each comparison is short.
const OutlineItem* chain_match(const std::vector<OutlineItem>& outline, std::string_view path) {
  std::vector<const OutlineItem*> stack;
  std::string chain;
  for (const OutlineItem& item : outline) {
    while (!stack.empty() && stack.back()->depth >= item.depth) stack.pop_back();
    stack.push_back(&item);
    chain.clear();
    // Texts are joined with "/" between stack entries, so items A (depth 0), B (depth 1) and C
    // (depth 0) give the chains "A", "A/B" and "C".
    for (const OutlineItem* link : stack) {
      if (!chain.empty() || link != stack.front()) chain += '/';
      chain += link->text;
    }
    if (core::equal_ignoring_ascii_case(chain, path)) return &item;
  }
  return nullptr;
}

// The block is the item's line plus the following lines, up to a heading or a list item indented
// no deeper. Plain lines are kept at any indent. The lines are joined with line feeds and the
// whole is trimmed, so trailing blank lines fall away.
std::string list_item_block(const std::vector<std::string_view>& lines, std::size_t start) {
  std::size_t base = line_indent(lines[start]);
  std::size_t end = start + 1;
  while (end < lines.size()) {
    std::string_view line = lines[end];
    if (parse_heading_line(line)) break;
    if (parse_list_item(line) && line_indent(line) <= base) break;
    ++end;
  }
  std::string joined;
  for (std::size_t i = start; i < end; ++i) {
    if (i > start) joined += '\n';
    joined += lines[i];
  }
  return std::string(core::trim_unicode_whitespace(joined));
}

}  // namespace

core::Result<core::OrderedJson> list_note_outline(std::string_view vault_path, std::string_view target) {
  auto text = read_target_note(vault_path, target);
  if (!text) return std::unexpected(text.error());
  core::OrderedJson items = core::OrderedJson::array();
  for (const OutlineItem& item : build_outline(*text)) {
    core::OrderedJson json = core::OrderedJson::object();
    json["kind"] = item.kind == OutlineItem::Kind::kHeading ? "heading" : "list";
    json["depth"] = item.depth;
    json["text"] = item.text;
    items.push_back(std::move(json));
  }
  return items;
}

core::Result<core::OrderedJson> list_note_headings(std::string_view vault_path, std::string_view target) {
  auto text = read_target_note(vault_path, target);
  if (!text) return std::unexpected(text.error());
  core::OrderedJson items = core::OrderedJson::array();
  for (const OutlineItem& item : build_outline(*text)) {
    if (item.kind != OutlineItem::Kind::kHeading) continue;
    core::OrderedJson json = core::OrderedJson::object();
    // Headings count depth from 0, so the "#" heading of depth 0 is reported as level 1.
    json["level"] = item.depth + 1;
    json["text"] = item.text;
    items.push_back(std::move(json));
  }
  return items;
}

std::string embed_section(std::string_view text, std::string_view heading_path) {
  std::vector<std::string> segments = path_segments(heading_path);
  // A path of only slashes, spaces or "#" has no segments and embeds the whole note.
  if (segments.empty()) return std::string(text);
  std::string path;
  for (const std::string& segment : segments) {
    if (!path.empty()) path += '/';
    path += segment;
  }
  std::vector<OutlineItem> outline = build_outline(text);
  std::vector<std::string_view> lines = note_lines(text);

  const OutlineItem* found = chain_match(outline, path);
  if (!found) {
    // Second try: the first item anywhere whose own text is the last segment, so "Missing/B" still
    // finds an item B.
    for (const OutlineItem& item : outline) {
      if (core::equal_ignoring_ascii_case(item.text, segments.back())) {
        found = &item;
        break;
      }
    }
  }
  if (found && found->kind == OutlineItem::Kind::kHeading) {
    // Depth plus one is the heading level, the same number list_note_headings reports.
    return extract_section(lines, found->line, static_cast<int>(found->depth) + 1);
  }
  if (found) return list_item_block(lines, found->line);

  // For each heading line equal to the next segment, `matched` advances; other headings may stand
  // between. The section is cut at the heading that completes the path, at that heading's own
  // level. segments[matched] stays in range because the loop returns as soon as matched reaches
  // the count.
  std::size_t matched = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto heading = parse_heading_line(lines[i]);
    if (!heading || !core::equal_ignoring_ascii_case(heading->second, segments[matched])) continue;
    if (++matched == segments.size()) return extract_section(lines, i, heading->first);
  }
  return "> 未找到内容路径：" + std::string(heading_path);
}

core::Result<std::string> read_wiki_embed(std::string_view vault_path, std::string_view target,
                                        const std::optional<std::string>& heading_path) {
  auto text = read_target_note(vault_path, target);
  if (!text) return std::unexpected(text.error());
  // An absent or blank path gives the whole text without building an outline.
  if (!heading_path || core::trim_unicode_whitespace(*heading_path).empty()) return std::move(*text);
  return embed_section(*text, *heading_path);
}

}  // namespace qvl::app
