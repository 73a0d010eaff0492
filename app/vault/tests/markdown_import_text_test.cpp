/*
 * Tests the text half of importing outside Markdown: splitting off the leading preamble, finding
 * an img tag's source value, and rewriting Markdown and HTML image references through a copier
 * callback. KnownImages supplies that callback. It stores each answer in the ImageCopyMemo the
 * rewriter passes, so a reference met again in one call reuses the first answer, and the counter
 * in each answer shows which copy served it.
 */
#include "vault/markdown_import_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvl::app {
namespace {

TEST(CleanImportedMarkdown, StripsTheOutsidePreamble) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xEF\xBB\xBF<!-- a -->\n  <!-- b -->\n---\ntitle: x\n---\n\n\n# Body\n", "# Body\n"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"---\r\ntitle: x\r\n---\r\n\r\nBody", "Body"},
      // Never closed: kept whole, only leading white space gone.
      {"\n---\ntitle: x\nBody", "---\ntitle: x\nBody"},
      // The search starts after the first line feed, so the next "---" line closes it.
      {"---\n---\nkept\n---\nBody", "Body"},
      {"<!-- open\n# Body", "<!-- open\n# Body"},
      {"<!-- a --> <!-- b -->text", "text"},
      {"  \t\n", ""},
      {"----x\n---\nBody", "Body"},
      {"Body\n---\nnot front matter\n---\n", "Body\n---\nnot front matter\n---\n"},
  };
  for (const auto& [text, body] : cases) {
    EXPECT_EQ(clean_imported_markdown(text), body) << text;
    // Preamble plus cleaned body must rebuild the input byte for byte, so both functions split at
    // the same point. For example, the CRLF case splits just before "Body", after the blank line
    // that follows the closing dashes.
    EXPECT_EQ(std::string(imported_markdown_preamble(text)) + body, text) << text;
  }
}

TEST(FindImgSrc, ReadsTheQuotedValueAnywhereInTheTag) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"(<img src="a.png">)", "a.png"},
      {R"(<IMG SRC='x.jpeg' alt='x.jpeg'>)", "x.jpeg"},
      {R"(<img data-src="d.png" src="s.png">)", "d.png"},
      {R"(<img src="open src='b.png'>)", "b.png"},
      {R"(<img src="">)", ""},
      {R"(<img src = "a.png">)", std::nullopt},
      {R"(<img src=a.png>)", std::nullopt},
  };
  // Only an attribute written as a name ending in src, then '=' and a quote, is read, and the
  // first such match wins, so data-src counts. An unclosed value gives way to a later match.
  // Spaces around '=' or an unquoted value give nothing.
  for (const auto& [tag, value] : cases) EXPECT_EQ(find_img_src(tag), value) << tag;
}

// Answers "assets/" + the trimmed reference for the references it knows, and keeps what it
// was asked, so a test sees both the rewritten text and the memo at work.
struct KnownImages {
  // References the copier knows, each compared with the whole reference exactly.
  std::vector<std::string> known;
  // Every reference the rewriter offered, in order, memo hits included.
  std::vector<std::string> asked;
  // Counts first-time copies and is appended to each answer, so a reused answer still shows the
  // count of its first copy.
  int copies = 0;

  ImageCopier copier() {
    return [this](std::string_view reference, ImageReferenceForm, ImageCopyMemo& memo) -> std::optional<std::string> {
      asked.emplace_back(reference);
      const std::string key(reference);
      // A memo hit returns the earlier answer uncounted. Because a.png answers #1 in the first
      // case and #4 later, the memo lasts only one rewrite call.
      if (const auto hit = memo.find(key); hit != memo.end()) return hit->second;
      for (const auto& name : known) {
        if (name == key) {
          ++copies;
          return memo[key] = "assets/" + name + "#" + std::to_string(copies);
        }
      }
      return std::nullopt;
    };
  }
};

TEST(RewriteMarkdownImages, RewritesImagesAndImageEmbedsOnly) {
  // The counter runs across cases: photo.PNG takes #2, the reference with its title takes #3, and
  // the back-ticked a.png takes #4. So code spans are not skipped, and a title stays inside the
  // reference handed on. Embeds with a fragment, a size or a non-image name are kept as written.
  KnownImages images{{"a.png", "photo.PNG", "b.svg", "t.png \"title\""}, {}, 0};
  const std::pair<std::string, std::string> cases[] = {
      {"![p](a.png) and ![q](a.png)", "![p](assets/a.png#1) and ![q](assets/a.png#1)"},
      {"![[photo.PNG]]", "![assets/photo.PNG#2](assets/photo.PNG#2)"},
      {"![[photo.png#x]] ![[photo.png|200]] ![[doc.pdf]]", "![[photo.png#x]] ![[photo.png|200]] ![[doc.pdf]]"},
      {"![t](t.png \"title\")", "![t](assets/t.png \"title\"#3)"},
      {"![[b.svg", "![[b.svg"},
      {"![x] (a.png) ![y](missing.png) ![z](a.png", "![x] (a.png) ![y](missing.png) ![z](a.png"},
      {"`![c](a.png)` !!![d](a.png)", "`![c](assets/a.png#4)` !!![d](assets/a.png#4)"},
      {"trailing !", "trailing !"},
  };
  for (const auto& [body, rewritten] : cases) {
    EXPECT_EQ(rewrite_markdown_images(body, images.copier()), rewritten) << body;
  }
  // An embed that names no image file never reaches the copier.
  for (const auto& asked : images.asked) EXPECT_NE(asked, "doc.pdf");
}

TEST(RewriteHtmlImages, ReplacesTheSrcValueThroughoutTheTag) {
  KnownImages images{{"x.jpeg", "a.png"}, {}, 0};
  // Each quoted copy of the src value inside the tag is replaced, alt included, but text after the
  // tag is not. An unknown image or an unclosed tag is left alone.
  const std::pair<std::string, std::string> cases[] = {
      {"<IMG SRC='x.jpeg' alt='x.jpeg'> x.jpeg", "<IMG SRC='assets/x.jpeg#1' alt='assets/x.jpeg#1'> x.jpeg"},
      {"a <img src=\"a.png\"><img src=\"a.png\"/> b", "a <img src=\"assets/a.png#2\"><img src=\"assets/a.png#2\"/> b"},
      {"<img src=\"gone.png\"> <img src=\"a.png\"", "<img src=\"gone.png\"> <img src=\"a.png\""},
      {"<img alt=x>", "<img alt=x>"},
      {"no tags", "no tags"},
  };
  for (const auto& [text, rewritten] : cases) {
    EXPECT_EQ(rewrite_html_images(text, images.copier()), rewritten) << text;
  }
}

}  // namespace
}  // namespace qvl::app
