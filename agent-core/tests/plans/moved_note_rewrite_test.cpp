#include "plans/moved_note_rewrite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvl::core {
namespace {

using Strings = std::vector<std::string>;

std::string moved(std::string_view text, std::string_view from = "a/n.md",
                  std::string_view to = "b/n.md") {
  Strings warnings;
  std::string out = rebase_moved_note(text, from, to, warnings);
  EXPECT_EQ(warnings, Strings{}) << text;
  return out;
}

TEST(RebaseMovedNote, ImagesKeepNamingTheirFiles) {
  struct Case {
    std::string text, want;
  };
  for (const Case& c : std::vector<Case>{
           {"![x](img.png)", "![x](../a/img.png)"},
           {"- one\n- two ![l](p.png)\n\n> quote ![q](p.png)\n",
            "- one\n- two ![l](../a/p.png)\n\n> quote ![q](../a/p.png)\n"},
           // A soft break in the alt text is kept; inside a block quote the continuation
           // line stays in the quote by laziness.
           {"![soft\nbreak](p.png)", "![soft\nbreak](../a/p.png)"},
           {"> ![a\n> b](p.png)\n", "> ![a\nb](../a/p.png)\n"},
           {"![soft\r\nbreak](p.png)\r\n", "![soft\r\nbreak](../a/p.png)\r\n"},
           // Reference forms become inline; the definition stays as written.
           {"![r] ![alt][r] ![r][]\n\n[r]: p.png \"T\"\n",
            "![r](../a/p.png \"T\") ![alt](../a/p.png \"T\") ![r](../a/p.png \"T\")\n\n[r]: p.png \"T\"\n"},
           // The escape orders of alt and title.
           {R"(![a\[b\] c\\d](p.png "say \"hi\" \\ ok"))", R"(![a\[b\] c\\d](../a/p.png "say \"hi\" \\ ok"))"},
           {"![o ![i](i.png)](o.png)", "![o i](../a/o.png)"},
           {"![x](%E5%9B%BE%20one.png)", "![x](../a/图%20one.png)"},
           {"![x](<a b.png>)", "![x](../a/a%20b.png)"},
           // Destinations that need no change, and code, stay byte for byte.
           {"![x](<https://e.org/p.png>) ![y](/abs/p.png) ![z](../b/q.png \"t\")",
            "![x](<https://e.org/p.png>) ![y](/abs/p.png) ![z](q.png \"t\")"},
           {"`![x](p.png)`\n\n    ![x](p.png)\n", "`![x](p.png)`\n\n    ![x](p.png)\n"},
       }) {
    EXPECT_EQ(moved(c.text), c.want) << c.text;
  }
  EXPECT_EQ(moved("![a](p.png)", "my folder/n.md", "b/n.md"), "![a](../my%20folder/p.png)");
  EXPECT_EQ(moved("![a](p.png)", "n.md", "a b/n.md"), "![a](../p.png)");
  EXPECT_EQ(moved("![a](\xE3\x80\x80.png)", "n.md", "b/n.md"), "![a](<../\xE3\x80\x80.png>)");
}

TEST(RebaseMovedNote, HtmlSourcesKeepNamingTheirFiles) {
  struct Case {
    std::string text, want;
  };
  for (const Case& c : std::vector<Case>{
           {"<img SRC='p.png'>\n", "<img SRC='../a/p.png'>\n"},
           {"<img src=p.png>\n", "<img src=\"../a/p.png\">\n"},
           {"<img src = \"p.png\" srcset=\"p2.png 2x\">\n", "<img src=\"../a/p.png\" srcset=\"p2.png 2x\">\n"},
           {"text <video src=\"v&amp;w.mp4\"></video> end", "text <video src=\"../a/v&amp;w.mp4\"></video> end"},
           {"<div>\n<img\n  alt=x\n  src=\"multi.png\">\n</div>\n",
            "<div>\n<img\n  alt=x\n  src=\"../a/multi.png\">\n</div>\n"},
           // Inside a block quote only the value's own bytes change; the markers stay.
           {"> <div>\n> <img\n> src=p.png>\n> </div>\n", "> <div>\n> <img\n> src=\"../a/p.png\">\n> </div>\n"},
           {"<div data-items='[{\"src\":\"p.png\",\"b\":1,\"a\":\"x\"}]'></div>\n",
            "<div data-items='[{&quot;a&quot;:&quot;x&quot;,&quot;b&quot;:1,&quot;src&quot;:&quot;../a/p.png&quot;}]'></div>\n"},
           {"<div data-items=\"[{&quot;src&quot;:&quot;it's.png&quot;}]\"></div>\n",
            "<div data-items=\"[{&quot;src&quot;:&quot;../a/it&#39;s.png&quot;}]\"></div>\n"},
           // Left as written: not JSON, sources that do not change, absolute, in code.
           {"<div data-items='[{\"src\":'></div>\n", "<div data-items='[{\"src\":'></div>\n"},
           {"<div data-items='[ {\"src\": \"https://e.org/x.png\"} ]'></div>\n",
            "<div data-items='[ {\"src\": \"https://e.org/x.png\"} ]'></div>\n"},
           {"<img src=\"/usr/share/p.png\">\n", "<img src=\"/usr/share/p.png\">\n"},
           {"```\n<img src=p.png>\n```\n", "```\n<img src=p.png>\n```\n"},
       }) {
    EXPECT_EQ(moved(c.text), c.want) << c.text;
  }
}

TEST(RebaseMovedNote, DeepDataItemsAreLeftAsWritten) {
  std::string deep = "<div data-items='" + std::string(100000, '[') + "{\"src\":\"p.png\"}" +
                     std::string(100000, ']') + "'></div>\n";
  EXPECT_EQ(moved(deep), deep);
}

TEST(RebaseMovedNote, WhatCannotBePlacedIsLeftWithAWarning) {
  // The value spans a block-quote marker: its note bytes are not one stretch.
  const std::string text = "> <div>\n> <img src=\"p\n> .png\">\n> </div>\n";
  Strings warnings;
  EXPECT_EQ(rebase_moved_note(text, "a/n.md", "b/n.md", warnings), text);
  EXPECT_EQ(warnings, Strings{"a/n.md: 无法定位引用 p\n.png，未改写"});
}

}  // namespace
}  // namespace qvl::core
