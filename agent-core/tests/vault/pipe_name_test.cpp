/*
 * Checks that the agent pipe name is "qvl-agent-" followed by the SHA-256 hex of the configuration
 * path text exactly as passed, and that the socket path's file name is that name plus ".sock".
 */
#include "vault/pipe_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/sha256.h"

namespace qvl::core {
namespace {

TEST(AgentPipeName, HashesTheConfigurationTextExactlyAsGiven) {
  EXPECT_EQ(agent_pipe_name("/home/u/.config/com.pellow.quorvel"),
            "qvl-agent-" + sha256_hex("/home/u/.config/com.pellow.quorvel"));

  std::set<std::string> names;
  for (const char* spelling : {"/home/u/cfg", "/home/u/cfg/", "/home/u/Cfg", "/home/u//cfg",
                               "/home/u/./cfg", "/home/v/cfg"}) {
    names.insert(agent_pipe_name(spelling));
  }
  // All six spellings give six different names: a trailing "/", a change of case, "//" and "/./"
  // each alter the hashed text.
  EXPECT_EQ(names.size(), 6u);
}

TEST(AgentPipePath, IsThePipeNamedSocketInThisUsersFolder) {
  auto socket = agent_pipe_path("/home/u/cfg");
  ASSERT_TRUE(socket) << fault_to_string(socket.error());
  EXPECT_EQ(socket->filename(), agent_pipe_name("/home/u/cfg") + ".sock");
  EXPECT_NE(agent_pipe_path("/home/u/cfg/").value(), *socket);
}

}  // namespace
}  // namespace qvl::core
