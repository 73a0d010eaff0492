// The CommonMark adapter on a note body, and the HTML adapter on every raw HTML piece it
// finds. Every range it hands out must hold what its header promises, since callers
// replace exactly those bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "fuzz_support.h"
#include "markdown/html_fragment.h"
#include "markdown/markdown_document.h"

namespace {

using namespace qvl::core;

bool line_start(std::string_view text, std::size_t at) {
  return at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r';
}

void check_image(std::string_view text, const MarkdownImage& image) {
  QVL_FUZZ_CHECK(image.depth >= 1);
  if (image.depth > 1) QVL_FUZZ_CHECK(image.alt.empty());
  if (!image.range) return;
  const ByteRange& r = *image.range;
  QVL_FUZZ_CHECK(r.begin < r.end && r.end <= text.size());
  QVL_FUZZ_CHECK(r.end - r.begin >= 3);
  QVL_FUZZ_CHECK(text.substr(r.begin, 2) == "![");
  QVL_FUZZ_CHECK(text[r.end - 1] == (image.form == ImageForm::Inline ? ')' : ']'));
}

void check_html(std::string_view text, const MarkdownHtml& html) {
  if (!html.range) {
    QVL_FUZZ_CHECK(html.spans.empty());
    QVL_FUZZ_CHECK(!html.note_range(0, html.text.size()).has_value());
  } else {
    const ByteRange& r = *html.range;
    QVL_FUZZ_CHECK(r.begin < r.end && r.end <= text.size());
    // An inline tag is its own bytes; a block is its whole lines, indentation included.
    if (!html.block) QVL_FUZZ_CHECK(text[r.begin] == '<' && text[r.end - 1] == '>');
    // The spans cut the piece's text from the note, in order, without gaps in the text.
    QVL_FUZZ_CHECK(!html.spans.empty());
    QVL_FUZZ_CHECK(html.spans.front().note_begin == r.begin);
    QVL_FUZZ_CHECK(html.spans.back().note_begin + html.spans.back().length == r.end);
    std::size_t text_at = 0;
    std::size_t note_at = r.begin;
    for (const HtmlSpan& span : html.spans) {
      QVL_FUZZ_CHECK(span.text_begin == text_at);
      QVL_FUZZ_CHECK(span.note_begin >= note_at);
      QVL_FUZZ_CHECK(span.note_begin + span.length <= text.size());
      QVL_FUZZ_CHECK(span.text_begin + span.length <= html.text.size());
      QVL_FUZZ_CHECK(text.substr(span.note_begin, span.length) ==
                     std::string_view(html.text).substr(span.text_begin, span.length));
      text_at += span.length;
      note_at = span.note_begin + span.length;
    }
    QVL_FUZZ_CHECK(text_at == html.text.size());
    if (html.spans.size() == 1) {
      auto whole = html.note_range(0, html.text.size());
      QVL_FUZZ_CHECK(whole.has_value() && *whole == r);
    }
  }
  // Any stretch the piece can place in the note holds the same bytes there.
  const std::size_t n = html.text.size();
  for (std::size_t begin : {std::size_t{0}, n / 3, n / 2}) {
    for (std::size_t end : {begin, begin + 1, n / 2 + 1, n}) {
      if (end > n || begin > end) continue;
      if (auto placed = html.note_range(begin, end)) {
        QVL_FUZZ_CHECK(placed->begin <= placed->end && placed->end <= text.size());
        QVL_FUZZ_CHECK(text.substr(placed->begin, placed->end - placed->begin) ==
                       std::string_view(html.text).substr(begin, end - begin));
      }
    }
  }
  if (auto elements = parse_html_fragment(html.text)) {
    for (const HtmlElement& element : *elements) (void)is_media_element(element);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = qvl::fuzz::as_text(data, size);
  auto document = parse_markdown(text);
  QVL_FUZZ_CHECK(document.has_value());
  for (const MarkdownHeading& heading : document->headings) {
    QVL_FUZZ_CHECK(heading.level >= 1 && heading.level <= 6);
    QVL_FUZZ_CHECK(heading.offset <= text.size());
    QVL_FUZZ_CHECK(line_start(text, heading.offset));
  }
  for (const MarkdownMedia& media : document->media) {
    if (const auto* image = std::get_if<MarkdownImage>(&media)) {
      check_image(text, *image);
    } else {
      check_html(text, std::get<MarkdownHtml>(media));
    }
  }
  return 0;
}
