/*
 * Tests the configuration commands against a folder of each test's own. They cover how the folder
 * is resolved from QVL_CONFIG_DIR and XDG_CONFIG_HOME, what load_config answers on a first start,
 * a damaged file or a vanished vault, and how save_config writes the file and binds or unbinds a
 * vault through an AgentState. Each fixture test makes a fresh TempDir, puts config_dir inside it
 * and builds an agent state on that folder, while vault() makes the folders to bind. Order matters
 * where a save binds and locks a vault: a second state cannot load it until the first one unbinds.
 */
#include "program/config_commands.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>

#include "program/app_context.h"
#include "file_facts.h"
#include "temp_dir.h"
#include "vault/access.h"
#include "vault/vault_lock.h"

namespace qvl::app {
namespace {

using qvl::testing::TempDir;

// Points the program's configuration at a folder of the test and restores the
// environment afterwards.
class ConfigEnvironment {
 public:
  // Each variable's previous value is recorded before it is changed, so the destructor can restore
  // exactly what was there, absence included.
  explicit ConfigEnvironment(const std::optional<std::string>& config_dir,
                             const std::optional<std::string>& xdg_config_home = std::nullopt) {
    save("QVL_CONFIG_DIR", config_dir);
    save("XDG_CONFIG_HOME", xdg_config_home);
  }
  ~ConfigEnvironment() {
    // Runs when a test body returns early from a failed ASSERT too, because the environment object
    // is a local of that body.
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  // A nullopt value unsets the variable instead of setting it empty, so "not set" and "set to
  // empty" stay distinct cases.
  void save(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An absolute override is kept byte for byte, with no normalising of a trailing slash or "..".
// Every other form is refused. With no override, the folder is XDG_CONFIG_HOME joined with the
// program's folder name.
TEST(ResolveConfigDir, TakesAnAbsoluteOverrideAsWrittenAndRefusesAnyOther) {
  for (std::string value : {"/srv/quorvel settings/", "/a/../b"}) {
    ConfigEnvironment env(value);
    auto context = app_context_from_environment();
    ASSERT_TRUE(context) << value;
    EXPECT_EQ(context->config_folder.path().native(), value);
  }
  // Each value here is set, so each reaches the absolute-path check and fails it with the same
  // message.
  for (std::string value : {"", "Settings", "\\Settings", "./x", "~/x"}) {
    ConfigEnvironment env(value);
    auto context = app_context_from_environment();
    ASSERT_FALSE(context) << value;
    EXPECT_EQ(core::fault_to_string(context.error()), "QVL_CONFIG_DIR 必须是绝对路径");
  }
  // QVL_CONFIG_DIR is unset here, so the XDG_CONFIG_HOME branch is the one chosen.
  TempDir home;
  ConfigEnvironment env(std::nullopt, home.path().string());
  EXPECT_EQ(app_context_from_environment()->config_folder.path(), home.path() / "com.pellow.quorvel");
}

class ConfigCommands : public ::testing::Test {
 protected:
  TempDir root;
  std::filesystem::path config_dir = root / "config";
  // Members initialise in declaration order, so config_dir is derived from root before the agent
  // state is built on it.
  std::shared_ptr<AgentState> agent = new_agent_state(config_dir);

  std::filesystem::path vault(std::string_view name) {
    auto path = root / name;
    std::filesystem::create_directories(path);
    return path;
  }
  std::string config_bytes() { return TempDir::read_file(config_dir / "config.json"); }
};

// A load on an empty folder creates the folder 0700 but writes no config.json and binds no vault.
TEST_F(ConfigCommands, FirstStartAnswersTheDefaultAndCreatesOnlyTheFolder) {
  auto config = load_config(*agent);
  ASSERT_TRUE(config) << core::fault_to_string(config.error());
  EXPECT_EQ(*config, AppConfig{});
  EXPECT_TRUE(std::filesystem::is_directory(config_dir));
  EXPECT_EQ(qvl::testing::mode_of(config_dir), 0700u);
  EXPECT_FALSE(std::filesystem::exists(config_dir / "config.json"));
  EXPECT_FALSE(agent->bound_vault());
}

// A save writes a 0600 file ending in '}' with no trailing newline and binds the vault. A second
// state's load of the same vault then fails with a fault starting "APP_BUSY: ".
TEST_F(ConfigCommands, SaveWritesThePrivateFileAndLoadBindsTheStoredVault) {
  auto notes = vault("我的笔记");
  AppConfig config{notes.string(), (notes / "a.md").string(), {(notes / "a.md").string()}};
  ASSERT_TRUE(save_config(*agent, config));
  EXPECT_EQ(qvl::testing::mode_of(config_dir / "config.json"), 0600u);
  EXPECT_EQ(config_bytes().back(), '}');
  EXPECT_EQ(agent->bound_vault()->path(), notes);

  auto fresh = new_agent_state(config_dir);
  auto loaded = load_config(*fresh);
  // The first state still holds the vault's session lock.
  ASSERT_FALSE(loaded);
  EXPECT_EQ(core::fault_to_string(loaded.error()).rfind("APP_BUSY: ", 0), 0u) << core::fault_to_string(loaded.error());

  ASSERT_TRUE(save_config(*agent, AppConfig{"", std::nullopt, {}}));  // unbinds, releases the lock
  EXPECT_FALSE(agent->bound_vault());
  // The fresh state can bind the vault only now that the first state has let it go.
  ASSERT_TRUE(save_config(*fresh, config));
  loaded = load_config(*fresh);
  ASSERT_TRUE(loaded) << core::fault_to_string(loaded.error());
  EXPECT_EQ(*loaded, config);
  EXPECT_EQ(fresh->bound_vault()->path(), notes);
}

// The load deletes leftovers of the form ".qvl-write-…tmp" at any depth, including inside
// .quorvel-diagrams, and keeps ordinary notes untouched.
TEST_F(ConfigCommands, TheStartRemovesWhatKilledWritesLeftInTheVault) {
  auto notes = vault("笔记库");
  const std::vector<std::string> leftovers = {".qvl-write-1b9d6bcd-bbfd-4b2d-9b5d-ab8dfbbd4bed.tmp",
                                              "sub/.qvl-write-2c9d6bcd-bbfd-4b2d-9b5d-ab8dfbbd4bed.tmp",
                                              ".quorvel-diagrams/.qvl-write-3d9d6bcd-bbfd-4b2d-9b5d-ab8dfbbd4bed.tmp"};
  for (const auto& name : leftovers) root.write("笔记库/" + name, "half a note");
  root.write("笔记库/sub/a.md", "whole");
  // This name starts like a leftover but lacks the id and ".tmp" ending, so it must survive the
  // cleanup.
  root.write("笔记库/.qvl-write-notes.md", "a person's own name");
  ASSERT_TRUE(save_config(*agent, AppConfig{notes.string(), std::nullopt, {}}));
  ASSERT_TRUE(load_config(*agent));
  for (const auto& name : leftovers) EXPECT_FALSE(std::filesystem::exists(notes / name)) << name;
  EXPECT_EQ(TempDir::read_file(notes / "sub/a.md"), "whole");
  EXPECT_TRUE(std::filesystem::exists(notes / ".qvl-write-notes.md"));
}

// A stored vault path that no longer exists still loads successfully. The path is answered as
// stored, and nothing is bound.
TEST_F(ConfigCommands, StoredVaultThatIsGoneIsAnsweredAndBindsNothing) {
  std::filesystem::create_directories(config_dir);
  std::string missing = (root / "gone").string();
  std::ofstream(config_dir / "config.json") << R"({"vault_path": ")" << missing << R"(", "recent_files": []})";
  auto loaded = load_config(*agent);
  ASSERT_TRUE(loaded) << core::fault_to_string(loaded.error());
  EXPECT_EQ(loaded->vault_path, missing);
  EXPECT_FALSE(agent->bound_vault());
}

// Each damaged content makes the load fail with its own message prefix, and the file is left byte
// for byte as it was.
TEST_F(ConfigCommands, DamagedFileIsReportedAndLeftAlone) {
  std::filesystem::create_directories(config_dir);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"recent_files": null})", "解析配置失败: invalid type: null, expected a sequence"},
      {"", "解析配置失败: "},
      {"\xEF\xBB\xBF{}", "解析配置失败: "},
      {"{\"vault_path\": \"\xff\"}", "读取配置失败: 内容不是有效的 UTF-8 文本"},
  };
  for (const auto& [bytes, error] : cases) {
    root.write("config/config.json", bytes);
    auto loaded = load_config(*agent);
    ASSERT_FALSE(loaded) << bytes;
    const std::string text = core::fault_to_string(loaded.error());
    // rfind(error, 0) == 0 tests for a prefix, so any parser detail after the expected text may
    // vary.
    EXPECT_EQ(text.rfind(error, 0), 0u) << text;
    EXPECT_EQ(config_bytes(), bytes);
  }
}

// A save whose vault cannot be bound fails before writing, so the file and the earlier binding
// both stay.
TEST_F(ConfigCommands, FailedBindingWritesNothing) {
  auto notes = vault("notes");
  ASSERT_TRUE(save_config(*agent, AppConfig{notes.string(), std::nullopt, {}}));
  const std::string before = config_bytes();
  auto saved = save_config(*agent, AppConfig{(root / "missing").string(), std::nullopt, {"x"}});
  ASSERT_FALSE(saved);
  EXPECT_EQ(core::fault_to_string(saved.error()), "IO_ERROR: No such file or directory (os error 2)");
  EXPECT_EQ(config_bytes(), before);
  EXPECT_EQ(agent->bound_vault()->path(), notes);

  // Null leaves the binding alone.
  ASSERT_TRUE(save_config(*agent, AppConfig{std::nullopt, std::nullopt, {}}));
  EXPECT_EQ(agent->bound_vault()->path(), notes);
}

// A failed write must leave the old file intact and no temporary file beside it; names_in checks
// that config.json is the only entry.
TEST_F(ConfigCommands, FailedWriteLeavesTheOldFileWhole) {
  ASSERT_TRUE(save_config(*agent, AppConfig{}));
  const std::string before = config_bytes();
  // The file-size limit makes every write past it fail (EFBIG), as a full disk would,
  // and it binds root too.
  AppConfig big{std::nullopt, std::nullopt, std::vector<std::string>(50, std::string(100, 'x'))};
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // SIGXFSZ is ignored so that exceeding the limit returns EFBIG to the write instead of killing
  // the test process.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // The new content is about 50 × 100 bytes, far past the old size plus 10 bytes of slack, so the
  // write fails partway through.
  small.rlim_cur = before.size() + 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto saved = save_config(*agent, big);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(saved);
  EXPECT_EQ(core::fault_to_string(saved.error()), "写入配置失败: File too large (os error 27)");
  EXPECT_EQ(config_bytes(), before);
  EXPECT_EQ(qvl::testing::names_in(config_dir), (std::vector<std::string>{"config.json"}));
}

}  // namespace
}  // namespace qvl::app
