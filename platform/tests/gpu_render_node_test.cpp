/*
 * Checks that has_gpu_render_node is true only for a folder holding an entry named like
 * renderD128, and false for a folder with only card0 or a folder that does not exist.
 */
#include "gpu_render_node.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace qvl::sys {
namespace {

TEST(GpuRenderNode, OnlyARenderNodeCounts) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "cards");
  dir.write("cards/card0", "");
  std::filesystem::create_directories(dir / "gpu");
  dir.write("gpu/card0", "");
  dir.write("gpu/renderD128", "");

  EXPECT_FALSE(has_gpu_render_node(dir / "cards"));
  EXPECT_TRUE(has_gpu_render_node(dir / "gpu"));
  EXPECT_FALSE(has_gpu_render_node(dir / "missing"));
}

}  // namespace
}  // namespace qvl::sys
