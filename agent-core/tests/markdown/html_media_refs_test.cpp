#include "markdown/html_media_refs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sha256.h"

namespace qvl::core {
namespace {

std::string marker(std::string_view piece) { return "unsupported-html:" + sha256_hex(piece); }

using Refs = std::vector<std::string>;

TEST(HtmlMediaRefs, ImagesAndHtmlInDocumentOrder) {
  EXPECT_EQ(html_media_refs("![a](x.png)\n\n<video src='v.mp4'>\n\n<iframe src='y'>\n"),
            (Refs{"x.png", "v.mp4", marker("<iframe src='y'>\n")}));

  struct Case {
    std::string body;
    Refs want;
  };
  for (const Case& c : std::vector<Case>{
           // Reference forms give the destination of their definition, decoded.
           {"![a][r] ![r][] ![r]\n\n[r]: <my%20p\\) q.png>\n",
            {"my%20p) q.png", "my%20p) q.png", "my%20p) q.png"}},
           {"- item ![l](list.png)\n\n> quote ![q](quote.png)\n", {"list.png", "quote.png"}},
           {"![soft\nbreak](s.png)", {"s.png"}},
           {"![outer ![inner](i.png)](o.png)", {"o.png", "i.png"}},
           // Inline HTML, and an HTML block read as a whole: attributes across lines.
           {"text <img SRC=\"in&amp;line.png\"> more", {"in&line.png"}},
           {"<div>\n<img\n  alt=x\n  src=\"multi.png\">\n<audio src=a.ogg></audio>\n</div>\n",
            {"multi.png", "a.ogg"}},
           {"<div data-items='[{\"x\":{\"src\":\"b.png\"},\"src\":\"a.png\"},{\"src\":1}]'></div>\n",
            {"a.png", "b.png"}},
           // Elements without a source, and what code holds, give nothing.
           {"<p>plain</p>\n\n<video controls></video>\n", {}},
           {"`![no](c.png) <img src=c.png>`\n\n```\n![no](f.png)\n<img src=f.png>\n```\n\n"
            "    <img src=indented.png>\n",
            {}},
       }) {
    EXPECT_EQ(html_media_refs(c.body), c.want) << c.body;
  }
}

TEST(HtmlMediaRefs, MarksWhatCannotBeAccepted) {
  struct Case {
    std::string body;
    Refs want;
  };
  const std::string srcset = "<img src=a.png srcset=\"a2.png 2x\">";
  const std::string not_json = "<div data-items='[{\"src\":'></div>\n";
  const std::string repeated_key = "<div data-items='{\"src\":\"a\",\"src\":\"b\"}'></div>\n";
  std::string deep = "<div data-items='" + std::string(100000, '[') + std::string(100000, ']') + "'></div>\n";
  std::string many_tags;
  for (int i = 0; i < 5000; ++i) many_tags += "<b>";
  many_tags = "<div>" + many_tags + "<img src=hidden.png></div>\n";
  for (const Case& c : std::vector<Case>{
           {srcset, {marker(srcset)}},
           {"<div><svg><image href=x.png/></svg></div>\n",
            {marker("<div><svg><image href=x.png/></svg></div>\n")}},
           // In a paragraph each tag is a piece of its own.
           {"see <object data=x.pdf></object><embed src=y.swf>\n",
            {marker("<object data=x.pdf>"), marker("<embed src=y.swf>")}},
           {not_json, {marker(not_json)}},
           {repeated_key, {marker(repeated_key)}},
           {deep, {marker(deep)}},
           {many_tags, {marker(many_tags)}},
           // Inside a block quote the later lines' markers are not part of the piece.
           {"> <iframe\n> src=y></iframe>\n", {marker("<iframe\nsrc=y></iframe>\n")}},
       }) {
    EXPECT_EQ(html_media_refs(c.body), c.want) << c.body.substr(0, 80);
  }
}

}  // namespace
}  // namespace qvl::core
