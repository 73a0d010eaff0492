/*
 * Checks install_root_for. An executable in mcp/<version>/ named qvl-mcp-server yields the folder
 * above "mcp". Any other layout yields the executable's own folder. A path without a usable parent
 * fails with an install check error.
 */
#include "server_install_root.h"

#include <gtest/gtest.h>

#include <string>

namespace qvl::server {
namespace {

TEST(ServerInstallRoot, OnlyTheVersionedLayoutPointsAboveTheMcpFolder) {
  struct Case {
    std::string executable;
    std::string install;  // empty: the failure below
    std::string failure;
  };
  for (const auto& c : {
           // The file name and the exact case of "mcp" must both match, as the copy, .exe and MCP
           // cases show.
           Case{"/opt/q/mcp/1.4.3/qvl-mcp-server", "/opt/q", ""},
           Case{"/mcp/1.4.3/qvl-mcp-server", "/", ""},
           // The version folder's name is not looked at here.
           Case{"/opt/q/mcp/anything/qvl-mcp-server", "/opt/q", ""},
           // Another file name, another folder name: the executable's own folder.
           Case{"/opt/q/mcp/1.4.3/qvl-mcp-server-copy", "/opt/q/mcp/1.4.3", ""},
           Case{"/opt/q/mcp/1.4.3/qvl-mcp-server.exe", "/opt/q/mcp/1.4.3", ""},
           Case{"/opt/q/MCP/1.4.3/qvl-mcp-server", "/opt/q/MCP/1.4.3", ""},
           Case{"/opt/q/mcp/qvl-mcp-server", "/opt/q/mcp", ""},
           Case{"/work/build/bin/qvl-mcp-server", "/work/build/bin", ""},
           Case{"qvl-mcp-server", "", "程序目录不可用"},
           Case{"mcp/1.4.3/qvl-mcp-server", "", "安装目录不可用"},
       }) {
    // An empty expected install means the call must fail with the listed message. A bare name has
    // no program folder. A relative versioned path has no install folder above it.
    auto root = install_root_for(c.executable);
    if (c.install.empty()) {
      ASSERT_FALSE(root) << c.executable;
      EXPECT_EQ(root.error(), core::install_check_error(c.failure)) << c.executable;
    } else {
      ASSERT_TRUE(root) << c.executable;
      EXPECT_EQ(root->string(), c.install) << c.executable;
    }
  }
}

}  // namespace
}  // namespace qvl::server
