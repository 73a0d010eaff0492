/*
 * Tests the access commands on a real AgentState over a temporary config folder. They cover
 * loading the grant view, saving a grant only for the bound vault, and listing history through the
 * engine's permission check. Each test starts with no bound vault and no saved grant. enabled_for
 * builds an enabled, writable grant naming the given folder.
 */
#include "agent/access_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "file_facts.h"
#include "self_executable.h"
#include "temp_dir.h"

namespace qvl::app {
namespace {

using qvl::testing::TempDir;

class AccessCommands : public ::testing::Test {
 protected:
  TempDir root;
  std::filesystem::path config_dir = root / "config";
  // make uses root, declared above, so this initialiser may call it; members initialise in
  // declaration order.
  std::filesystem::path vault = make("vault");
  std::shared_ptr<AgentState> state = new_agent_state(config_dir);

  std::filesystem::path make(std::string_view name) {
    std::filesystem::create_directories(root / name);
    return root / name;
  }
  core::Access enabled_for(const std::filesystem::path& folder) {
    auto access = core::default_access();
    access.enabled = true;
    access.write = true;
    access.vault_path = folder.string();
    return access;
  }
};

TEST_F(AccessCommands, LoadShowsTheGrantWithoutItsTokenAndWhereTheLauncherIs) {
  // The first pass checks the view with nothing stored, the second after binding and saving an
  // enabled grant; every other check runs both times.
  for (bool stored : {false, true}) {
    if (stored) {
      ASSERT_TRUE(bind_agent_vault(*state, vault.string()));
      ASSERT_TRUE(agent_save_access(*state, enabled_for(vault)));
    }
    auto view = agent_load_access(*state);
    ASSERT_TRUE(view) << core::fault_to_string(view.error());
    EXPECT_FALSE(view->contains("token"));
    // Before anything is saved the view reports access off; after the save it reports the saved
    // grant as enabled.
    EXPECT_EQ((*view)["enabled"], stored);
    EXPECT_EQ((*view)["configDirectory"], config_dir.string());
    auto launcher = *sys::self_executable_folder() / "qvl-mcp";
    EXPECT_EQ((*view)["mcpPath"], launcher.string());
    // available follows whether the launcher file exists next to the running program, so this
    // holds on machines with or without it.
    EXPECT_EQ((*view)["available"], std::filesystem::exists(launcher));
    std::vector<std::string> keys;
    for (const auto& [key, value] : view->items()) keys.push_back(key);
    // The expected order is not alphabetical: the view keeps its members in the order they were
    // set, grant fields first, then the three added facts.
    EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "vaultPath", "write", "manage", "export",
                                              "imageDirectories", "externalDirectories", "exportDirectory",
                                              "generation", "configDirectory", "mcpPath", "available"}));
  }
}

TEST_F(AccessCommands, SaveGrantsOnlyTheShownVault) {
  auto other = make("other");
  std::filesystem::create_directory_symlink(vault, root / "link");
  // Nothing bound yet: no vault can be granted.
  EXPECT_EQ(core::fault_to_string(agent_save_access(*state, enabled_for(vault)).error()), "只能授权 App 当前笔记库");
  ASSERT_TRUE(bind_agent_vault(*state, vault.string()));
  EXPECT_EQ(core::fault_to_string(agent_save_access(*state, enabled_for(other)).error()), "只能授权 App 当前笔记库");
  EXPECT_EQ(core::fault_to_string(agent_save_access(*state, enabled_for(root / "missing")).error()),
            "No such file or directory (os error 2)");
  // None of the refused saves created the grant file.
  EXPECT_FALSE(std::filesystem::exists(config_dir / "agent-access.json"));

  // Another spelling of the shown vault is that vault, stored canonical.
  ASSERT_TRUE(agent_save_access(*state, enabled_for(root / "link")));
  auto first = core::load_access(config_dir);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->vault_path, vault.string());
  ::chmod((config_dir / "agent-access.json").c_str(), 0644);
  ASSERT_TRUE(agent_save_access(*state, enabled_for(vault.string() + "/")));
  auto second = core::load_access(config_dir);
  // Each save draws a new generation and token, even when it names the same vault again.
  EXPECT_NE(second->generation, first->generation);
  EXPECT_NE(second->token, first->token);
  EXPECT_EQ(qvl::testing::mode_of(config_dir / "agent-access.json"), 0600u);

  // A grant that is off is saved whatever it names.
  auto off = enabled_for(root / "missing");
  off.enabled = false;
  ASSERT_TRUE(agent_save_access(*state, off));
  EXPECT_FALSE(core::load_access(config_dir)->enabled);
}

TEST_F(AccessCommands, HistoryGoesThroughTheEnginesChecks) {
  auto refused = agent_history(*state);
  ASSERT_FALSE(refused);
  // rfind from position 0 checks that the fault text starts with the code prefix, whatever message
  // follows.
  EXPECT_EQ(core::fault_to_string(refused.error()).rfind("PERMISSION_DENIED: ", 0), 0u) << core::fault_to_string(refused.error());
  // After binding and granting, the same call passes the checks and returns a non-null listing.
  ASSERT_TRUE(bind_agent_vault(*state, vault.string()));
  ASSERT_TRUE(agent_save_access(*state, enabled_for(vault)));
  auto listed = agent_history(*state);
  ASSERT_TRUE(listed) << core::fault_to_string(listed.error());
  EXPECT_FALSE(listed->is_null());
}

}  // namespace
}  // namespace qvl::app
