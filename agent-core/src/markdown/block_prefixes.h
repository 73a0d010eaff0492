#pragma once

// The markers that open lines inside block quotes and list items, matched with the parser's
// column arithmetic (tab stops of 4, tabs that are only partly consumed), so that a block's
// lines can be cut where the parser cut them.

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "markdown/parser_chars.h"
#include "markdown/parser_text.h"

struct cmark_node;

namespace qvl::core::markdown_scan {

inline constexpr int kTabStop = 4;

// A position on one line, as the parser's block pass keeps it.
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

  void find_first_nonspace();

  // `count` bytes, or `count` columns when `columns` (possibly stopping inside a tab).
  void advance(Pos count, bool columns);
};

// The container markers of every line of one parser text, learnt from the parser's tree.
class BlockPrefixes {
 public:
  // Both must outlive this object.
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
  static std::vector<cmark_node*> chain(cmark_node* leaf);

  // Learns the marker width of every list item in `chain` from the line it starts on.
  bool learn_items(const std::vector<cmark_node*>& chain);

  // Steps `c` over the markers of line `number` for the first `count` containers of
  // `chain`: those that started earlier continue, those that start on this line open.
  // `all_matched` turns false at the first container the line does not continue (a lazy
  // line). False when the line cannot be what the tree says it is.
  bool enter(const std::vector<cmark_node*>& chain, std::size_t count, int number, Cursor& c,
             bool& all_matched);

 private:
  bool open(cmark_node* node, Cursor& c);
  bool continues(cmark_node* node, Cursor& c);

  struct ItemGeometry {
    Pos marker_offset = 0;
    Pos padding = 0;
  };

  std::string_view text_;
  const std::vector<Line>& lines_;
  std::unordered_map<cmark_node*, ItemGeometry> items_;
};

}  // namespace qvl::core::markdown_scan
