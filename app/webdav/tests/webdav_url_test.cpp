/*
 * Tests how a file URL is built from a base address, a remote folder and a relative path. It also
 * tests how the address and the remote folder are normalized before they are stored.
 */
#include "webdav/webdav_url.h"

#include <gtest/gtest.h>

#include "webdav/webdav_config.h"

namespace qvl::app {
namespace {

TEST(WebDavFileUrl, EncodesEachSegmentAndKeepsTheBase) {
  struct Case {
    std::string base, first, second, url;
  };
  // Trailing slashes on the base collapse, and each segment is percent-encoded with ~ - _ . left
  // as they are. "." and ".." segments are dropped, a host-only base gains "/", and a query on the
  // base moves after the appended path.
  for (const auto& c : std::vector<Case>{
           {"https://h/dav//", "/quorvel", "a/b/名 字#1.md", "https://h/dav/quorvel/a/b/%E5%90%8D%20%E5%AD%97%231.md"},
           {"https://h/dav", "/quorvel/a", "", "https://h/dav/quorvel/a"},
           {"https://h", "", "", "https://h/"},
           {"https://h:8443/dav", "", "", "https://h:8443/dav"},
           {"http://127.0.0.1:9/d", "/x", "./../a%b?c\\d~e-f_g.h", "http://127.0.0.1:9/d/x/a%25b%3Fc%5Cd~e-f_g.h"},
           {"https://h/d?x=1", "/r", "a.md", "https://h/d/r/a.md?x=1"},
       }) {
    auto url = webdav_file_url(c.base, c.first, c.second);
    ASSERT_TRUE(url) << c.base << " " << core::fault_to_string(url.error());
    EXPECT_EQ(*url, c.url) << c.base;
  }
  auto refusal = [](std::string_view base) { return core::fault_to_string(webdav_file_url(base, "", "").error()); };
  // A URL without a hierarchical path is refused with its own message, distinct from a missing
  // scheme or host.
  EXPECT_EQ(refusal("mailto:x"), "WebDAV 地址不能作为目录");
  EXPECT_TRUE(refusal("dav.example/x").starts_with("WebDAV 地址无效: "));
  EXPECT_TRUE(refusal("https://").starts_with("WebDAV 地址无效: "));
}

TEST(WebDavNormalize, AddressAndRemoteFolder) {
  // Surrounding spaces, the ideographic space included, and trailing slashes are trimmed.
  EXPECT_EQ(normalize_webdav_url(" \u3000https://h/dav/// ").value(), "https://h/dav");
  for (std::string blank : {"", " \t", "///", " / "}) {
    EXPECT_EQ(core::fault_to_string(normalize_webdav_url(blank).error()), kEmptyWebDavUrl) << blank;
  }
  // Blank input takes the default /quorvel. A leading slash is added and trailing ones are
  // removed, so "/" becomes "", meaning the server root; inner double slashes and backslashes
  // stay.
  for (auto [given, stored] : std::vector<std::pair<std::string, std::string>>{
           {"", "/quorvel"}, {" \u00a0", "/quorvel"}, {"x/", "/x"}, {"/", ""}, {"///", ""},
           {"//a//b/", "//a//b"}, {"a\\b", "/a\\b"}}) {
    EXPECT_EQ(normalize_remote_path(given), stored) << given;
  }
}

}  // namespace
}  // namespace qvl::app
