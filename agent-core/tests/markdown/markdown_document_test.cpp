/*
 * Tests what parse_markdown reports: each image's exact note-byte range, resolved destination,
 * title, alt text, form and nesting depth; each raw HTML piece with its range, its text without
 * container markers and whether it sits in an image description; and each heading's level, kind,
 * offset and flattened text. Small helpers parse, filter the media list by variant alternative,
 * and cut a range out of the note. The strongest range check renders with cmark directly, before
 * and after replacing the range. A final test nests containers, images and HTML 100000 deep to
 * show parsing neither overflows nor loses ranges.
 */
#include "markdown/markdown_document.h"

#include <cmark.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "markdown/html_fragment.h"

namespace qvl::core {
namespace {

// A failed parse records a test failure but still returns an empty document, so later checks fail
// on content instead of dereferencing an absent value.
MarkdownDocument parse(std::string_view text) {
  auto doc = parse_markdown(text);
  EXPECT_TRUE(doc) << doc.error();
  return doc ? *doc : MarkdownDocument{};
}

// Keeps only the image alternatives of the media variant, in document order, so indexes in the
// tests follow the order of appearance.
std::vector<MarkdownImage> images_of(const MarkdownDocument& doc) {
  std::vector<MarkdownImage> out;
  for (const auto& m : doc.media) {
    if (auto* image = std::get_if<MarkdownImage>(&m)) out.push_back(*image);
  }
  return out;
}

std::vector<MarkdownHtml> html_of(const MarkdownDocument& doc) {
  std::vector<MarkdownHtml> out;
  for (const auto& m : doc.media) {
    if (auto* html = std::get_if<MarkdownHtml>(&m)) out.push_back(*html);
  }
  return out;
}

// A missing range becomes the text "<no range>", which shows up as a readable mismatch in
// EXPECT_EQ instead of a crash.
std::string cut(std::string_view text, const std::optional<ByteRange>& range) {
  if (!range) return "<no range>";
  return std::string(text.substr(range->begin, range->end - range->begin));
}

// cmark allocates the returned buffer with malloc, so it is copied and released with free;
// CMARK_OPT_UNSAFE makes cmark emit raw HTML such as "<b>x</b>" as it stands instead of replacing
// it.
std::string to_html(std::string_view markdown) {
  char* html = cmark_markdown_to_html(markdown.data(), markdown.size(), CMARK_OPT_UNSAFE);
  std::string out(html);
  std::free(html);
  return out;
}

TEST(MarkdownImages, RangesAreExactInContainersAndAcrossLines) {
  struct Case {
    std::string markdown;
    std::vector<std::string> ranges;  // the note bytes of each image, in order
  };
  // Ranges cover note bytes, so an image spanning lines keeps the "> " or indentation of the
  // continuation line inside its range; a nested image yields the outer one first, then the inner;
  // an undefined reference such as "![undefined]" yields no image at all.
  for (const Case& c : std::vector<Case>{
           {"a ![x](p.png) b", {"![x](p.png)"}},
           {"- one\n- two ![x](p.png)\n", {"![x](p.png)"}},
           {"1. a\n   - b\n     c ![x](p.png)\n", {"![x](p.png)"}},
           {"> ![a\n> b](p.png)\n", {"![a\n> b](p.png)"}},
           {"> ![a\nb](p.png) lazy\n", {"![a\nb](p.png)"}},
           {"- ![a\n  b](p.png)\n", {"![a\n  b](p.png)"}},
           {"> - ![a\n>   b](p.png)\n", {"![a\n>   b](p.png)"}},
           {"> ![a](p.png\n> \"title\")\n", {"![a](p.png\n> \"title\")"}},
           {"中文\t说明 ![图](p.png)\r\n", {"![图](p.png)"}},
           {"![a\r\nb](p.png)\r\nnext ![c](q.png)\r\n", {"![a\r\nb](p.png)", "![c](q.png)"}},
           {">\t![a](p.png)\n", {"![a](p.png)"}},
           {"-\tx\n\t![a](p.png)\n", {"![a](p.png)"}},
           {" >\t- a\n >\t  ![b](p.png)\n", {"![b](p.png)"}},
           {"`![no](c.png)` \\![no](e.png) ![yes](y.png)", {"![yes](y.png)"}},
           {"# Title ![h](h.png) ##\n", {"![h](h.png)"}},
           {"[r]: /r.png\nSetext ![s][r]\n---\n", {"![s][r]"}},
           {"[![in link](i.png)](page.md)", {"![in link](i.png)"}},
           {"![outer ![inner](i.png)](o.png)",
            {"![outer ![inner](i.png)](o.png)", "![inner](i.png)"}},
           {"![full][r] ![r][] ![r] ![undefined]\n\n[r]: /r.png\n",
            {"![full][r]", "![r][]", "![r]"}},
       }) {
    std::vector<std::string> got;
    for (const auto& image : images_of(parse(c.markdown)))
      got.push_back(cut(c.markdown, image.range));
    EXPECT_EQ(got, c.ranges) << c.markdown;
  }
}

// Six images: one on the first line, outer then inner on the second, and three references on the
// third; the label "R" matches the definition "r", and the definition's "&amp;" is decoded.
TEST(MarkdownImages, ReportWhatTheParserResolved) {
  std::string text =
      "![a *b* `c`\nd](<p q.png> \"t \\\"x\\\"\")\n"
      "![![in](i.png) out](o.png)\n"
      "![full][R] ![r][] ![r]\n\n"
      "[r]: /r&amp;s.png 'T'\n";
  auto images = images_of(parse(text));
  ASSERT_EQ(images.size(), 6u);
  EXPECT_EQ(images[0].destination, "p q.png");
  EXPECT_EQ(images[0].title, "t \"x\"");
  // The alt drops emphasis and code markup but keeps the line break: "a *b* `c`\nd" gives "a b
  // c\nd".
  EXPECT_EQ(images[0].alt, "a b c\nd");
  EXPECT_EQ(images[0].form, ImageForm::Inline);
  EXPECT_EQ(images[1].alt, "in out");
  EXPECT_EQ(images[1].depth, 1);
  EXPECT_EQ(images[2].destination, "i.png");
  EXPECT_EQ(images[2].depth, 2);
  EXPECT_EQ(images[2].alt, "");
  for (std::size_t i = 3; i < 6; ++i) {
    EXPECT_EQ(images[i].destination, "/r&s.png");
    EXPECT_EQ(images[i].title, "T");
  }
  EXPECT_EQ(images[3].form, ImageForm::Full);
  EXPECT_EQ(images[4].form, ImageForm::Collapsed);
  EXPECT_EQ(images[5].form, ImageForm::Shortcut);
}

// Fenced code, indented code, a code span, a backslash escape, an undefined reference and an HTML
// block each hide the image syntax inside them.
TEST(MarkdownImages, NoneInCodeOrRawHtml) {
  std::string text =
      "```\n![fenced](a.png)\n```\n\n"
      "    ![indented](b.png)\n\n"
      "`![span](c.png)` \\![escaped](d.png) ![undefined][nowhere]\n\n"
      "<div>\n![raw](e.png)\n</div>\n";
  EXPECT_TRUE(images_of(parse(text)).empty());
}

TEST(MarkdownImages, RangesCountNoteBytesAroundMarkAndNul) {
  // The three byte-order-mark bytes come before the image, so a correct range must start at offset
  // 3, not 0.
  std::string bom = "\xEF\xBB\xBF![a](p.png)";
  EXPECT_EQ(cut(bom, images_of(parse(bom)).at(0).range), "![a](p.png)");
  // The length 30 keeps both embedded NUL bytes; since the parser replaces each NUL with U+FFFD,
  // three bytes for one, the ranges must still index the original note bytes.
  std::string nul("a\0b ![x](p.png) c\0 ![y](q.png)", 30);
  auto images = images_of(parse(nul));
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(cut(nul, images[0].range), "![x](p.png)");
  EXPECT_EQ(cut(nul, images[1].range), "![y](q.png)");
}

// The strongest check of a range: replacing exactly those bytes must replace exactly that
// image in the parser's own rendering, in every container and with either line end.
TEST(MarkdownImages, ReplacingARangeReplacesExactlyThatImage) {
  // Each pair is the prefix of the first line and the prefix of every later line; the last pair
  // gives later lines no prefix, so they continue the quote lazily.
  const std::vector<std::pair<std::string, std::string>> containers = {
      {"", ""},         {"> ", "> "},     {">\t", ">\t"},   {"- ", "  "}, {"-\t", "\t"},
      {"10. ", "    "}, {"> - ", ">   "}, {"- > ", "  > "}, {"> ", ""},  // lazy continuation
  };
  const std::vector<std::string> images = {
      "![alt](u.png)",
      "![a\nb](u.png \"t\")",
      "![a](<u.png>\n'title')",
      "![a [b] `c]`](u.png)",
      "![a][ref]",
      "![ref]",
      "![x\n![in](in.png)](u.png)",
  };
  int checked = 0;
  for (const auto& [first, rest] : containers) {
    for (const std::string& image : images) {
      // Each newline in the body becomes the chosen line end plus the continuation prefix, so
      // multi-line images cross container markers and CRLF line ends.
      for (std::string_view eol : {"\n", "\r\n"}) {
        std::string body = "lead 中文 <b>x</b> " + image + " tail";
        std::string text = first;
        for (char ch : body) {
          if (ch == '\n') {
            text += eol;
            text += rest;
          } else {
            text += ch;
          }
        }
        // The blank line before the definition lets "[ref]" and "![a][ref]" resolve in every
        // container.
        text += std::string(eol) + std::string(eol) + "[ref]: u.png" + std::string(eol);
        auto found = images_of(parse(text));
        ASSERT_FALSE(found.empty()) << text;
        ASSERT_TRUE(found[0].range) << text;
        std::string replaced = text;
        replaced.replace(found[0].range->begin, found[0].range->end - found[0].range->begin,
                         "MARKER");
        // cmark's own rendering, with the first "<img src=\"u.png\"" element up to and including
        // its "/>" swapped for MARKER, is what the edited note must render to; this holds only if
        // the range covers the image exactly.
        std::string expected = to_html(text);
        auto img = expected.find("<img src=\"u.png\"");
        ASSERT_NE(img, std::string::npos) << expected;
        expected.replace(img, expected.find("/>", img) + 2 - img, "MARKER");
        EXPECT_EQ(to_html(replaced), expected) << text;
        ++checked;
      }
    }
  }
  // 9 containers × 7 images × 2 line ends gives 126, proving no combination was skipped.
  EXPECT_EQ(checked, 126);
}

TEST(MarkdownHtml, InlineTagsAreRangedAndBlocksAreWhole) {
  std::string text =
      "a <span class=\"x\">b</span> ![i <b>c</b>](p.png)\n\n"
      "<div>\n<img\n  src=\"multi.png\"\n  alt='x'>\r\n</div>\n";
  // Five pieces in order: "<span>" and "</span>", "<b>" and "</b>" inside the image description,
  // then the whole HTML block.
  auto html = html_of(parse(text));
  ASSERT_EQ(html.size(), 5u);
  EXPECT_EQ(cut(text, html[0].range), "<span class=\"x\">");
  EXPECT_FALSE(html[0].in_image);
  EXPECT_EQ(cut(text, html[2].range), "<b>");
  EXPECT_TRUE(html[2].in_image);
  const MarkdownHtml& block = html[4];
  EXPECT_TRUE(block.block);
  // The block keeps its "\r\n" exactly as in the note, so its text equals the bytes its range cuts
  // out.
  EXPECT_EQ(block.text, "<div>\n<img\n  src=\"multi.png\"\n  alt='x'>\r\n</div>\n");
  EXPECT_EQ(cut(text, block.range), block.text);
  // The whole block is one piece, so an <img> whose attributes span lines is still seen.
  auto media = html_media_elements(block.text);
  ASSERT_TRUE(media && media->size() == 1u);
  EXPECT_EQ(*media->at(0).attribute("src"), "multi.png");
}

TEST(MarkdownHtml, PiecesInContainersLeaveMarkersOut) {
  std::string text =
      "> <div>\n> <img\n>   src=\"q.png\">\n> </div>\n\n"
      "- a <img\n  src=\"i.png\"> b\n\n"
      "1. <div>\n\t <img src=\"r.png\">\n   </div>\n";
  auto html = html_of(parse(text));
  ASSERT_EQ(html.size(), 3u);

  // The block text has the "> " markers removed, while its range runs from offset 2 through the
  // newline before the blank line and so still includes the later markers.
  const MarkdownHtml& block = html[0];
  EXPECT_EQ(block.text, "<div>\n<img\n  src=\"q.png\">\n</div>\n");
  EXPECT_EQ(cut(text, block.range), text.substr(2, text.find("\n\n") + 1 - 2));
  std::size_t src = block.text.find("q.png");
  // note_range maps a span of the stripped text back to note bytes; it fails when the span would
  // cross a removed marker, as the whole text does.
  auto in_note = block.note_range(src, src + 5);
  ASSERT_TRUE(in_note);
  EXPECT_EQ(cut(text, in_note), "q.png");
  EXPECT_FALSE(block.note_range(0, block.text.size()));  // crosses the markers

  const MarkdownHtml& tag = html[1];
  EXPECT_FALSE(tag.block);
  EXPECT_EQ(tag.text, "<img\nsrc=\"i.png\">");
  // Inside a list item the tag's text drops the two spaces of indentation, while its range keeps
  // them.
  EXPECT_EQ(cut(text, tag.range), "<img\n  src=\"i.png\">");
  EXPECT_EQ(*html_media_elements(tag.text)->at(0).attribute("src"), "i.png");

  const MarkdownHtml& item = html[2];
  // The tab line is kept whole but the three spaces before "</div>" are dropped, so the text is
  // built from two separate runs of note bytes.
  EXPECT_EQ(item.text, "<div>\n\t <img src=\"r.png\">\n</div>\n");  // the tab is kept
  std::size_t item_start = text.find("<div>\n\t");
  EXPECT_EQ(cut(text, item.range), text.substr(item_start));
  EXPECT_EQ(item.spans.size(), 2u);
}

TEST(MarkdownHeadings, LevelOffsetAndInlineText) {
  std::string text =
      "# One #\r\n"                               // 0
      "para\r\n\r\n"                              // 9
      "## a *b* `c` <i>d</i> [e](f) ![g](h)\r\n"  // 17
      "> ### quoted\n"                            // 55
      "[r]: /u\nUnder *lined*\n===\n"             // 68
      "```\n# not a heading\n```\n"               // 94
      "Second\nline\n---\n";                      // 118
  auto headings = parse(text).headings;
  ASSERT_EQ(headings.size(), 5u);
  struct Want {
    int level;
    bool setext;
    std::size_t offset;
    std::string text;
  };
  // The setext heading's offset is 76, the start of "Under *lined*" after the 8-byte definition
  // line at 68; inline text keeps code, link and alt text, drops the HTML tags, and joins the two
  // setext lines with no space.
  std::vector<Want> want = {{1, false, 0, "One"},
                            {2, false, 17, "a b c d e g"},
                            {3, false, 55, "quoted"},
                            {1, true, 76, "Under lined"},
                            {2, true, 118, "Secondline"}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(headings[i].level, want[i].level) << i;
    EXPECT_EQ(headings[i].setext, want[i].setext) << i;
    EXPECT_EQ(headings[i].offset, want[i].offset) << i;
    EXPECT_EQ(headings[i].text, want[i].text) << i;
  }
}

TEST(MarkdownDocument, HundredThousandLevelsDoNotOverflow) {
  auto repeat = [](std::string_view unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
  };
  constexpr int kDepth = 100000;
  // One prefix is 100000 quote markers, one is 100000 list markers, and one alternates quote and
  // ordered list for 100000 levels in all.
  for (const std::string& prefix :
       {repeat(">", kDepth) + " ", repeat("- ", kDepth), repeat("> 1. ", kDepth / 2)}) {
    std::string text = prefix + "x ![a](p.png)\n";
    auto images = images_of(parse(text));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(cut(text, images[0].range), "![a](p.png)");
  }

  // 100000 images nested in one another: the outermost comes first and spans the whole string, the
  // innermost has depth 100000, and the outermost alt is just "x".
  std::string nested = repeat("![", kDepth) + "x" + repeat("](p.png)", kDepth);
  auto images = images_of(parse(nested));
  ASSERT_EQ(images.size(), static_cast<std::size_t>(kDepth));
  EXPECT_EQ(cut(nested, images.front().range), nested);
  EXPECT_EQ(images.back().depth, kDepth);
  EXPECT_EQ(images.front().alt, "x");

  for (const std::string& text :
       {repeat("[", kDepth) + "x" + repeat("](p)", kDepth), repeat("![", kDepth),
        repeat("`", kDepth) + "x", repeat("*a ", kDepth)}) {
    EXPECT_TRUE(images_of(parse(text)).empty());
  }

  // The HTML block is reported as one piece holding all its text, but the fragment parser refuses
  // 100000 open divs instead of parsing them.
  std::string html_block = "<div>\n" + repeat("<div>", kDepth) + "\n";
  auto html = html_of(parse(html_block));
  ASSERT_EQ(html.size(), 1u);
  EXPECT_EQ(html[0].text, html_block);
  EXPECT_FALSE(parse_html_fragment(html[0].text));  // refused, not parsed
}

}  // namespace
}  // namespace qvl::core
