/*
 * Checks that queue drops repeats across calls while keeping first-seen order, that take empties
 * the queue, and that a taken path can be queued again.
 */
#include "shell-core/opened_files_state.h"

#include <gtest/gtest.h>

namespace qvl::shell {
namespace {

TEST(OpenedFilesState, QueuesEachTextOnceInOrderAndDrainsOnce) {
  OpenedFilesState state;
  state.queue({"/a.md", "/b.md", "/a.md"});
  state.queue({});
  state.queue({"/b.md", "/c.md"});
  EXPECT_EQ(state.take(), (std::vector<std::string>{"/a.md", "/b.md", "/c.md"}));
  EXPECT_TRUE(state.take().empty());
  state.queue({"/a.md"});
  EXPECT_EQ(state.take(), (std::vector<std::string>{"/a.md"})) << "a taken file may come again";
}

}  // namespace
}  // namespace qvl::shell
