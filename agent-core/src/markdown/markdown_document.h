#pragma once

// A note read as CommonMark (the core syntax, no extensions): its headings, its images and
// its raw HTML, each tied to the exact bytes it occupies in the note text, so that a caller
// can replace one of them without touching anything else.
//
// The parser reports positions as lines and columns, and for text inside paragraphs and
// headings those are only approximate. Every range here is therefore worked out from the
// note's own bytes and checked before it is handed out: an image range must begin with "!["
// and end on its closing ")" or "]", a raw HTML range must begin with "<" and end on ">".
// An item whose range cannot be established that way still carries what the parser read
// (destination, title, text), but no range: a caller must leave it as written (and warn),
// never guess where it is.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qvl::core {

// Half-open byte offsets [begin, end) into the note text as given, byte-order mark included.
struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;

  bool operator==(const ByteRange&) const = default;
};

struct MarkdownHeading {
  int level = 1;        // 1 to 6
  bool setext = false;  // underlined with "=" or "-" rather than opened with "#"
  // First byte of the line the heading's text starts on: the line start, before any
  // indentation or block-quote marker. For an underlined heading whose paragraph began with
  // link reference definitions, the first line after them.
  std::size_t offset = 0;
  // The text of its text runs and code spans, concatenated; line breaks, emphasis marks,
  // raw HTML and link destinations add nothing.
  std::string text;
};

enum class ImageForm {
  Inline,     // ![alt](destination "title")
  Full,       // ![alt][label]
  Collapsed,  // ![alt][]
  Shortcut,   // ![alt]
};

struct MarkdownImage {
  // As the parser resolved them: escapes and entities decoded, reference forms looked up.
  std::string destination;
  std::string title;  // empty when there is none
  // Only for an image at depth 1: the text of every text run and code span inside its
  // description, nested images and links included, with each line break as "\n" (dropping
  // it would run two words together). Empty for nested images.
  std::string alt;
  int depth = 1;  // 1 outside any other image's description, 2 inside one, and so on
  // From the "!" through the closing ")" (inline form) or "]" (reference forms).
  std::optional<ByteRange> range;
  ImageForm form = ImageForm::Inline;  // meaningful only when `range` is known
};

// One stretch of a raw HTML piece's text and the note bytes it was taken from.
struct HtmlSpan {
  std::size_t text_begin = 0;
  std::size_t note_begin = 0;
  std::size_t length = 0;

  bool operator==(const HtmlSpan&) const = default;
};

// Raw HTML: a whole HTML block (all its lines, the last line's end included) or one inline
// tag (comment, processing instruction, declaration and CDATA included).
struct MarkdownHtml {
  bool block = false;
  bool in_image = false;  // inside an image's description
  // What an HTML parser should read: the note's bytes, except that the block-quote markers
  // and list indentation that begin the later lines of a piece inside a block quote or list
  // item are left out. Without a range, the parser's own copy of the piece.
  std::string text;
  std::optional<ByteRange> range;  // everything the piece spans in the note, markers included
  std::vector<HtmlSpan> spans;     // how `text` was cut from the note; empty without a range

  // The note range of text[text_begin, text_end) when that stretch was cut from the note in
  // one piece (it crosses no left-out marker), so that replacing those note bytes replaces
  // exactly that stretch. None otherwise, or when the piece has no range.
  std::optional<ByteRange> note_range(std::size_t text_begin, std::size_t text_end) const;
};

using MarkdownMedia = std::variant<MarkdownImage, MarkdownHtml>;

struct MarkdownDocument {
  std::vector<MarkdownHeading> headings;  // document order
  // Images and raw HTML in document order (an image before what its description holds).
  // Code blocks and code spans hold neither.
  std::vector<MarkdownMedia> media;
};

// Larger texts are refused: the parser counts bytes in 32-bit integers.
inline constexpr std::size_t kMarkdownMaxBytes = std::size_t{1} << 30;

// Parses `text` (expected to be UTF-8; other bytes pass through as they are). Deeply nested
// input (a hundred thousand block quotes, list items, brackets or images) is handled
// without recursion. Refuses only a text above kMarkdownMaxBytes.
std::expected<MarkdownDocument, std::string> parse_markdown(std::string_view text);

}  // namespace qvl::core
