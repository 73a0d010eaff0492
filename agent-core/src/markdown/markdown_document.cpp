#include "markdown/markdown_document.h"

#include <cmark.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>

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

using Pos = std::int64_t;

constexpr int kTabStop = 4;
constexpr Pos kMaxBackticks = 1000;
constexpr Pos kMaxLinkLabel = 1000;

bool is_space(char c) {  // the parser's white space
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\n' || c == '\r'; }
bool is_punct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// ---------------------------------------------------------------------------------------
// The text the parser is given. It drops a leading byte-order mark and reads each NUL byte
// as U+FFFD; doing both before it runs makes its columns count bytes of this text, and
// `to_note` maps offsets back to the note.

class ParserText {
 public:
  explicit ParserText(std::string_view note) {
    std::size_t start = note.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    bom_ = start;
    if (note.find('\0', start) == std::string_view::npos) {
      text_ = note.substr(start);
      return;
    }
    storage_.reserve(note.size() + 16);
    for (std::size_t i = start; i < note.size(); ++i) {
      if (note[i] == '\0') {
        replaced_.push_back(storage_.size());
        storage_ += "\xEF\xBF\xBD";
      } else {
        storage_ += note[i];
      }
    }
    text_ = storage_;
  }

  ParserText(const ParserText&) = delete;
  ParserText& operator=(const ParserText&) = delete;

  std::string_view text() const { return text_; }

  std::size_t to_note(std::size_t at) const {
    auto after = std::upper_bound(replaced_.begin(), replaced_.end(), at);
    auto before = static_cast<std::size_t>(after - replaced_.begin());  // replacements at or before
    if (before > 0 && at < replaced_[before - 1] + 3) {
      return replaced_[before - 1] - 2 * (before - 1) + bom_;  // within a U+FFFD: its NUL
    }
    return at - 2 * before + bom_;
  }

 private:
  std::string storage_;
  std::string_view text_;
  std::size_t bom_ = 0;
  std::vector<std::size_t> replaced_;
};

// A line as the parser cuts them: ended by "\r\n", "\n" or "\r"; a last piece without an
// end is a line when it is not empty.
struct Line {
  std::size_t begin = 0;  // offsets into the parser text
  std::size_t end = 0;    // where its line end begins
  std::size_t next = 0;   // where the following line begins
};

std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t begin = i;
    while (i < text.size() && !is_line_end(text[i])) ++i;
    std::size_t end = i;
    if (i < text.size()) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++i;
    }
    lines.push_back({begin, end, i});
  }
  return lines;
}

// ---------------------------------------------------------------------------------------
// Matching the markers that open lines inside block quotes and list items, with the
// parser's column arithmetic (tab stops of 4, tabs that are only partly consumed).

struct Cursor {
  std::string_view line;  // without its end; read as if "\n" followed
  Pos offset = 0;
  Pos column = 0;
  bool partial_tab = false;
  Pos first_nonspace = 0;
  Pos first_nonspace_column = 0;
  Pos indent = 0;
  bool blank = false;

  char peek(Pos i) const {
    auto n = static_cast<Pos>(line.size());
    return i < 0 ? '\0' : i < n ? line[static_cast<std::size_t>(i)] : i == n ? '\n' : '\0';
  }

  void find_first_nonspace() {
    Pos chars_to_tab = kTabStop - (column % kTabStop);
    if (first_nonspace <= offset) {
      first_nonspace = offset;
      first_nonspace_column = column;
      for (char c; (c = peek(first_nonspace)) != '\0';) {
        if (c == ' ') {
          ++first_nonspace;
          ++first_nonspace_column;
          if (--chars_to_tab == 0) chars_to_tab = kTabStop;
        } else if (c == '\t') {
          ++first_nonspace;
          first_nonspace_column += chars_to_tab;
          chars_to_tab = kTabStop;
        } else {
          break;
        }
      }
    }
    indent = first_nonspace_column - column;
    blank = is_line_end(peek(first_nonspace));
  }

  // `count` bytes, or `count` columns when `columns` (possibly stopping inside a tab).
  void advance(Pos count, bool columns) {
    for (char c; count > 0 && (c = peek(offset)) != '\0';) {
      if (c == '\t') {
        Pos chars_to_tab = kTabStop - (column % kTabStop);
        if (columns) {
          partial_tab = chars_to_tab > count;
          Pos step = std::min(count, chars_to_tab);
          column += step;
          offset += partial_tab ? 0 : 1;
          count -= step;
        } else {
          partial_tab = false;
          column += chars_to_tab;
          offset += 1;
          count -= 1;
        }
      } else {
        partial_tab = false;
        offset += 1;
        column += 1;
        count -= 1;
      }
    }
  }
};

// Length of the list marker at `at` ("-", "+", "*", or up to nine digits and "." or ")"),
// followed by white space; 0 when there is none.
Pos list_marker_length(const Cursor& c, Pos at) {
  char first = c.peek(at);
  if (first == '*' || first == '-' || first == '+') return is_space(c.peek(at + 1)) ? 1 : 0;
  Pos i = at;
  while (i - at < 9 && is_digit(c.peek(i))) ++i;
  if (i == at || (c.peek(i) != '.' && c.peek(i) != ')')) return 0;
  return is_space(c.peek(i + 1)) ? i + 1 - at : 0;
}

class BlockPrefixes {
 public:
  BlockPrefixes(std::string_view text, const std::vector<Line>& lines)
      : text_(text), lines_(lines) {}

  bool has_line(int number) const {
    return number >= 1 && static_cast<std::size_t>(number) <= lines_.size();
  }
  const Line& line(int number) const { return lines_[static_cast<std::size_t>(number) - 1]; }
  Cursor cursor(int number) const {
    const Line& l = line(number);
    return Cursor{text_.substr(l.begin, l.end - l.begin)};
  }

  // The block quotes, lists and list items around `leaf`, outermost first.
  static std::vector<cmark_node*> chain(cmark_node* leaf) {
    std::vector<cmark_node*> out;
    for (cmark_node* n = cmark_node_parent(leaf); n != nullptr; n = cmark_node_parent(n)) {
      if (cmark_node_get_type(n) != CMARK_NODE_DOCUMENT) out.push_back(n);
    }
    std::reverse(out.begin(), out.end());
    return out;
  }

  // Learns the marker width of every list item in `chain` from the line it starts on.
  bool learn_items(const std::vector<cmark_node*>& chain) {
    std::size_t i = 0;
    while (i < chain.size()) {
      if (cmark_node_get_type(chain[i]) != CMARK_NODE_ITEM || items_.contains(chain[i])) {
        ++i;
        continue;
      }
      // Containers opened on one line sit next to each other in the chain.
      int number = cmark_node_get_start_line(chain[i]);
      std::size_t last = i;
      while (last + 1 < chain.size() && cmark_node_get_start_line(chain[last + 1]) == number) {
        ++last;
      }
      if (!has_line(number)) return false;
      Cursor c = cursor(number);
      bool all_matched = true;
      if (!enter(chain, last + 1, number, c, all_matched)) return false;
      if (!items_.contains(chain[i])) return false;
      i = last + 1;
    }
    return true;
  }

  // Steps `c` over the markers of line `number` for the first `count` containers of
  // `chain`: those that started earlier continue, those that start on this line open.
  // `all_matched` turns false at the first container the line does not continue (a lazy
  // line). False when the line cannot be what the tree says it is.
  bool enter(const std::vector<cmark_node*>& chain, std::size_t count, int number, Cursor& c,
             bool& all_matched) {
    all_matched = true;
    for (std::size_t i = 0; i < count; ++i) {
      cmark_node* node = chain[i];
      int start = cmark_node_get_start_line(node);
      if (start > number) return false;
      if (start == number) {
        if (!all_matched || !open(node, c)) return false;
      } else if (all_matched && !continues(node, c)) {
        all_matched = false;
      }
    }
    return true;
  }

 private:
  bool open(cmark_node* node, Cursor& c) {
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_BLOCK_QUOTE: {
        c.find_first_nonspace();
        if (c.indent >= 4 || c.peek(c.first_nonspace) != '>' ||
            c.first_nonspace + 1 != cmark_node_get_start_column(node)) {
          return false;
        }
        c.advance(c.first_nonspace + 1 - c.offset, false);
        if (is_space_or_tab(c.peek(c.offset))) c.advance(1, true);
        return true;
      }
      case CMARK_NODE_LIST:
        return true;  // its first item carries the marker
      case CMARK_NODE_ITEM: {
        c.find_first_nonspace();
        if (c.first_nonspace + 1 != cmark_node_get_start_column(node)) return false;
        Pos matched = list_marker_length(c, c.first_nonspace);
        if (matched == 0) return false;
        Pos marker_offset = c.indent;
        c.advance(c.first_nonspace + matched - c.offset, false);
        Cursor saved = c;
        while (c.column - saved.column <= 5 && is_space_or_tab(c.peek(c.offset))) {
          c.advance(1, true);
        }
        Pos spaces = c.column - saved.column;
        Pos padding;
        if (spaces >= 5 || spaces < 1 || is_line_end(c.peek(c.offset))) {
          padding = matched + 1;
          c.offset = saved.offset;
          c.column = saved.column;
          c.partial_tab = saved.partial_tab;
          if (spaces > 0) c.advance(1, true);
        } else {
          padding = matched + spaces;
        }
        items_[node] = {marker_offset, padding};
        return true;
      }
      default:
        return false;
    }
  }

  bool continues(cmark_node* node, Cursor& c) {
    c.find_first_nonspace();
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_BLOCK_QUOTE:
        if (c.indent > 3 || c.peek(c.first_nonspace) != '>') return false;
        c.advance(c.indent + 1, true);
        if (is_space_or_tab(c.peek(c.offset))) c.advance(1, true);
        return true;
      case CMARK_NODE_ITEM: {
        auto found = items_.find(node);
        if (found == items_.end()) return false;
        Pos width = found->second.marker_offset + found->second.padding;
        if (c.indent >= width) {
          c.advance(width, true);
          return true;
        }
        if (c.blank) {  // a blank line inside an HTML block of the item
          c.advance(c.first_nonspace - c.offset, false);
          return true;
        }
        return false;
      }
      default:
        return true;
    }
  }

  struct ItemGeometry {
    Pos marker_offset = 0;
    Pos padding = 0;
  };

  std::string_view text_;
  const std::vector<Line>& lines_;
  std::unordered_map<cmark_node*, ItemGeometry> items_;
};

// ---------------------------------------------------------------------------------------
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
// The inline scanners of the parser, as regular expressions matched anchored and longest.

struct InlinePatterns {
  static RE2::Options options() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_longest_match(true);
    o.set_log_errors(false);
    return o;
  }

#define QVL_SPACE "[ \\t\\v\\f\\r\\n]"
#define QVL_ESCAPED "\\\\[!-/:-@\\[-`{-~]"
  RE2 html_tag{
      "[A-Za-z][A-Za-z0-9-]*"
      "(?:" QVL_SPACE
      "+[a-zA-Z_:][a-zA-Z0-9:._-]*"
      "(?:" QVL_SPACE "*=" QVL_SPACE
      "*(?:[^ \\t\\r\\n\\v\\f\"'=<>`\\x00]+|'[^'\\x00]*'|\"[^\"\\x00]*\"))?)*" QVL_SPACE
      "*/?>|/[A-Za-z][A-Za-z0-9-]*" QVL_SPACE "*>",
      options()};
  RE2 html_comment{"--->|-(?:-?[^\\x00>-])(?:-?[^\\x00-])*-->", options()};
  RE2 html_pi{"(?:[^?>\\x00]+|\\?[^>\\x00]|>)+", options()};
  RE2 html_declaration{"[A-Z]+" QVL_SPACE "+[^>\\x00]*", options()};
  RE2 html_cdata{"CDATA\\[(?:[^\\]\\x00]+|\\][^\\]\\x00]|\\]\\][^>\\x00])*", options()};
  RE2 autolink_uri{"[A-Za-z][A-Za-z0-9.+-]{1,31}:[^\\x00-\\x20<>]*>", options()};
  RE2 autolink_email{
      "[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
      "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*>",
      options()};
  RE2 link_title{"\"(?:" QVL_ESCAPED "|[^\"\\x00])*\"|'(?:" QVL_ESCAPED
                 "|[^'\\x00])*'|\\((?:" QVL_ESCAPED "|[^()\\x00])*\\)",
                 options()};
#undef QVL_SPACE
#undef QVL_ESCAPED
};

const InlinePatterns& patterns() {
  static const InlinePatterns kPatterns;
  return kPatterns;
}

Pos match_at(const RE2& re, std::string_view s, Pos at) {
  if (at < 0 || at > static_cast<Pos>(s.size())) return 0;
  re2::StringPiece found;
  if (!re.Match(re2::StringPiece(s.data(), s.size()), static_cast<std::size_t>(at), s.size(),
                RE2::ANCHOR_START, &found, 1)) {
    return 0;
  }
  return static_cast<Pos>(found.size());
}

Pos space_chars(std::string_view s, Pos at) {
  Pos i = at;
  while (i >= 0 && i < static_cast<Pos>(s.size()) && is_space(s[static_cast<std::size_t>(i)])) {
    ++i;
  }
  return i > at ? i - at : 0;
}

// Length of a link destination at `at`, or -1.
Pos link_destination(std::string_view s, Pos at) {
  auto n = static_cast<Pos>(s.size());
  auto ch = [&](Pos i) { return s[static_cast<std::size_t>(i)]; };
  Pos i = at;
  if (i < n && ch(i) == '<') {
    ++i;
    while (i < n) {
      if (ch(i) == '>') {
        ++i;
        break;
      }
      if (ch(i) == '\\') {
        i += 2;
      } else if (ch(i) == '\n' || ch(i) == '<') {
        return -1;
      } else {
        ++i;
      }
    }
    return i >= n ? -1 : i - at;
  }
  Pos parens = 0;
  while (i < n) {
    if (ch(i) == '\\' && i + 1 < n && is_punct(ch(i + 1))) {
      i += 2;
    } else if (ch(i) == '(') {
      ++i;
      if (++parens > 32) return -1;
    } else if (ch(i) == ')') {
      if (parens == 0) break;
      --parens;
      ++i;
    } else if (is_space(ch(i))) {
      if (i == at) return -1;
      break;
    } else {
      ++i;
    }
  }
  return i >= n || parens != 0 ? -1 : i - at;
}

// A "[label]" at `pos`: advances past it and sets `label` (trimmed); false (and `pos`
// unchanged) when there is none.
bool link_label(std::string_view s, Pos& pos, std::string_view& label) {
  auto n = static_cast<Pos>(s.size());
  auto peek = [&](Pos i) { return i < n ? s[static_cast<std::size_t>(i)] : '\0'; };
  Pos start = pos;
  if (peek(pos) != '[') return false;
  Pos i = pos + 1;
  Pos length = 0;
  char c;
  while ((c = peek(i)) != '\0' && c != '[' && c != ']') {
    ++i;
    ++length;
    if (c == '\\' && is_punct(peek(i))) {
      ++i;
      ++length;
    }
    if (length > kMaxLinkLabel) return false;
  }
  if (c != ']') return false;
  label =
      trim(s.substr(static_cast<std::size_t>(start + 1), static_cast<std::size_t>(i - start - 1)));
  pos = i + 1;
  return true;
}

// Length of the link reference definition at the start of `s`, or 0.
Pos reference_definition_length(std::string_view s) {
  auto n = static_cast<Pos>(s.size());
  auto peek = [&](Pos i) { return i < n ? s[static_cast<std::size_t>(i)] : '\0'; };
  Pos pos = 0;
  auto skip_spaces = [&] {
    while (is_space_or_tab(peek(pos))) ++pos;
  };
  auto skip_line_end = [&] {
    bool seen = false;
    if (peek(pos) == '\r') ++pos, seen = true;
    if (peek(pos) == '\n') ++pos, seen = true;
    return seen || pos >= n;
  };
  auto spnl = [&] {
    skip_spaces();
    if (skip_line_end()) skip_spaces();
  };
  std::string_view label;
  if (!link_label(s, pos, label) || label.empty()) return 0;
  if (peek(pos) != ':') return 0;
  ++pos;
  spnl();
  Pos url = link_destination(s, pos);
  if (url < 0) return 0;
  pos += url;
  Pos before_title = pos;
  spnl();
  Pos title = pos == before_title ? 0 : match_at(patterns().link_title, s, pos);
  if (title > 0) {
    pos += title;
  } else {
    pos = before_title;
  }
  skip_spaces();
  if (!skip_line_end()) {
    if (title == 0) return 0;
    pos = before_title;
    skip_spaces();
    if (!skip_line_end()) return 0;
  }
  return pos;
}

// Where the parser says a link or an image lies: its line counter when the link closed,
// and its first and last columns. (Autolinks get columns of another kind, hence both ends.)
struct LinkEnd {
  bool image = false;
  int line = 0;
  Pos first_column = 0;
  Pos column = 0;

  bool operator==(const LinkEnd&) const = default;
};

struct LinkEndHash {
  std::size_t operator()(const LinkEnd& e) const {
    std::size_t h = std::hash<Pos>()(e.column * 2 + (e.image ? 1 : 0));
    h = h * 0x9E3779B97F4A7C15ull ^ std::hash<Pos>()(e.first_column);
    return h * 0x9E3779B97F4A7C15ull ^ std::hash<int>()(e.line);
  }
};

struct ScannedLink {
  LinkEnd end;
  Pos begin = 0;  // offsets into the scanned input
  Pos stop = 0;
  ImageForm form = ImageForm::Inline;
};

struct ScannedHtml {
  Pos begin = 0;
  Pos stop = 0;
};

// The inline parser's reading of one block's text, reduced to what decides where links,
// images and raw HTML begin and end.
class InlineScanner {
 public:
  InlineScanner(std::string_view input, int line, Pos block_offset,
                const std::unordered_set<LinkEnd, LinkEndHash>& parser_links)
      : s_(input), line_(line), block_offset_(block_offset), parser_links_(parser_links) {}

  void run() {
    while (pos_ < size()) {
      switch (s_[static_cast<std::size_t>(pos_)]) {
        case '\r':
        case '\n':
          newline();
          break;
        case '`':
          backticks();
          break;
        case '\\':
          backslash();
          break;
        case '<':
          pointy_brace();
          break;
        case '[':
          ++pos_;
          push_bracket(false);
          break;
        case ']':
          close_bracket();
          break;
        case '!':
          ++pos_;
          if (peek() == '[') {
            ++pos_;
            push_bracket(true);
          }
          break;
        default:
          ++pos_;
      }
    }
  }

  std::vector<ScannedLink> links;
  std::vector<ScannedHtml> html;

 private:
  struct Bracket {
    Pos position = 0;  // just after "[" or "!["
    Pos first_column = 0;
    bool image = false;
    bool active = true;
    bool bracket_after = false;
  };

  enum : unsigned { kSkipCdata = 1, kSkipDeclaration = 2, kSkipPi = 4 };

  Pos size() const { return static_cast<Pos>(s_.size()); }
  char at(Pos i) const { return i >= 0 && i < size() ? s_[static_cast<std::size_t>(i)] : '\0'; }
  char peek() const { return at(pos_); }
  Pos column_at(Pos pos) const { return pos + column_offset_ + block_offset_; }

  void newline() {
    if (peek() == '\r') ++pos_;
    if (peek() == '\n') ++pos_;
    ++line_;
    column_offset_ = -pos_;
    while (is_space_or_tab(peek())) ++pos_;
  }

  void backslash() {
    ++pos_;
    char next = peek();
    if (is_punct(next)) {
      ++pos_;
    } else if (is_line_end(next)) {  // a hard break; the parser's line count stays
      if (peek() == '\r') ++pos_;
      if (peek() == '\n') ++pos_;
    }
  }

  void adjust_for_newlines(Pos length, Pos extra) {
    Pos from = pos_ - length - extra;
    int newlines = 0;
    Pos since_newline = 0;
    for (Pos i = from; i < from + length; ++i) {
      if (at(i) == '\n') {
        ++newlines;
        since_newline = 0;
      } else {
        ++since_newline;
      }
    }
    if (newlines > 0) {
      line_ += newlines;
      column_offset_ = -pos_ + since_newline + extra;
    }
  }

  void backticks() {
    Pos start = pos_;
    while (peek() == '`') ++pos_;
    Pos open = pos_ - start;
    Pos after_open = pos_;
    Pos end = closing_backticks(open);
    if (end == 0) {
      pos_ = after_open;
      return;
    }
    pos_ = end;
    adjust_for_newlines(end - after_open, open);
  }

  Pos closing_backticks(Pos open) {
    if (open > kMaxBackticks) return 0;
    if (scanned_for_backticks_ && last_run(open) <= pos_) return 0;
    while (true) {
      while (pos_ < size() && peek() != '`') ++pos_;
      if (pos_ >= size()) break;
      Pos run = 0;
      while (peek() == '`') {
        ++pos_;
        ++run;
      }
      if (run <= kMaxBackticks) {
        auto index = static_cast<std::size_t>(run);
        if (index >= last_run_.size()) last_run_.resize(index + 1, 0);
        last_run_[index] = pos_ - run;
      }
      if (run == open) return pos_;
    }
    scanned_for_backticks_ = true;
    return 0;
  }

  Pos last_run(Pos length) const {
    auto index = static_cast<std::size_t>(length);
    return index < last_run_.size() ? last_run_[index] : 0;
  }

  void pointy_brace() {
    const InlinePatterns& p = patterns();
    Pos begin = pos_;
    ++pos_;
    for (const RE2* autolink : {&p.autolink_uri, &p.autolink_email}) {
      if (Pos m = match_at(*autolink, s_, pos_); m > 0) {
        pos_ += m;
        // The parser leaves the block's offsets out of an autolink's column.
        links.push_back({{false, line_, begin + 1, pos_}, begin, pos_, ImageForm::Inline});
        return;
      }
    }
    Pos m = 0;
    if (pos_ + 2 <= size()) {
      char c = at(pos_);
      if (c == '!') {
        char c2 = at(pos_ + 1);
        if (c2 == '-') {
          m = match_at(p.html_comment, s_, pos_ + 2);
          if (m > 0) m += 2;
        } else if (c2 == '[') {
          if ((flags_ & kSkipCdata) == 0) {
            m = match_at(p.html_cdata, s_, pos_ + 2);
            if (m > 0) {
              m += 5;
              if (pos_ + m > size()) {
                flags_ |= kSkipCdata;
                m = 0;
              }
            }
          }
        } else if ((flags_ & kSkipDeclaration) == 0) {
          m = match_at(p.html_declaration, s_, pos_ + 1);
          if (m > 0) {
            m += 2;
            if (pos_ + m > size()) {
              flags_ |= kSkipDeclaration;
              m = 0;
            }
          }
        }
      } else if (c == '?') {
        if ((flags_ & kSkipPi) == 0) {
          m = match_at(p.html_pi, s_, pos_ + 1) + 3;
          if (pos_ + m > size()) {
            flags_ |= kSkipPi;
            m = 0;
          }
        }
      } else {
        m = match_at(p.html_tag, s_, pos_);
      }
    }
    if (m > 0) {
      pos_ += m;
      html.push_back({begin, pos_});
      adjust_for_newlines(m, 1);
    }
  }

  void push_bracket(bool image) {
    if (!brackets_.empty()) brackets_.back().bracket_after = true;
    brackets_.push_back({pos_, column_at(pos_ - (image ? 2 : 1)) + 1, image, true, false});
  }

  void close_bracket() {
    ++pos_;
    Pos initial = pos_;
    if (brackets_.empty()) return;
    Bracket opener = brackets_.back();
    if (!opener.active) {
      brackets_.pop_back();
      return;
    }
    if (peek() == '(') {
      Pos spaces = space_chars(s_, pos_ + 1);
      Pos url = link_destination(s_, pos_ + 1 + spaces);
      if (url > -1) {
        Pos end_url = pos_ + 1 + spaces + url;
        Pos start_title = end_url + space_chars(s_, end_url);
        Pos end_title = start_title == end_url
                            ? start_title
                            : start_title + match_at(patterns().link_title, s_, start_title);
        Pos end_all = end_title + space_chars(s_, end_title);
        if (at(end_all) == ')') {
          pos_ = end_all + 1;
          matched(opener, ImageForm::Inline);
          return;
        }
      }
    }
    std::string_view label;
    bool found = link_label(s_, pos_, label);
    ImageForm form = !found          ? ImageForm::Shortcut
                     : label.empty() ? ImageForm::Collapsed
                                     : ImageForm::Full;
    if ((!found || label.empty()) && !opener.bracket_after) {
      found = true;  // the bracketed text itself is the label
    } else if (found && label.empty()) {
      found = false;
    }
    if (found &&
        parser_links_.contains({opener.image, line_, opener.first_column, column_at(pos_)})) {
      matched(opener, form);
      return;
    }
    brackets_.pop_back();
    pos_ = initial;
  }

  void matched(const Bracket& opener, ImageForm form) {
    links.push_back({{opener.image, line_, opener.first_column, column_at(pos_)},
                     opener.position - (opener.image ? 2 : 1),
                     pos_,
                     form});
    brackets_.pop_back();
    if (opener.image) return;
    // Links do not nest: every earlier "[" is now plain text.
    for (auto it = brackets_.rbegin(); it != brackets_.rend(); ++it) {
      if (it->image) continue;
      if (!it->active) break;
      it->active = false;
    }
  }

  std::string_view s_;
  Pos pos_ = 0;
  int line_;
  Pos column_offset_ = 0;
  Pos block_offset_;
  const std::unordered_set<LinkEnd, LinkEndHash>& parser_links_;
  unsigned flags_ = 0;
  std::vector<Pos> last_run_;  // start of the last backtick run of each length, 0 if none
  bool scanned_for_backticks_ = false;
  std::vector<Bracket> brackets_;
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
