/*
 * Tests the vaultPath guard installed by register_desktop_commands. Commands naming any vault
 * other than the bound one must get the same refusal and leave the filesystem untouched. The bound
 * vault in another spelling must pass, as must resolve_vault_path and agent_bind_vault naming any
 * folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/agent_state.h"
#include "commands/command_dispatcher.h"
#include "program/register_commands.h"
#include "temp_dir.h"

namespace qvl::app {
namespace {

using core::Json;
namespace fs = std::filesystem;

class BoundVaultArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry is built on the same configuration folder the agent state uses below, so both
    // share one configuration.
    auto desktop = register_desktop_commands(app_context_on(dir_ / "config"));
    ASSERT_TRUE(desktop) << desktop.error();
    registry_ = *desktop;
    fs::create_directories(vault_);
    fs::create_directories(other_);
    dir_.write("vault/a.md", "甲");
    dir_.write("other/b.md", "乙");
    // The agent state is set after registration but before any call; without it
    // named_vault_is_bound would let every vault through.
    app_->agent = new_agent_state(dir_ / "config");
  }

  // Runs one named command with the shared app handle and returns the reply captured by the
  // callback.
  CommandReply call(std::string name, Json payload) {
    CommandReply got;
    run_command(*registry_->find(name),
                CommandRequest{name, std::move(payload), app_, [&](CommandReply reply) { got = std::move(reply); }});
    return got;
  }
  // The exact reply every refused vault gets, naming the vault as the caller spelled it.
  static std::string refusal(const std::string& vault) {
    return failure_reply("只能操作当前打开的笔记库: " + vault).json;
  }

  testing::TempDir dir_;
  fs::path vault_ = dir_ / "vault";
  fs::path other_ = dir_ / "other";
  std::shared_ptr<CommandRegistry> registry_;
  std::shared_ptr<AppHandle> app_ = std::make_shared<AppHandle>();
};

TEST_F(BoundVaultArguments, ACommandActsOnTheBoundVaultAloneHoweverTheCallerNamesAnother) {
  // Nothing bound yet: no vault is the program's.
  EXPECT_EQ(call("list_vault_files", {{"vaultPath", vault_.native()}}).json, refusal(vault_.native()));
  // Binds the vault directly on the agent state rather than through a command, so what follows
  // exercises only the guard.
  ASSERT_TRUE(bind_agent_vault(*app_->agent, vault_.native()));

  fs::path planted = other_ / "planted.md";
  // Each row names a foreign vault: the filesystem root, a sibling folder for writes, creates,
  // reads, deletes and searches, and a folder that does not exist; each must get the same refusal.
  for (auto [name, payload, vault] : std::vector<std::tuple<std::string, Json, std::string>>{
           {"write_file", {{"path", planted.native()}, {"content", "x"}, {"vaultPath", "/"}}, "/"},
           {"write_file", {{"path", planted.native()}, {"content", "x"}, {"vaultPath", other_.native()}}, other_.native()},
           {"create_note", {{"vaultPath", other_.native()}, {"relativePath", "planted.md"}}, other_.native()},
           {"list_vault_files", {{"vaultPath", other_.native()}}, other_.native()},
           {"read_file_snapshot", {{"path", (other_ / "b.md").native()}, {"vaultPath", other_.native()}}, other_.native()},
           {"delete_note", {{"vaultPath", other_.native()}, {"filePath", (other_ / "b.md").native()}}, other_.native()},
           {"search_vault", {{"vaultPath", other_.native()}, {"query", "乙"}}, other_.native()},
           {"list_vault_files", {{"vaultPath", (dir_ / "missing").native()}}, (dir_ / "missing").native()},
       }) {
    EXPECT_EQ(call(name, payload).json, refusal(vault)) << name << " " << vault;
  }
  // Refusal came before any body ran: nothing was planted and the sibling's note still exists.
  EXPECT_FALSE(fs::exists(planted));
  EXPECT_TRUE(fs::exists(other_ / "b.md"));

  // The bound vault in another spelling, and the two commands that name a vault to bind it.
  EXPECT_TRUE(call("list_vault_files", {{"vaultPath", vault_.native() + "/./"}}).ok);
  // Writing inside the bound vault passes the same guard.
  EXPECT_TRUE(call("write_file", {{"path", (vault_ / "a.md").native()}, {"content", "丙"}, {"vaultPath", vault_.native()}}).ok);
  // These two commands are exempt from the guard and may name the other folder.
  EXPECT_TRUE(call("resolve_vault_path", {{"vaultPath", other_.native()}}).ok);
  EXPECT_TRUE(call("agent_bind_vault", {{"vaultPath", other_.native()}}).ok);
  // agent_bind_vault just moved the binding to other, so the first vault is now refused.
  EXPECT_EQ(call("list_vault_files", {{"vaultPath", vault_.native()}}).json, refusal(vault_.native()));
}

}  // namespace
}  // namespace qvl::app
