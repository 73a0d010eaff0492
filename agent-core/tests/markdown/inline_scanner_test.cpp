#include "markdown/inline_scanner.h"

#include <cmark.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markdown/markdown_document.h"

namespace qvl::core::markdown_scan {
namespace {

// The scanner copies cmark 0.30's rules for HTML comments and declarations, which
// CommonMark 0.31 changed ("<!-->" and comments holding "--" became comments, declarations
// may start in lower case). CMake asks pkg-config for 0.30.2, but what is loaded at run time
// is what counts: a newer library would leave such pieces without a range, silently.
TEST(InlineScanner, LinkedParserIsCmark030) {
  EXPECT_EQ(cmark_version() >> 8, 0x001E) << cmark_version_string();
  EXPECT_EQ(std::string(cmark_version_string()).substr(0, 5), "0.30.") << cmark_version_string();
}

// Where the two CommonMark versions differ, the scanner and the linked parser must agree.
TEST(InlineScanner, HtmlCommentAndDeclarationRulesMatchTheParser) {
  struct Case {
    std::string markdown;
    std::vector<std::string> html;  // the raw HTML both must find, in order
  };
  for (const Case& c : std::vector<Case>{
           {"a <!-- x --> b", {"<!-- x -->"}},
           {"a <!-- x -- y --> b", {}},
           {"a <!--> b <!---> c", {}},
           {"a <!----> b", {"<!---->"}},
           {"a <!DOCTYPE html> b", {"<!DOCTYPE html>"}},
           {"a <!doctype html> b", {}},
           {"a <![CDATA[x]]> b <?p q?>", {"<![CDATA[x]]>", "<?p q?>"}},
       }) {
    std::unordered_set<LinkEnd, LinkEndHash> no_links;
    InlineScanner scan(c.markdown, 1, 0, no_links);
    scan.run();
    std::vector<std::string> scanned;
    for (const ScannedHtml& h : scan.html) {
      scanned.push_back(c.markdown.substr(static_cast<std::size_t>(h.begin),
                                          static_cast<std::size_t>(h.stop - h.begin)));
    }
    EXPECT_EQ(scanned, c.html) << c.markdown;

    auto doc = parse_markdown(c.markdown);
    ASSERT_TRUE(doc) << c.markdown;
    std::vector<std::string> parsed;
    for (const MarkdownMedia& m : doc->media) {
      const auto* html = std::get_if<MarkdownHtml>(&m);
      ASSERT_TRUE(html && html->range) << c.markdown;
      parsed.push_back(c.markdown.substr(html->range->begin, html->range->end - html->range->begin));
    }
    EXPECT_EQ(parsed, c.html) << c.markdown;
  }
}

}  // namespace
}  // namespace qvl::core::markdown_scan
