// Runs under run-with-keyring: a private session bus with an unlocked keyring of its own.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "page_command_call.h"
#include "program/register_commands.h"
#include "temp_dir.h"

namespace qvl::app {
namespace {

using core::Json;

// The key as another program of the session finds it.
std::optional<std::string> secret_tool_lookup(const std::filesystem::path& config_dir) {
  std::string command = "secret-tool lookup kind ai-api-key config-dir '" + config_dir.native() + "' 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return std::nullopt;
  std::string text;
  char buffer[256];
  while (std::size_t got = fread(buffer, 1, sizeof buffer, out)) text.append(buffer, got);
  return pclose(out) == 0 ? std::optional(text) : std::nullopt;
}

class AiSettings : public ::testing::Test {
 protected:
  void SetUp() override { use(dir_.path() / "config"); }

  // The program on the configuration folder `config_dir`, as a start-up there makes it.
  void use(const std::filesystem::path& config_dir) {
    config_ = config_dir;
    auto desktop = register_desktop_commands(app_context_on(config_));
    ASSERT_TRUE(desktop) << desktop.error();
    registry_ = *desktop;
  }
  CommandReply call(std::string name, Json payload = Json::object()) {
    return call_page_command(*registry_, std::move(name), std::move(payload));
  }
  Json loaded() {
    auto reply = call("load_ai_config");
    EXPECT_TRUE(reply.ok) << reply.json;
    return Json::parse(reply.json);
  }
  std::string file() const { return testing::TempDir::read_file(config_ / "ai-config.json"); }

  testing::TempDir dir_;
  std::filesystem::path config_;
  std::shared_ptr<CommandRegistry> registry_;
};

const Json kSaved = {{"enabled", true},   {"provider", "openai"},      {"baseUrl", "https://api.openai.com/"},
                     {"apiKey", " sk-test-1234567890 "}, {"model", "gpt-4o"}, {"timeoutMs", 4999}};

TEST_F(AiSettings, KeepsTheKeyInTheSecretServiceOnly) {
  auto first_save = call("save_ai_config", {{"config", kSaved}});
  EXPECT_EQ(first_save, success_reply("null")) << first_save.json;
  EXPECT_EQ(secret_tool_lookup(config_), "sk-test-1234567890");
  EXPECT_EQ(file(),
            "{\n  \"enabled\": true,\n  \"provider\": \"openai\",\n  \"baseUrl\": \"https://api.openai.com/v1\",\n"
            "  \"model\": \"gpt-4o\",\n  \"timeoutMs\": 5000\n}");
  struct stat facts {};
  ASSERT_EQ(stat((config_ / "ai-config.json").c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
  EXPECT_EQ(loaded().dump(),
            R"({"apiKeyHint":"…7890","baseUrl":"https://api.openai.com/v1","enabled":true,"hasApiKey":true,)"
            R"("model":"gpt-4o","provider":"openai","timeoutMs":5000})");

  // A blank key keeps the stored one; a new one replaces it.
  Json keep = kSaved;
  keep["apiKey"] = "  ";
  keep["timeoutMs"] = 5001;
  EXPECT_TRUE(call("save_ai_config", {{"config", keep}}).ok);
  EXPECT_EQ(secret_tool_lookup(config_), "sk-test-1234567890");
  EXPECT_EQ(loaded()["timeoutMs"], 5001);

  EXPECT_EQ(call("clear_ai_api_key"), success_reply("null"));
  EXPECT_EQ(secret_tool_lookup(config_), std::nullopt);
  Json after = loaded();
  EXPECT_EQ(after["hasApiKey"], false);
  EXPECT_EQ(after["apiKeyHint"], nullptr);
  EXPECT_EQ(after["enabled"], true);
}

TEST_F(AiSettings, RefusesAKeyWithALineBreak) {
  Json broken = kSaved;
  broken["apiKey"] = "sk-1\r\nX-Other: 1";
  auto reply = call("save_ai_config", {{"config", broken}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(secret_tool_lookup(config_), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(config_ / "ai-config.json"));
}

TEST_F(AiSettings, MovesALegacyKeyOutOfTheFile) {
  dir_.write("config/ai-config.json", R"({"enabled":true,"provider":"kimi","apiKey":"sk-legacy","model":" KIMI-K2.5 "})");
  Json view = loaded();
  EXPECT_EQ(view["hasApiKey"], true);
  EXPECT_EQ(view["model"], "moonshot-v1-auto");
  EXPECT_EQ(secret_tool_lookup(config_), "sk-legacy");
  EXPECT_EQ(file().find("apiKey"), std::string::npos) << file();
  EXPECT_NE(file().find("\"model\": \"moonshot-v1-auto\""), std::string::npos) << file();

  // A model only trimmed is written back trimmed, with the stored key left alone.
  dir_.write("config/ai-config.json", R"({"provider":"openai","model":" KIMI-K2.5 "})");
  EXPECT_EQ(loaded()["model"], "KIMI-K2.5");
  EXPECT_NE(file().find("\"model\": \"KIMI-K2.5\""), std::string::npos) << file();
  EXPECT_EQ(secret_tool_lookup(config_), "sk-legacy");
}

TEST_F(AiSettings, KeepsOneEntryForEachConfigurationFolder) {
  EXPECT_TRUE(call("save_ai_config", {{"config", kSaved}}).ok);
  const auto first = config_;
  use(dir_.path() / "second");
  Json other = kSaved;
  other["apiKey"] = "sk-second";
  EXPECT_TRUE(call("save_ai_config", {{"config", other}}).ok);
  EXPECT_EQ(secret_tool_lookup(first), "sk-test-1234567890");
  EXPECT_EQ(secret_tool_lookup(config_), "sk-second");
  EXPECT_TRUE(call("clear_ai_api_key").ok);
  EXPECT_EQ(secret_tool_lookup(first), "sk-test-1234567890");
}

TEST_F(AiSettings, AnswersDefaultsWithoutAFile) {
  EXPECT_EQ(loaded().dump(),
            R"({"apiKeyHint":null,"baseUrl":"https://api.openai.com/v1","enabled":false,"hasApiKey":false,)"
            R"("model":"gpt-4o-mini","provider":"openai","timeoutMs":60000})");
  EXPECT_FALSE(std::filesystem::exists(config_ / "ai-config.json"));
  EXPECT_TRUE(call("clear_ai_api_key").ok);
  EXPECT_EQ(file(),
            "{\n  \"enabled\": false,\n  \"provider\": \"openai\",\n  \"baseUrl\": \"https://api.openai.com/v1\",\n"
            "  \"model\": \"gpt-4o-mini\",\n  \"timeoutMs\": 60000\n}");
}

TEST_F(AiSettings, SetsAnUnreadableFileAsideOnlyToSave) {
  const std::string broken = R"({"timeoutMs": -5})";
  dir_.write("config/ai-config.json", broken);
  for (const char* command : {"load_ai_config", "clear_ai_api_key"}) {
    auto reply = call(command);
    EXPECT_FALSE(reply.ok) << command;
    EXPECT_TRUE(Json::parse(reply.json).get<std::string>().starts_with("解析 AI 配置失败: ")) << reply.json;
  }
  EXPECT_EQ(file(), broken);

  EXPECT_TRUE(call("save_ai_config", {{"config", kSaved}}).ok);
  EXPECT_EQ(testing::TempDir::read_file(config_ / "ai-config.json.bak"), broken);
  EXPECT_EQ(loaded()["hasApiKey"], true);

  // An earlier backup is never replaced: the save is refused instead.
  dir_.write("config/ai-config.json", "{");
  auto refused = call("save_ai_config", {{"config", kSaved}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(file(), "{");
  EXPECT_EQ(testing::TempDir::read_file(config_ / "ai-config.json.bak"), broken);
}

TEST(NoSecretService, SavingFailsAndWritesNothingInClear) {
  testing::TempDir dir;
  auto desktop = register_desktop_commands(app_context_on(dir.path() / "config"));
  ASSERT_TRUE(desktop) << desktop.error();
  auto saved = call_page_command(**desktop, "save_ai_config", {{"config", kSaved}});
  ASSERT_FALSE(saved.ok);
  const std::string text = Json::parse(saved.json);
  EXPECT_TRUE(text.starts_with("写入 AI 配置失败: ")) << text;
  EXPECT_NE(text.find("org.freedesktop.secrets"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config" / "ai-config.json"));

  // With a file whose key an older release left in it, the key stays only where it was.
  dir.write("config/ai-config.json", R"({"apiKey":"sk-legacy"})");
  auto loaded = call_page_command(**desktop, "load_ai_config", {});
  EXPECT_TRUE(loaded.ok) << loaded.json;
  EXPECT_EQ(dir.read("config/ai-config.json"), R"({"apiKey":"sk-legacy"})");
  // A save that leaves the key field empty keeps that key too: it is not dropped with the
  // file's old form.
  Json without_key = kSaved;
  without_key["apiKey"] = "";
  EXPECT_FALSE(call_page_command(**desktop, "save_ai_config", {{"config", without_key}}).ok);
  EXPECT_EQ(dir.read("config/ai-config.json"), R"({"apiKey":"sk-legacy"})");
}

// A key stored while a keyring was there may still be stored in it: clearing without one
// cannot tell, so it fails rather than answer that the key is gone.
TEST(NoSecretService, ClearingTheKeyFailsAndSaysWhy) {
  testing::TempDir dir;
  auto desktop = register_desktop_commands(app_context_on(dir.path() / "config"));
  ASSERT_TRUE(desktop) << desktop.error();
  auto cleared = call_page_command(**desktop, "clear_ai_api_key", {});
  ASSERT_FALSE(cleared.ok);
  const std::string text = Json::parse(cleared.json);
  EXPECT_TRUE(text.starts_with("写入 AI 配置失败: ")) << text;
  EXPECT_NE(text.find("没有可用的密钥环"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config" / "ai-config.json"));
}

// Runs both where no keyring exists and where one can be started but never comes up: each
// call is told at once that a keyring is needed, and what needs no secret is still kept.
TEST(NoSecretService, SettingsWithoutAKeyAreKeptAndAKeyIsRefusedWithTheReason) {
  testing::TempDir dir;
  auto desktop = register_desktop_commands(app_context_on(dir.path() / "config"));
  ASSERT_TRUE(desktop) << desktop.error();
  Json without_key = kSaved;
  without_key["apiKey"] = "";
  auto saved = call_page_command(**desktop, "save_ai_config", {{"config", without_key}});
  ASSERT_TRUE(saved.ok) << saved.json;
  auto loaded = call_page_command(**desktop, "load_ai_config", {});
  ASSERT_TRUE(loaded.ok) << loaded.json;
  EXPECT_EQ(Json::parse(loaded.json).at("model"), "gpt-4o");
  EXPECT_EQ(Json::parse(loaded.json).at("hasApiKey"), false);

  auto with_key = call_page_command(**desktop, "save_ai_config", {{"config", kSaved}});
  ASSERT_FALSE(with_key.ok);
  const std::string text = Json::parse(with_key.json);
  EXPECT_NE(text.find("没有可用的密钥环"), std::string::npos) << text;
  EXPECT_EQ(dir.read("config/ai-config.json").find("sk-test"), std::string::npos);
}

}  // namespace
}  // namespace qvl::app
