#pragma once

// The text the parser is given, and the way back from its offsets to the note's. The parser
// drops a leading byte-order mark and reads each NUL byte as U+FFFD; doing both before it
// runs makes its columns count bytes of this text, and `to_note` maps offsets back to the
// note.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qvl::core::markdown_scan {

class ParserText {
 public:
  // `note` must outlive this object when it holds no NUL byte (the text is then a view of it).
  explicit ParserText(std::string_view note);

  ParserText(const ParserText&) = delete;
  ParserText& operator=(const ParserText&) = delete;

  std::string_view text() const { return text_; }

  // The note offset of the parser-text byte at `at`; a byte inside a U+FFFD that stands for
  // a NUL maps to that NUL.
  std::size_t to_note(std::size_t at) const;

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

std::vector<Line> split_lines(std::string_view text);

}  // namespace qvl::core::markdown_scan
