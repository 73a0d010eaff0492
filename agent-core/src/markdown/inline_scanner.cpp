/*
 * Rescans a block's inline text to locate links, images, autolinks and raw HTML, tracking the
 * parser's line numbers and columns. The scanners for tags, comments, autolinks and link titles
 * are RE2 patterns, compiled once and matched anchored at a position. Link destinations and labels
 * are read by hand. InlineScanner::run dispatches on each byte and keeps open brackets on a stack.
 * A closing bracket becomes a reference link only where parser_links_ holds a link of the same
 * kind and position. line_ and column_offset_ are reset at line ends and after spans that contain
 * newlines. reference_definition_length separately measures one link reference definition.
 */
#include "markdown/inline_scanner.h"

#include <re2/re2.h>

namespace qvl::core::markdown_scan {

namespace {

// Backtick runs and labels longer than this are not matched.
constexpr Pos kMaxBackticks = 1000;
constexpr Pos kMaxLinkLabel = 1000;

// The inline scanners of the parser, as regular expressions matched anchored and longest.

struct InlinePatterns {
  // With Latin-1, each byte is one character, so any byte sequence can be matched. Longest match
  // makes the returned length the longest the pattern allows at that position.
  static RE2::Options options() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_longest_match(true);
    o.set_log_errors(false);
    return o;
  }

#define QVL_SPACE "[ \\t\\v\\f\\r\\n]"
#define QVL_ESCAPED "\\\\[!-/:-@\\[-`{-~]"
  // Matched from after '<': an open tag with optional attributes and "/>", or a closing tag, e.g.
  // "a href='x'>".
  RE2 html_tag{
      "[A-Za-z][A-Za-z0-9-]*"
      "(?:" QVL_SPACE
      "+[a-zA-Z_:][a-zA-Z0-9:._-]*"
      "(?:" QVL_SPACE "*=" QVL_SPACE
      "*(?:[^ \\t\\r\\n\\v\\f\"'=<>`\\x00]+|'[^'\\x00]*'|\"[^\"\\x00]*\"))?)*" QVL_SPACE
      "*/?>|/[A-Za-z][A-Za-z0-9-]*" QVL_SPACE "*>",
      options()};
  // Matched from after "<!-"; the caller adds 2 back.
  RE2 html_comment{"--->|-(?:-?[^\\x00>-])(?:-?[^\\x00-])*-->", options()};
  // Processing-instruction body; the caller adds 3 for the '?' after '<' and the closing "?>".
  RE2 html_pi{"(?:[^?>\\x00]+|\\?[^>\\x00]|>)+", options()};
  RE2 html_declaration{"[A-Z]+" QVL_SPACE "+[^>\\x00]*", options()};
  // Matched after "<![", whose two bytes "![" plus the closing "]]>" make the 5 the caller adds.
  RE2 html_cdata{"CDATA\\[(?:[^\\]\\x00]+|\\][^\\]\\x00]|\\]\\][^>\\x00])*", options()};
  // After '<': a scheme of 2 to 32 characters, ':' and no spaces or angle brackets up to '>'.
  RE2 autolink_uri{"[A-Za-z][A-Za-z0-9.+-]{1,31}:[^\\x00-\\x20<>]*>", options()};
  RE2 autolink_email{
      "[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
      "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*>",
      options()};
  // A title in double quotes, single quotes or parentheses, where backslash-escaped punctuation
  // may appear inside.
  RE2 link_title{"\"(?:" QVL_ESCAPED "|[^\"\\x00])*\"|'(?:" QVL_ESCAPED
                 "|[^'\\x00])*'|\\((?:" QVL_ESCAPED "|[^()\\x00])*\\)",
                 options()};
#undef QVL_SPACE
#undef QVL_ESCAPED
};

const InlinePatterns& patterns() {
  // Compiled on first use. C++ makes the initialization of a function-local static thread-safe.
  static const InlinePatterns kPatterns;
  return kPatterns;
}

Pos match_at(const RE2& re, std::string_view s, Pos at) {
  // 0 means both no match and a position outside the text, so an empty match looks like none;
  // callers add their delimiters afterwards.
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
  // Pointy form: a backslash skips the next byte, and a newline or another '<' ends it unmatched.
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
    // No closing '>' before the end gives -1, including when an escape jumped past it.
    return i >= n ? -1 : i - at;
  }
  // Bare form: parentheses must balance, at most 32 deep. "a(b)c)" stops at the unmatched second
  // ')' with length 5. An empty destination is allowed before ')', but not before white space.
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
  // The label ends at the first unescaped bracket, so a nested '[' fails it. Backslash and
  // punctuation count as two characters, as in "[a\]b]".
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

}  // namespace

// Returns the byte length of a definition at the start of s, with its line end, or 0 when there is
// none.
Pos reference_definition_length(std::string_view s) {
  auto n = static_cast<Pos>(s.size());
  auto peek = [&](Pos i) { return i < n ? s[static_cast<std::size_t>(i)] : '\0'; };
  Pos pos = 0;
  auto skip_spaces = [&] {
    while (is_space_or_tab(peek(pos))) ++pos;
  };
  // Accepts "\r", "\n", "\r\n" or the end of the text.
  auto skip_line_end = [&] {
    bool seen = false;
    if (peek(pos) == '\r') ++pos, seen = true;
    if (peek(pos) == '\n') ++pos, seen = true;
    return seen || pos >= n;
  };
  // Spaces, at most one line end, then spaces again.
  auto spnl = [&] {
    skip_spaces();
    if (skip_line_end()) skip_spaces();
  };
  std::string_view label;
  // A label that trims to nothing is no definition.
  if (!link_label(s, pos, label) || label.empty()) return 0;
  if (peek(pos) != ':') return 0;
  ++pos;
  spnl();
  Pos url = link_destination(s, pos);
  if (url < 0) return 0;
  pos += url;
  Pos before_title = pos;
  spnl();
  // A title needs white space before it, so one glued to the destination is not tried.
  Pos title = pos == before_title ? 0 : match_at(patterns().link_title, s, pos);
  if (title > 0) {
    pos += title;
  } else {
    pos = before_title;
  }
  skip_spaces();
  // Something after the title: the definition may still end after the destination. "[a]: /u\n\"t\"
  // x" ends after "/u\n", but "[a]: /u \"t\" x" gives 0.
  if (!skip_line_end()) {
    if (title == 0) return 0;
    pos = before_title;
    skip_spaces();
    if (!skip_line_end()) return 0;
  }
  return pos;
}

void InlineScanner::run() {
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
        // The bracket records the position after '['.
        ++pos_;
        push_bracket(false);
        break;
      case ']':
        close_bracket();
        break;
      case '!':
        // '!' not followed by '[' is plain text.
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

void InlineScanner::newline() {
  if (peek() == '\r') ++pos_;
  if (peek() == '\n') ++pos_;
  ++line_;
  // pos_ + column_offset_ is the number of bytes since the line's start. Leading spaces and tabs
  // are skipped after that base is set, so columns still count them.
  column_offset_ = -pos_;
  while (is_space_or_tab(peek())) ++pos_;
}

void InlineScanner::backslash() {
  ++pos_;
  char next = peek();
  // Escaped punctuation is stepped over, so it cannot open or close a bracket, a code span or a
  // tag.
  if (is_punct(next)) {
    ++pos_;
  } else if (is_line_end(next)) {  // a hard break; the parser's line count stays
    if (peek() == '\r') ++pos_;
    if (peek() == '\n') ++pos_;
  }
}

void InlineScanner::adjust_for_newlines(Pos length, Pos extra) {
  // The scanned bytes start length + extra before pos_, so the span's last `extra` bytes are left
  // out and only added to the column. Callers pass spans ending in a backtick run or '>', which
  // hold no newline. Only '\n' counts as a line end here.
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
    // As in newline, pos_ + column_offset_ becomes the number of bytes since the last newline.
    column_offset_ = -pos_ + since_newline + extra;
  }
}

void InlineScanner::backticks() {
  Pos start = pos_;
  while (peek() == '`') ++pos_;
  Pos open = pos_ - start;
  Pos after_open = pos_;
  Pos end = closing_backticks(open);
  // An unmatched run consumes only itself; what follows is scanned as usual.
  if (end == 0) {
    pos_ = after_open;
    return;
  }
  pos_ = end;
  adjust_for_newlines(end - after_open, open);
}

Pos InlineScanner::closing_backticks(Pos open) {
  if (open > kMaxBackticks) return 0;
  // After a scan has reached the end, last_run_ holds the last start of each run length. If no run
  // of this length lies past pos_, no closer exists. Returning early keeps repeated openers from
  // rescanning the text.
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
      // Runs longer than kMaxBackticks are not recorded; openers that long are refused above.
      last_run_[index] = pos_ - run;
    }
    // Returns the offset after the closer. On failure pos_ is left at the end and the caller
    // restores it.
    if (run == open) return pos_;
  }
  scanned_for_backticks_ = true;
  return 0;
}

Pos InlineScanner::last_run(Pos length) const {
  auto index = static_cast<std::size_t>(length);
  return index < last_run_.size() ? last_run_[index] : 0;
}

void InlineScanner::pointy_brace() {
  const InlinePatterns& p = patterns();
  Pos begin = pos_;
  ++pos_;
  // URI autolinks are tried before e-mail ones.
  for (const RE2* autolink : {&p.autolink_uri, &p.autolink_email}) {
    if (Pos m = match_at(*autolink, s_, pos_); m > 0) {
      pos_ += m;
      // The parser leaves the block's offsets out of an autolink's column.
      links.push_back({{false, line_, begin + 1, pos_}, begin, pos_, ImageForm::Inline});
      return;
    }
  }
  Pos m = 0;
  // At least two bytes must follow '<' for any HTML form.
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
            // Here the closing bytes were counted, not matched. A count past the end means the
            // construct is unclosed, and the flag stops later attempts of this kind.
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
    // The HTML span's newlines, if any, move line_ and the column base; the final '>' is the one
    // unscanned byte.
    adjust_for_newlines(m, 1);
  }
}

void InlineScanner::push_bracket(bool image) {
  // The opener below learns that a bracket followed it, which rules out its own text as a shortcut
  // or collapsed label.
  if (!brackets_.empty()) brackets_.back().bracket_after = true;
  // The column is taken at the '[' or "![", made 1-based.
  brackets_.push_back({pos_, column_at(pos_ - (image ? 2 : 1)) + 1, image, true, false});
}

void InlineScanner::close_bracket() {
  ++pos_;
  Pos initial = pos_;
  // A ']' with no opener is plain text.
  if (brackets_.empty()) return;
  Bracket opener = brackets_.back();
  // An opener made inactive inside a link is dropped and the ']' stays text.
  if (!opener.active) {
    brackets_.pop_back();
    return;
  }
  // The inline form is tried first: "(" then optional spaces, destination, optional title after
  // white space, spaces, ")". Example: "[a](/u 't')".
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
  // What follows ']' picks the form: no label is shortcut, "[]" is collapsed, "[x]" is full.
  ImageForm form = !found          ? ImageForm::Shortcut
                   : label.empty() ? ImageForm::Collapsed
                                   : ImageForm::Full;
  // With no label or an empty one, the bracketed text serves only when no bracket opened after
  // this one. Otherwise an empty label fails.
  if ((!found || label.empty()) && !opener.bracket_after) {
    found = true;  // the bracketed text itself is the label
  } else if (found && label.empty()) {
    found = false;
  }
  // Whether a label is defined is known only to the parser, so a reference form is taken only
  // where the parser made a link of the same kind, line and columns.
  if (found &&
      parser_links_.contains({opener.image, line_, opener.first_column, column_at(pos_)})) {
    matched(opener, form);
    return;
  }
  // The opener is dropped and scanning resumes right after ']', so a label that link_label
  // consumed is scanned again.
  brackets_.pop_back();
  pos_ = initial;
}

void InlineScanner::matched(const Bracket& opener, ImageForm form) {
  // The link spans from its '[' or "![" to pos_.
  links.push_back({{opener.image, line_, opener.first_column, column_at(pos_)},
                   opener.position - (opener.image ? 2 : 1),
                   pos_,
                   form});
  brackets_.pop_back();
  // An image leaves earlier openers active, so a link may contain images.
  if (opener.image) return;
  // Links do not nest: every earlier "[" is now plain text.
  for (auto it = brackets_.rbegin(); it != brackets_.rend(); ++it) {
    if (it->image) continue;
    // Below the first inactive link opener, all were deactivated by an earlier match.
    if (!it->active) break;
    it->active = false;
  }
}

}  // namespace qvl::core::markdown_scan
