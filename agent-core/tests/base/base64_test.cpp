/*
 * Checks that base64_encode and base64_decode convert both ways with the standard padded alphabet,
 * and that decoding refuses any text that encoding would not produce, so each byte string has
 * exactly one accepted text.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace qvl::core {
namespace {

TEST(Base64, CanonicalTextsRoundTrip) {
  for (auto [bytes, text] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
           {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"}}) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), bytes) << text;
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(base64_decode(base64_encode(all)), all);
}

TEST(Base64, RefusesEveryNonCanonicalText) {
  // Each of these yields nullopt: missing or extra padding, nonzero leftover bits such as "Zh==",
  // whitespace, and URL-safe letters.
  for (const char* text : {"Zg", "Zg=", "Zg===", "Zh==", "Zm9=", "Zm8", "Zm 9v", "Zm9v\n", "=Zm9",
                           "Zm=v", "Zm9v====", "Zm9-", "Zm9_", "Z===", "====", "Zm9v Zm9v"}) {
    EXPECT_EQ(base64_decode(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace qvl::core
