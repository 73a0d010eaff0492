#include "markdown/markdown_document.h"

#include <cmark.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "markdown/block_prefixes.h"
#include "markdown/inline_scanner.h"
#include "markdown/parser_chars.h"
#include "markdown/parser_text.h"

// How ranges are found. The parser gives exact line and column numbers for blocks, but its
// numbers for inline content are relative to a block's text as it assembled it (container
// markers stripped, tabs half-expanded, reference definitions cut off). So for each
// paragraph and heading we assemble the same text the parser read, remembering where each
// byte came from, scan it for images and raw HTML with the parser's own rules, and accept
// the result only when it agrees with the parser's tree: the same links and images at the
// same line and columns as the parser reports, the same raw HTML texts. Whether a reference
// label is defined is the one thing the scan cannot see; it asks the parser's tree whether a
// link of that kind lies where the reference would. Whatever disagrees gets no range, and
// every range is checked against the note bytes at its two ends.
//
// The arithmetic mirrors cmark 0.30 (blocks.c and inlines.c) closely, down to its oddities
// (a backslash line break does not advance its line counter, a link destination spanning
// lines neither), because agreement with its numbers is the check.

namespace qvl::core {

namespace {

using namespace markdown_scan;

// A block's text as the parser assembled it, with where each byte came from.

struct Piece {
  Pos content_begin = 0;
  Pos content_length = 0;
  std::size_t text_begin = 0;   // in the parser text
  std::size_t text_length = 0;  // equal to content_length except for tabs and line ends
};

struct BlockContent {
  std::string text;
  std::vector<Piece> pieces;
  std::vector<std::pair<Pos, int>> line_starts;  // content offset, line number

  void add_line(int number, std::size_t text_begin, std::string_view bytes, std::size_t tab_at,
                Pos tab_spaces, const Line& line, bool with_end) {
    line_starts.emplace_back(static_cast<Pos>(text.size()), number);
    if (tab_spaces > 0) {
      pieces.push_back({static_cast<Pos>(text.size()), tab_spaces, tab_at, 1});
      text.append(static_cast<std::size_t>(tab_spaces), ' ');
    }
    pieces.push_back(
        {static_cast<Pos>(text.size()), static_cast<Pos>(bytes.size()), text_begin, bytes.size()});
    text.append(bytes);
    if (with_end) {
      pieces.push_back({static_cast<Pos>(text.size()), 1, line.end, line.next - line.end});
      text += '\n';
    }
  }

  const Piece* piece_at(Pos at) const {
    auto it = std::upper_bound(pieces.begin(), pieces.end(), at,
                               [](Pos v, const Piece& p) { return v < p.content_begin; });
    if (it == pieces.begin()) return nullptr;
    const Piece& p = *(it - 1);
    return at < p.content_begin + p.content_length ? &p : nullptr;
  }

  // The parser-text offset of the byte at `at`, when it is a byte of the note itself.
  std::optional<std::size_t> text_offset(Pos at) const {
    const Piece* p = piece_at(at);
    if (p == nullptr || static_cast<std::size_t>(p->content_length) != p->text_length) {
      return std::nullopt;
    }
    return p->text_begin + static_cast<std::size_t>(at - p->content_begin);
  }

  int line_of(Pos at) const {
    auto it = std::upper_bound(line_starts.begin(), line_starts.end(), at,
                               [](Pos v, const auto& s) { return v < s.first; });
    return it == line_starts.begin() ? 0 : (it - 1)->second;
  }
};

// ---------------------------------------------------------------------------------------

std::string literal(cmark_node* node) {
  const char* text = cmark_node_get_literal(node);
  return text ? text : "";
}

// The ATX opening at `at`: "#" to "######" and the blanks after them (or the line end).
Pos atx_opening_length(const Cursor& c, Pos at) {
  Pos i = at;
  while (i - at < 6 && c.peek(i) == '#') ++i;
  if (i == at) return 0;
  if (is_space_or_tab(c.peek(i))) {
    while (is_space_or_tab(c.peek(i))) ++i;
    return i - at;
  }
  return is_line_end(c.peek(i)) ? i + 1 - at : 0;
}

bool is_setext_underline(const Cursor& c, Pos at) {
  char mark = c.peek(at);
  if (mark != '=' && mark != '-') return false;
  Pos i = at;
  while (c.peek(i) == mark) ++i;
  while (is_space_or_tab(c.peek(i))) ++i;
  return is_line_end(c.peek(i));
}

class DocumentReader {
 public:
  DocumentReader(std::string_view note, const ParserText& parser_text)
      : note_(note),
        parser_text_(parser_text),
        lines_(split_lines(parser_text.text())),
        prefixes_(parser_text.text(), lines_) {}

  MarkdownDocument read(cmark_node* root) {
    MarkdownDocument doc;
    std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> it(cmark_iter_new(root),
                                                               cmark_iter_free);
    for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
      if (ev != CMARK_EVENT_ENTER) continue;
      cmark_node* node = cmark_iter_get_node(it.get());
      switch (cmark_node_get_type(node)) {
        case CMARK_NODE_PARAGRAPH:
        case CMARK_NODE_HEADING:
          read_inline_block(node, doc);
          break;
        case CMARK_NODE_HTML_BLOCK:
          doc.media.emplace_back(read_html_block(node));
          break;
        default:
          break;
      }
    }
    return doc;
  }

 private:
  std::size_t note_line_start(int number) const {
    if (number <= 1 || !prefixes_.has_line(number)) return 0;
    return parser_text_.to_note(prefixes_.line(number).begin);
  }

  bool is_atx(cmark_node* heading) const {
    int number = cmark_node_get_start_line(heading);
    if (!prefixes_.has_line(number)) return false;
    Cursor c = prefixes_.cursor(number);
    return atx_opening_length(c, cmark_node_get_start_column(heading) - 1) > 0;
  }

  // The text the parser's inline pass read for a paragraph or heading; false when the
  // lines do not look as the tree says they must.
  bool assemble(cmark_node* leaf, bool atx, BlockContent& out, Pos& block_offset) {
    std::vector<cmark_node*> chain = BlockPrefixes::chain(leaf);
    if (!prefixes_.learn_items(chain)) return false;
    int first = cmark_node_get_start_line(leaf);
    Pos start_column = cmark_node_get_start_column(leaf);
    int last = atx ? first : cmark_node_get_end_line(leaf);
    if (!prefixes_.has_line(first) || last < first) return false;
    if (!prefixes_.has_line(last)) last = static_cast<int>(lines_.size());
    bool setext = cmark_node_get_type(leaf) == CMARK_NODE_HEADING && !atx;
    for (int number = first; number <= last; ++number) {
      Cursor c = prefixes_.cursor(number);
      bool all_matched = true;
      if (!prefixes_.enter(chain, chain.size(), number, c, all_matched)) return false;
      const Line& line = prefixes_.line(number);
      Pos tab_spaces = 0;
      std::size_t tab_at = 0;
      if (number == first) {
        c.find_first_nonspace();
        if (!all_matched || c.indent >= 4 || c.first_nonspace + 1 != start_column) return false;
        c.advance(c.first_nonspace - c.offset, false);
        block_offset = start_column - 1;
        if (atx) {
          Pos opening = atx_opening_length(c, c.offset);
          if (opening == 0) return false;
          c.advance(opening, false);
          block_offset += opening;
          std::string_view rest = c.line;
          while (!rest.empty() && is_space(rest.back())) rest.remove_suffix(1);
          std::size_t n = rest.size();
          std::size_t k = n;
          while (k > 0 && rest[k - 1] == '#') --k;
          if (k != n && k > 0 && is_space_or_tab(rest[k - 1])) {
            rest = rest.substr(0, k - 1);
            while (!rest.empty() && is_space(rest.back())) rest.remove_suffix(1);
          }
          auto from =
              static_cast<std::size_t>(std::min<Pos>(c.offset, static_cast<Pos>(rest.size())));
          out.add_line(number, line.begin + from, rest.substr(from), 0, 0, line, false);
          return true;
        }
      } else if (all_matched) {
        c.find_first_nonspace();
        if (setext && c.indent < 4 && is_setext_underline(c, c.first_nonspace)) return true;
        c.advance(c.first_nonspace - c.offset, false);
      } else if (c.partial_tab) {  // a lazy line starting inside a tab
        tab_spaces = kTabStop - (c.column % kTabStop);
        tab_at = line.begin + static_cast<std::size_t>(c.offset);
        c.offset += 1;
      }
      auto from =
          static_cast<std::size_t>(std::min<Pos>(c.offset, static_cast<Pos>(c.line.size())));
      out.add_line(number, line.begin + from, c.line.substr(from), tab_at, tab_spaces, line, true);
    }
    return !setext;  // an underline must have come
  }

  // The note bytes behind content[begin, end), cut where the content skipped markers.
  void cut_from_note(const BlockContent& content, Pos begin, Pos end, MarkdownHtml& html) const {
    html.text.clear();
    html.spans.clear();
    auto first = std::upper_bound(content.pieces.begin(), content.pieces.end(), begin,
                                  [](Pos v, const Piece& p) { return v < p.content_begin; });
    if (first != content.pieces.begin()) --first;
    for (auto it = first; it != content.pieces.end() && it->content_begin < end; ++it) {
      const Piece& p = *it;
      Pos p_end = p.content_begin + p.content_length;
      if (p_end <= begin) continue;
      std::size_t from = p.text_begin;
      std::size_t to = p.text_begin + p.text_length;
      if (static_cast<std::size_t>(p.content_length) == p.text_length) {
        from += static_cast<std::size_t>(std::max(begin, p.content_begin) - p.content_begin);
        to = p.text_begin + static_cast<std::size_t>(std::min(end, p_end) - p.content_begin);
      }
      std::size_t note_from = parser_text_.to_note(from);
      std::size_t note_to = parser_text_.to_note(to);
      if (note_to <= note_from) continue;
      if (!html.spans.empty() &&
          html.spans.back().note_begin + html.spans.back().length == note_from) {
        html.spans.back().length += note_to - note_from;
      } else {
        html.spans.push_back({html.text.size(), note_from, note_to - note_from});
      }
      html.text.append(note_.substr(note_from, note_to - note_from));
    }
    if (!html.spans.empty()) {
      html.range = ByteRange{html.spans.front().note_begin,
                             html.spans.back().note_begin + html.spans.back().length};
    }
  }

  void read_inline_block(cmark_node* leaf, MarkdownDocument& doc) {
    bool heading = cmark_node_get_type(leaf) == CMARK_NODE_HEADING;
    bool atx = heading && is_atx(leaf);

    // What the parser found, in document order.
    std::vector<LinkEnd> parser_links;
    std::vector<MarkdownImage> images;
    std::vector<MarkdownHtml> html;
    std::vector<bool> order;  // true: next image, false: next raw HTML
    std::string heading_text;
    {
      std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> it(cmark_iter_new(leaf),
                                                                 cmark_iter_free);
      int depth = 0;
      std::size_t top = 0;
      for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(it.get());
        cmark_node_type type = cmark_node_get_type(node);
        if (ev == CMARK_EVENT_EXIT) {
          if (type == CMARK_NODE_IMAGE) --depth;
          continue;
        }
        switch (type) {
          case CMARK_NODE_IMAGE: {
            ++depth;
            MarkdownImage image;
            const char* url = cmark_node_get_url(node);
            const char* title = cmark_node_get_title(node);
            image.destination = url ? url : "";
            image.title = title ? title : "";
            image.depth = depth;
            if (depth == 1) top = images.size();
            images.push_back(std::move(image));
            order.push_back(true);
            [[fallthrough]];
          }
          case CMARK_NODE_LINK:
            parser_links.push_back({type == CMARK_NODE_IMAGE, cmark_node_get_end_line(node),
                                    cmark_node_get_start_column(node),
                                    cmark_node_get_end_column(node)});
            break;
          case CMARK_NODE_TEXT:
          case CMARK_NODE_CODE: {
            std::string text = literal(node);
            if (depth > 0) images[top].alt += text;
            if (heading) heading_text += text;
            break;
          }
          case CMARK_NODE_SOFTBREAK:
          case CMARK_NODE_LINEBREAK:
            if (depth > 0) images[top].alt += '\n';
            break;
          case CMARK_NODE_HTML_INLINE: {
            MarkdownHtml piece;
            piece.in_image = depth > 0;
            piece.text = literal(node);
            html.push_back(std::move(piece));
            order.push_back(false);
            break;
          }
          default:
            break;
        }
      }
    }

    BlockContent content;
    Pos block_offset = 0;
    bool assembled = assemble(leaf, atx, content, block_offset);
    Pos base = 0;
    if (assembled) {
      if (!atx) {  // the parser cuts reference definitions off the front
        std::string_view rest = content.text;
        while (!rest.empty() && rest.front() == '[') {
          Pos n = reference_definition_length(rest);
          if (n == 0) break;
          rest.remove_prefix(static_cast<std::size_t>(n));
        }
        base = static_cast<Pos>(content.text.size() - rest.size());
      }
      place_inline(content, base, cmark_node_get_start_line(leaf), block_offset, parser_links,
                   images, html);
    }

    if (heading) {
      int first = cmark_node_get_start_line(leaf);
      if (assembled && content.line_of(base) > 0) first = content.line_of(base);
      doc.headings.push_back(
          {cmark_node_get_heading_level(leaf), !atx, note_line_start(first), heading_text});
    }
    std::size_t next_image = 0;
    std::size_t next_html = 0;
    for (bool is_image : order) {
      if (is_image) {
        doc.media.emplace_back(std::move(images[next_image++]));
      } else {
        doc.media.emplace_back(std::move(html[next_html++]));
      }
    }
  }

  // Gives images and raw HTML their note ranges when the scan agrees with the parser.
  void place_inline(const BlockContent& content, Pos base, int first_line, Pos block_offset,
                    const std::vector<LinkEnd>& parser_links, std::vector<MarkdownImage>& images,
                    std::vector<MarkdownHtml>& html) const {
    std::string_view input = content.text;
    input.remove_prefix(static_cast<std::size_t>(base));
    while (!input.empty() && is_space(input.back())) input.remove_suffix(1);
    std::unordered_set<LinkEnd, LinkEndHash> ends(parser_links.begin(), parser_links.end());
    InlineScanner scan(input, first_line, block_offset, ends);
    scan.run();

    std::sort(scan.links.begin(), scan.links.end(),
              [](const ScannedLink& a, const ScannedLink& b) { return a.begin < b.begin; });
    if (scan.links.size() != parser_links.size() || scan.html.size() != html.size()) return;
    for (std::size_t i = 0; i < parser_links.size(); ++i) {
      if (!(scan.links[i].end == parser_links[i])) return;
    }
    for (std::size_t i = 0; i < html.size(); ++i) {
      const ScannedHtml& h = scan.html[i];
      if (input.substr(static_cast<std::size_t>(h.begin),
                       static_cast<std::size_t>(h.stop - h.begin)) != html[i].text) {
        return;
      }
    }

    std::size_t next = 0;
    for (const ScannedLink& link : scan.links) {
      if (!link.end.image) continue;
      MarkdownImage& image = images[next++];
      auto first = content.text_offset(base + link.begin);
      auto last = content.text_offset(base + link.stop - 1);
      if (!first || !last) continue;
      ByteRange range{parser_text_.to_note(*first), parser_text_.to_note(*last) + 1};
      char closing = link.form == ImageForm::Inline ? ')' : ']';
      if (range.end - range.begin < 3 || note_.substr(range.begin, 2) != "![" ||
          note_[range.end - 1] != closing) {
        continue;
      }
      image.range = range;
      image.form = link.form;
    }
    for (std::size_t i = 0; i < html.size(); ++i) {
      Pos begin = base + scan.html[i].begin;
      Pos end = base + scan.html[i].stop;
      auto first = content.text_offset(begin);
      auto last = content.text_offset(end - 1);
      if (!first || !last) continue;
      if (note_[parser_text_.to_note(*first)] != '<' || note_[parser_text_.to_note(*last)] != '>') {
        continue;
      }
      MarkdownHtml placed = html[i];
      cut_from_note(content, begin, end, placed);
      if (placed.range && placed.range->begin == parser_text_.to_note(*first) &&
          placed.range->end == parser_text_.to_note(*last) + 1) {
        html[i] = std::move(placed);
      }
    }
  }

  MarkdownHtml read_html_block(cmark_node* block) {
    MarkdownHtml piece;
    piece.block = true;
    piece.text = literal(block);
    std::vector<cmark_node*> chain = BlockPrefixes::chain(block);
    if (!prefixes_.learn_items(chain)) return piece;
    int first = cmark_node_get_start_line(block);
    auto line_count = static_cast<int>(std::count(piece.text.begin(), piece.text.end(), '\n'));
    if (line_count == 0 || !prefixes_.has_line(first) ||
        !prefixes_.has_line(first + line_count - 1)) {
      return piece;
    }
    // Rebuild the parser's copy from the lines to prove the lines are the ones it read.
    std::string parser_copy;
    BlockContent content;
    for (int number = first; number < first + line_count; ++number) {
      Cursor c = prefixes_.cursor(number);
      bool all_matched = true;
      if (!prefixes_.enter(chain, chain.size(), number, c, all_matched) || !all_matched) {
        return piece;
      }
      if (number == first) {
        c.find_first_nonspace();
        if (c.first_nonspace + 1 != cmark_node_get_start_column(block)) return piece;
      }
      const Line& line = prefixes_.line(number);
      Pos tab_spaces = 0;
      auto from =
          static_cast<std::size_t>(std::min<Pos>(c.offset, static_cast<Pos>(c.line.size())));
      std::size_t cut = from;
      if (c.partial_tab) {
        tab_spaces = kTabStop - (c.column % kTabStop);
        parser_copy.append(static_cast<std::size_t>(tab_spaces), ' ');
        from += 1;
      }
      parser_copy.append(c.line.substr(from));
      parser_copy += '\n';
      // The note's bytes keep the tab itself.
      content.add_line(number, line.begin + cut, c.line.substr(cut), 0, 0, line, true);
    }
    if (parser_copy != piece.text) return piece;
    MarkdownHtml placed = piece;
    cut_from_note(content, 0, static_cast<Pos>(content.text.size()), placed);
    return placed.range ? placed : piece;
  }

  std::string_view note_;
  const ParserText& parser_text_;
  std::vector<Line> lines_;
  BlockPrefixes prefixes_;
};

}  // namespace

std::optional<ByteRange> MarkdownHtml::note_range(std::size_t text_begin,
                                                  std::size_t text_end) const {
  if (!range || text_begin > text_end) return std::nullopt;
  auto after = std::upper_bound(spans.begin(), spans.end(), text_begin,
                                [](std::size_t v, const HtmlSpan& s) { return v < s.text_begin; });
  if (after == spans.begin()) return std::nullopt;
  const HtmlSpan& span = *(after - 1);
  if (text_end > span.text_begin + span.length) return std::nullopt;
  std::size_t begin = span.note_begin + (text_begin - span.text_begin);
  return ByteRange{begin, begin + (text_end - text_begin)};
}

std::expected<MarkdownDocument, std::string> parse_markdown(std::string_view text) {
  if (text.size() > kMarkdownMaxBytes) {
    return std::unexpected(std::string("text longer than 1 GiB"));
  }
  ParserText parser_text(text);
  std::string_view input = parser_text.text();
  // Source positions are needed for the parser's own line counting inside code spans and
  // raw HTML, which the range check compares against.
  std::unique_ptr<cmark_node, decltype(&cmark_node_free)> root(
      cmark_parse_document(input.data(), input.size(), CMARK_OPT_SOURCEPOS), cmark_node_free);
  if (!root) return std::unexpected(std::string("out of memory"));
  DocumentReader reader(text, parser_text);
  return reader.read(root.get());
}

}  // namespace qvl::core
