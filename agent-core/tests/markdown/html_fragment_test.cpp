/*
 * Tests the HTML fragment parser. parse_html_fragment lists every element, parent before child,
 * with names in lower case and attribute values decoded. html_media_elements narrows that list to
 * media elements in document order. Both calls fail once the input holds more than kHtmlMaxTags
 * tags. describe turns each result into comparable lines.
 */
#include "markdown/html_fragment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvl::core {
namespace {

// "name attribute=value" for each media element, the attribute being the first one that
// the element has of src, srcset, data-items, data.
std::vector<std::string> describe(std::string_view fragment) {
  std::vector<std::string> out;
  auto elements = html_media_elements(fragment);
  // A refusal becomes a single "<refused>" line, which differs from any expected list.
  if (!elements) return {"<refused>"};
  for (const HtmlElement& e : *elements) {
    std::string line = e.name;
    for (std::string_view key : {"src", "srcset", "data-items", "data"}) {
      if (const std::string* value = e.attribute(key)) {
        line += " " + std::string(key) + "=" + *value;
        // Only the first attribute found, in key order, is reported.
        break;
      }
    }
    out.push_back(line);
  }
  return out;
}

// Element names and keys are matched case-insensitively, entities are decoded and the first of two
// repeated attributes wins. Script, textarea and comment contents give nothing, template contents
// do, and svg matches without any of the four keys.
TEST(HtmlMediaElements, SelectorListMatchedInDocumentOrder) {
  struct Case {
    std::string fragment;
    std::vector<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           {"<p>x</p><IMG SRC='a.png'><video src=v.mp4><source src=\"s.webm\"></video>",
            {"img src=a.png", "video src=v.mp4", "source src=s.webm"}},
           {"<img\n  alt=x\n  src=\"multi.png\">", {"img src=multi.png"}},
           {"<img src=\"a&amp;b&#x20;c.png\" src=second>", {"img src=a&b c.png"}},
           {"<div data-items='[{\"src\":\"a.png\"}]'><span DATA-ITEMS=x></span></div>",
            {"div data-items=[{\"src\":\"a.png\"}]", "span data-items=x"}},
           {"<iframe src=y></iframe><object data=o></object><embed src=e>"
            "<svg><image href=i /></svg><audio src=a>",
            {"iframe src=y", "object data=o", "embed src=e", "svg", "audio src=a"}},
           {"<picture><source srcset=\"x.png 2x\"><img src=p.png></picture>",
            {"source srcset=x.png 2x", "img src=p.png"}},
           {"<template><img src=t.png></template>", {"img src=t.png"}},
           {"<script><img src=no></script><textarea><img src=no></textarea><!-- <img src=no> -->",
            {}},
           {"<div><a href=x>text</a></div>", {}},
       }) {
    EXPECT_EQ(describe(c.fragment), c.want) << c.fragment;
  }
}

TEST(HtmlFragment, ListsEveryElementParentFirst) {
  auto elements = parse_html_fragment("<div id=a><p>one<b>two</b></p></div><Custom-Tag x=1>");
  ASSERT_TRUE(elements);
  std::vector<std::string> names;
  for (const auto& e : *elements) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"div", "p", "b", "custom-tag"}));
  EXPECT_EQ(elements->back().attributes, (std::vector<HtmlAttribute>{{"x", "1"}}));
}

// nested(n) holds n divs plus one img, n + 1 tags in all: kHtmlMaxTags − 1 divs reach exactly the
// limit and pass, and kHtmlMaxTags divs go one over and fail.
TEST(HtmlFragment, RefusesMoreTagsThanTheLimit) {
  auto nested = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "<div>";
    return s + "<img src=deep.png>";
  };
  EXPECT_EQ(describe(nested(kHtmlMaxTags - 1)), (std::vector<std::string>{"img src=deep.png"}));
  EXPECT_FALSE(parse_html_fragment(nested(kHtmlMaxTags)));
  EXPECT_FALSE(html_media_elements(nested(100000)));
}

}  // namespace
}  // namespace qvl::core
