/*
 * Finds where the parser cut each line of a block quote or list item, by repeating its column
 * arithmetic: tab stops of 4, and tabs that may be only partly consumed. Cursor holds a byte
 * offset and a visual column within one line. find_first_nonspace measures indentation, and
 * advance moves by bytes or by columns. BlockPrefixes takes the containers above a leaf from the
 * cmark tree (chain). learn_items must run before lines that continue a list item are entered,
 * because continues reads the marker offset and padding that open stored in items_ for the item's
 * first line.
 */
#include "markdown/block_prefixes.h"

#include <cmark.h>

#include <algorithm>

namespace qvl::core::markdown_scan {

namespace {

// Length of the list marker at `at` ("-", "+", "*", or up to nine digits and "." or ")"),
// followed by white space; 0 when there is none.
Pos list_marker_length(const Cursor& c, Pos at) {
  char first = c.peek(at);
  if (first == '*' || first == '-' || first == '+') return is_space(c.peek(at + 1)) ? 1 : 0;
  // Example: "12) x" at 0 stops the digits at 2, finds ')' there and a space at 3, so the length
  // is 3.
  Pos i = at;
  while (i - at < 9 && is_digit(c.peek(i))) ++i;
  if (i == at || (c.peek(i) != '.' && c.peek(i) != ')')) return 0;
  return is_space(c.peek(i + 1)) ? i + 1 - at : 0;
}

}  // namespace

void Cursor::find_first_nonspace() {
  // Columns left to the next tab stop: at column 6 this is 2.
  Pos chars_to_tab = kTabStop - (column % kTabStop);
  // The scan reruns only when the cached first_nonspace is not past offset; otherwise the earlier
  // result stands and only indent and blank are recomputed.
  if (first_nonspace <= offset) {
    first_nonspace = offset;
    first_nonspace_column = column;
    // peek gives '\n' just past the line and '\0' after it, so the scan stops at the line's end.
    for (char c; (c = peek(first_nonspace)) != '\0';) {
      if (c == ' ') {
        ++first_nonspace;
        ++first_nonspace_column;
        if (--chars_to_tab == 0) chars_to_tab = kTabStop;
      } else if (c == '\t') {
        ++first_nonspace;
        // A tab jumps to the next stop: from column 5 it adds 3, reaching 8.
        first_nonspace_column += chars_to_tab;
        chars_to_tab = kTabStop;
      } else {
        break;
      }
    }
  }
  // Measured from the current column, so a tab partly consumed earlier counts only its remaining
  // columns.
  indent = first_nonspace_column - column;
  // A line of only spaces and tabs reaches the '\n' that peek supplies, and is blank.
  blank = is_line_end(peek(first_nonspace));
}

void Cursor::advance(Pos count, bool columns) {
  for (char c; count > 0 && (c = peek(offset)) != '\0';) {
    if (c == '\t') {
      Pos chars_to_tab = kTabStop - (column % kTabStop);
      if (columns) {
        // A tab wider than the columns left is consumed in part. Offset stays on the tab and
        // partial_tab is set. Example: column 1, count 2: the tab spans 3 columns, so column
        // becomes 3 and offset stays. A later step of 1 finishes the tab.
        partial_tab = chars_to_tab > count;
        Pos step = std::min(count, chars_to_tab);
        column += step;
        offset += partial_tab ? 0 : 1;
        count -= step;
      } else {
        // By bytes, a tab is always taken whole and counts as one toward count.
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

std::vector<cmark_node*> BlockPrefixes::chain(cmark_node* leaf) {
  std::vector<cmark_node*> out;
  // Every ancestor except the document is kept; reversing gives outermost first.
  for (cmark_node* n = cmark_node_parent(leaf); n != nullptr; n = cmark_node_parent(n)) {
    if (cmark_node_get_type(n) != CMARK_NODE_DOCUMENT) out.push_back(n);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

bool BlockPrefixes::learn_items(const std::vector<cmark_node*>& chain) {
  std::size_t i = 0;
  while (i < chain.size()) {
    // Items already in items_ are skipped, so a repeated call does not enter their start line
    // again.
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
    // A start line outside the text fails the whole learning.
    if (!has_line(number)) return false;
    Cursor c = cursor(number);
    bool all_matched = true;
    // Containers before i continue on this line, and those from i to last open on it; open records
    // each item's geometry.
    if (!enter(chain, last + 1, number, c, all_matched)) return false;
    if (!items_.contains(chain[i])) return false;
    // Every container opened on this line was handled by the same enter.
    i = last + 1;
  }
  return true;
}

bool BlockPrefixes::enter(const std::vector<cmark_node*>& chain, std::size_t count, int number,
                          Cursor& c, bool& all_matched) {
  all_matched = true;
  for (std::size_t i = 0; i < count; ++i) {
    cmark_node* node = chain[i];
    int start = cmark_node_get_start_line(node);
    // A container cannot start after the line being entered.
    if (start > number) return false;
    if (start == number) {
      // A container may open only after all earlier ones continued; one opening after a lazy line
      // contradicts the tree.
      if (!all_matched || !open(node, c)) return false;
    } else if (all_matched && !continues(node, c)) {
      all_matched = false;
    }
  }
  return true;
}

bool BlockPrefixes::open(cmark_node* node, Cursor& c) {
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_BLOCK_QUOTE: {
      c.find_first_nonspace();
      if (c.indent >= 4 || c.peek(c.first_nonspace) != '>' ||
          c.first_nonspace + 1 != cmark_node_get_start_column(node)) {
        return false;
      }
      // The '>' is consumed by bytes, then at most one space or tab by column, so a tab after '>'
      // gives up only one column.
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
      // Indentation before the marker, in columns from the current column.
      Pos marker_offset = c.indent;
      c.advance(c.first_nonspace + matched - c.offset, false);
      Cursor saved = c;
      while (c.column - saved.column <= 5 && is_space_or_tab(c.peek(c.offset))) {
        c.advance(1, true);
      }
      Pos spaces = c.column - saved.column;
      Pos padding;
      // With 5 or more columns of white space, none, or a line end after the marker, content
      // starts one column after it. The cursor rewinds and takes at most one column. "- x" gives
      // padding 2 and "-   x" gives 4, but "-      code" gives 2, leaving indented code.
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

bool BlockPrefixes::continues(cmark_node* node, Cursor& c) {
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
      // Example: for "  - x", marker_offset 2 plus padding 2 means continuation lines need 4
      // columns of indent.
      Pos width = found->second.marker_offset + found->second.padding;
      if (c.indent >= width) {
        // Exactly width columns are taken, which can stop inside a tab.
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
      // Lists and other containers need no marker on continuing lines.
      return true;
  }
}

}  // namespace qvl::core::markdown_scan
