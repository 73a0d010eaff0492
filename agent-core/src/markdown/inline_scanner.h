#pragma once

// The parser's inline pass over one block's text, reduced to what decides where links,
// images and raw HTML begin and end. Its scanners are cmark 0.30's (inlines.c and the HTML
// rules of scanners.re), so that its line and column numbers agree with the parser's.

#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "markdown/markdown_document.h"
#include "markdown/parser_chars.h"

namespace qvl::core::markdown_scan {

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

// Length of the link reference definition at the start of `s`, or 0.
Pos reference_definition_length(std::string_view s);

class InlineScanner {
 public:
  // `input` starts on line `line` at column `block_offset` + 1; `parser_links` (the links
  // and images of the parser's tree) answer whether a reference label was defined. Both
  // must outlive the scanner.
  InlineScanner(std::string_view input, int line, Pos block_offset,
                const std::unordered_set<LinkEnd, LinkEndHash>& parser_links)
      : s_(input), line_(line), block_offset_(block_offset), parser_links_(parser_links) {}

  void run();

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

  void newline();
  void backslash();
  void adjust_for_newlines(Pos length, Pos extra);
  void backticks();
  Pos closing_backticks(Pos open);
  Pos last_run(Pos length) const;
  void pointy_brace();
  void push_bracket(bool image);
  void close_bracket();
  void matched(const Bracket& opener, ImageForm form);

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

}  // namespace qvl::core::markdown_scan
