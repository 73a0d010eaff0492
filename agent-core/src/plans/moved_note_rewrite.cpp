/*
 * Parses a moved note as Markdown and walks its media list. Each top-level image and each raw HTML
 * piece outside an image yields Replacements: byte ranges of the original text paired with text
 * carrying the rebased reference. Move routes every reference through rebase_reference. A
 * reference that changes but cannot be placed exactly adds a warning instead of an edit. The
 * replacements are then sorted and spliced into a copy of the note, with the bytes between them
 * copied unchanged.
 */
#include "plans/moved_note_rewrite.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <variant>

#include "markdown/html_fragment.h"
#include "base/ascii_case.h"
#include "base/json_reader.h"
#include "base/json_src_strings.h"
#include "base/json_writer.h"
#include "markdown/markdown_document.h"
#include "plans/byte_regex_options.h"
#include "plans/reference_rewrite.h"
#include "base/unicode_text.h"
#include "base/utf8.h"

namespace qvl::core {
namespace {

// One edit: bytes [begin, end) of the original note text give way to `text`. The offsets always
// refer to the input, never to the output being built.
struct Replacement {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string text;
};

std::string unplaced_warning(std::string_view old_path, std::string_view reference) {
  return fmt::format("{}: 无法定位引用 {}，未改写", old_path, reference);
}

// `text` with a backslash before each `target` byte, so a backslash target is doubled.
std::string escape_chars(std::string_view text, char target) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == target) out += '\\';
    out += c;
  }
  return out;
}

// A position where next_scalar finds no scalar is stepped over by one byte, so invalid UTF-8 never
// counts as white space.
bool holds_whitespace(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    auto c = next_scalar(text, at);
    if (!c) {
      ++at;
    } else if (is_unicode_whitespace(*c)) {
      return true;
    }
  }
  return false;
}

// Replaces left to right without overlap, and only the input is searched, never the output. With
// "\n" to "\r\n", "a\nb" becomes "a\r\nb" and the inserted "\r" is never matched again.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(from, start);
    if (at == std::string_view::npos) break;
    out.append(text.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

std::string inline_image(const MarkdownImage& image, std::string_view destination,
                         std::string_view written) {
  // Backslashes must be escaped first. "a[b" becomes "a\[b", but escaping "[" first would give
  // "a\[b", and the backslash pass would then wrongly turn that into "a\\[b".
  std::string alt = escape_chars(escape_chars(escape_chars(image.alt, '\\'), '['), ']');
  // The parser reports every line break of the description as "\n"; a note written with
  // "\r\n" keeps its own line ends.
  if (written.find("\r\n") != std::string_view::npos) alt = replace_all(alt, "\n", "\r\n");
  std::string out = "![" + alt + "](";
  // A Markdown destination without angle brackets ends at white space, so one that holds any must
  // be bracketed to stay whole.
  if (holds_whitespace(destination)) {
    out += '<';
    out.append(destination);
    out += '>';
  } else {
    out.append(destination);
  }
  // An empty title is written as no title at all.
  if (!image.title.empty()) {
    out += " \"";
    out += escape_chars(escape_chars(image.title, '\\'), '"');
    out += '"';
  }
  out += ')';
  return out;
}

// A single pass over the bytes, so the "&" of an escape just produced is never escaped again:
// `a&"` becomes "a&amp;&quot;".
std::string escape_attribute(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Group 1 is the white space before the name, group 2 the name, and groups 3, 4 and 5 hold a
// double-quoted, single-quoted or bare value. Requiring white space right before the name keeps
// "data-src" from matching. Requiring "=" after optional space keeps "srcset" from matching.
const RE2& attribute_pattern() {
  static const RE2 kPattern(
      R"re((?i)(\s)(src|data-items)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re", byte_regex_options());
  return kPattern;
}

// The attribute's value as a browser reads it (character references decoded), from an
// "<img" element made of the matched text alone; none when it does not read back.
std::optional<std::string> read_attribute(std::string_view match, const std::string& name) {
  // The match begins with its captured white space, so appending it to "<img" keeps the attribute
  // name apart from the tag name. Only the first element named img is consulted.
  auto elements = parse_html_fragment("<img" + std::string(match) + ">");
  if (!elements) return std::nullopt;
  for (const HtmlElement& element : *elements) {
    if (element.name != "img") continue;
    const std::string* value = element.attribute(name);
    if (!value) return std::nullopt;
    return *value;
  }
  return std::nullopt;
}

// Views of the caller's paths; valid only while rebase_moved_note's arguments live.
struct Move {
  std::string_view old_path;
  std::string_view new_path;

  std::string rebase(std::string_view reference) const {
    return rebase_reference(old_path, new_path, reference);
  }
};

// The attribute's new value, or none when it stays as written.
std::optional<std::string> rebased_value(const std::string& name, const std::string& value,
                                         const Move& move) {
  if (name == "src") {
    std::string rebased = move.rebase(value);
    if (rebased == value) return std::nullopt;
    return rebased;
  }
  auto items = read_json(value);
  if (!items) return std::nullopt;
  bool changed = false;
  replace_json_src_strings(*items, [&](std::string_view src) {
    std::string rebased = move.rebase(src);
    if (rebased != src) changed = true;
    return rebased;
  });
  if (!changed) return std::nullopt;
  return compact_json(*items);
}

void rebase_html(const MarkdownHtml& piece, const Move& move, std::vector<Replacement>& out,
                 std::vector<std::string>& warnings) {
  const std::string& text = piece.text;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[6];
  std::size_t at = 0;
  while (at < text.size() &&
         attribute_pattern().Match(input, at, text.size(), RE2::UNANCHORED, groups, 6)) {
    std::size_t match_begin = static_cast<std::size_t>(groups[0].data() - text.data());
    std::size_t match_end = match_begin + groups[0].size();
    // Every match holds at least white space, a name, "=" and one value byte, so the search always
    // moves forward.
    at = match_end;
    std::string_view match(groups[0].data(), groups[0].size());
    std::string name = ascii_lower(std::string_view(groups[2].data(), groups[2].size()));
    auto value = read_attribute(match, name);
    if (!value) continue;
    auto rebased = rebased_value(name, *value, move);
    if (!rebased || *rebased == *value) continue;

    // Group 4 is the single-quoted alternative; double-quoted and bare values both come back
    // double-quoted, so src=a.png may become src="../a.png".
    char quote = groups[4].data() != nullptr ? '\'' : '"';
    // The name keeps its written letter case; only the lookup used the lowercase form.
    std::string written(groups[2].data(), groups[2].size());
    written += '=';
    written += quote;
    written += escape_attribute(*rebased);
    written += quote;
    // From the name on: the white space before it may be a line end followed by a
    // container's marker, which this replacement must not remove.
    std::size_t name_begin = static_cast<std::size_t>(groups[2].data() - text.data());
    // note_range turns offsets within the HTML piece into offsets of the whole note. When it gives
    // none, the attribute is reported and left alone.
    auto range = piece.note_range(name_begin, match_end);
    if (!range) {
      warnings.push_back(unplaced_warning(move.old_path, *value));
      continue;
    }
    out.push_back({range->begin, range->end, std::move(written)});
  }
}

void rebase_image(const MarkdownImage& image, std::string_view text, const Move& move,
                  std::vector<Replacement>& out, std::vector<std::string>& warnings) {
  if (image.depth != 1) return;  // part of an enclosing image's description
  std::string rebased = move.rebase(image.destination);
  if (rebased == image.destination) return;
  if (!image.range) {
    warnings.push_back(unplaced_warning(move.old_path, image.destination));
    return;
  }
  // The written bytes only let inline_image see whether this note uses "\r\n".
  std::string_view written = text.substr(image.range->begin, image.range->end - image.range->begin);
  out.push_back({image.range->begin, image.range->end, inline_image(image, rebased, written)});
}

}  // namespace

std::string rebase_moved_note(std::string_view text, std::string_view old_path,
                              std::string_view new_path, std::vector<std::string>& warnings) {
  const Move move{old_path, new_path};
  auto document = parse_markdown(text);
  if (!document) {
    warnings.push_back(fmt::format("{}: 笔记过大，其中的图片和 HTML 引用未改写", old_path));
    return std::string(text);
  }
  std::vector<Replacement> replacements;
  for (const MarkdownMedia& media : document->media) {
    if (const auto* image = std::get_if<MarkdownImage>(&media)) {
      rebase_image(*image, text, move, replacements, warnings);
    } else if (const auto& piece = std::get<MarkdownHtml>(media); !piece.in_image) {
      rebase_html(piece, move, replacements, warnings);
    }
  }
  if (replacements.empty()) return std::string(text);

  // Media order is not relied on to follow text position. The stable sort keeps media order among
  // equal starts, so a later duplicate start is dropped by the overlap check below.
  std::stable_sort(replacements.begin(), replacements.end(),
                   [](const Replacement& a, const Replacement& b) { return a.begin < b.begin; });
  std::string out;
  // The extra 64 bytes per edit is only a capacity hint for paths growing longer.
  out.reserve(text.size() + 64 * replacements.size());
  std::size_t copied = 0;
  for (const Replacement& r : replacements) {
    // Ranges never overlap (images are outside one another, raw HTML outside images); one
    // that did would be skipped rather than let two edits tear the text.
    if (r.begin < copied) continue;
    out.append(text.substr(copied, r.begin - copied));
    out += r.text;
    // For "ab![x](p.png)cd" with one edit over [2,13), "ab" is copied, the new image is appended,
    // and copying resumes at 13 with "cd".
    copied = r.end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace qvl::core
