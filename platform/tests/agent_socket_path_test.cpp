/*
 * Checks the choice of the agent socket folder in a temporary folder, and how socket paths are
 * built and limited to the socket address size.
 */
#include "agent_socket_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace qvl::sys {
namespace {

class AgentSocketFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The runtime folder starts private (0700), the state each test changes from.
    std::filesystem::create_directory(runtime_);
    ::chmod(runtime_.c_str(), 0700);
  }
  testing::TempDir dir_;
  std::filesystem::path runtime_ = dir_ / "run-user";
  std::filesystem::path fallback_ = dir_ / "qvl-uid";
};

TEST_F(AgentSocketFolder, UsesAPrivateRuntimeFolder) {
  EXPECT_EQ(agent_socket_folder(runtime_, fallback_).value(), runtime_);
  EXPECT_FALSE(std::filesystem::exists(fallback_));
}

TEST_F(AgentSocketFolder, FallsBackToACheckedFolderOfItsOwn) {
  ::chmod(runtime_.c_str(), 0755);
  EXPECT_EQ(agent_socket_folder(runtime_, fallback_).value(), fallback_);
  struct stat st {};
  ASSERT_EQ(::lstat(fallback_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  EXPECT_EQ(agent_socket_folder(dir_ / "absent", fallback_).value(), fallback_);
}

TEST_F(AgentSocketFolder, RefusesAFallbackSomeoneElseMadeALink) {
  // The fallback name is a link to a real private folder, and it must still be refused.
  std::filesystem::create_directory_symlink(runtime_, fallback_);
  auto folder = agent_socket_folder(dir_ / "absent", fallback_);
  ASSERT_FALSE(folder);
  EXPECT_NE(describe(folder.error()).find("it is a link"), std::string::npos);
}

TEST(AgentSocketPath, NamesTheSocketFileAndChecksItFitsAnAddress) {
  // A 74-character name, so a full path is folder + '/' + 74 + ".sock".
  std::string name = "qvl-agent-" + std::string(64, 'a');
  EXPECT_EQ(agent_socket_path("/run/user/1000", name).value(), "/run/user/1000/" + name + ".sock");
  EXPECT_EQ(agent_socket_path("/tmp/qvl-4294967294", name).value(), "/tmp/qvl-4294967294/" + name + ".sock");

  // 41 + 1 + 74 + 5 = 121 bytes exceeds Linux's 108-byte sun_path, while the paths above are 94
  // and 99 bytes.
  auto too_long = agent_socket_path("/" + std::string(40, 'x'), name);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().code, ENAMETOOLONG);

  for (const char* bad : {"", "a/b"}) EXPECT_FALSE(agent_socket_path("/run/user/1000", bad)) << bad;
}

TEST(AgentSocketPath, ResolvesInThisUsersFolder) {
  // The one-argument form picks this user's real folder, so only the file name and the folder's
  // existence are checked.
  auto socket = agent_socket_path("qvl-agent-test");
  ASSERT_TRUE(socket) << describe(socket.error());
  EXPECT_EQ(socket->filename(), "qvl-agent-test.sock");
  EXPECT_TRUE(std::filesystem::is_directory(socket->parent_path()));
}

}  // namespace
}  // namespace qvl::sys
