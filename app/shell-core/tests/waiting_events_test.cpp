#include "shell-core/waiting_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvl::shell {
namespace {

using Payloads = std::vector<std::string>;

TEST(WaitingEvents, GivesEachNameItsOwnEventsInOrderOnce) {
  WaitingEvents waiting;
  waiting.keep("agent-request", "1");
  waiting.keep("open-file", "a");
  waiting.keep("agent-request", "2");
  EXPECT_EQ(waiting.take("agent-request"), (Payloads{"1", "2"}));
  EXPECT_EQ(waiting.take("agent-request"), Payloads{});
  EXPECT_EQ(waiting.take("nobody"), Payloads{});
  EXPECT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting.bytes(), 1u);
  EXPECT_EQ(waiting.take("open-file"), Payloads{"a"});
  EXPECT_EQ(waiting.bytes(), 0u);
}

// A name nobody listens to never makes the page's store grow past its bound; what goes
// is the oldest, so the events of a page that is still loading are the ones kept.
TEST(WaitingEvents, GivesUpTheOldestBeyondItsBound) {
  WaitingEvents waiting;
  waiting.keep("early", "e");
  for (std::size_t i = 0; i < WaitingEvents::kMaxEvents + 1000; ++i) waiting.keep("never-listened", std::to_string(i));
  waiting.keep("late", "l");
  EXPECT_EQ(waiting.size(), WaitingEvents::kMaxEvents);
  EXPECT_EQ(waiting.take("early"), Payloads{});
  EXPECT_EQ(waiting.take("late"), Payloads{"l"});
  Payloads flood = waiting.take("never-listened");
  ASSERT_EQ(flood.size(), WaitingEvents::kMaxEvents - 1);
  EXPECT_EQ(flood.front(), std::to_string(1001));
  EXPECT_EQ(flood.back(), std::to_string(WaitingEvents::kMaxEvents + 999));

  const std::string half(WaitingEvents::kMaxBytes / 2 + 1, 'x');
  waiting.keep("a", half);
  waiting.keep("b", half);
  EXPECT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting.bytes(), half.size());
  EXPECT_EQ(waiting.take("b"), Payloads{half});
  // One event larger than the whole bound is still kept, alone.
  waiting.keep("c", "small");
  waiting.keep("big", std::string(WaitingEvents::kMaxBytes + 1, 'y'));
  EXPECT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting.take("big").size(), 1u);
}

}  // namespace
}  // namespace qvl::shell
