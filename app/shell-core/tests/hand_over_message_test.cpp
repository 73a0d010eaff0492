/*
 * Checks that encoding then decoding a hand-over round-trips arguments that hold '|', non-ASCII or
 * empty text, and that decoding refuses an empty message or one with an empty folder.
 */
#include "shell-core/hand_over_message.h"

#include <gtest/gtest.h>

namespace qvl::shell {
namespace {

TEST(HandOverMessage, RoundTripsArgumentsThatHoldTheOldSeparator) {
  for (const auto& hand_over : std::vector<HandOver>{
           {"/home/u", {"/usr/bin/quorvel", "a|b.md", "笔记 1.md", ""}},
           {"/", {}},
           {"/w", {"/usr/bin/quorvel"}}}) {
    EXPECT_EQ(decode_hand_over(encode_hand_over(hand_over)), hand_over) << hand_over.working_folder;
  }
}

TEST(HandOverMessage, RefusesAMessageWithoutAWorkingFolder) {
  EXPECT_EQ(decode_hand_over(""), std::nullopt);
  EXPECT_EQ(decode_hand_over(std::string("\0/usr/bin/quorvel", 18)), std::nullopt);
}

}  // namespace
}  // namespace qvl::shell
