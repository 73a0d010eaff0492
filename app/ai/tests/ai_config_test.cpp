/*
 * Tests how the AI settings are serialised and checked. ai_config_file_bytes writes the file form
 * and ai_config_from_file_text reads it back strictly. ai_config_from_value fills fields from a
 * JSON array in field order. ai_config_view builds what the settings page shows, including a short
 * hint of the key, and validate_ai_config reports the first setting still missing. The round trip
 * shows the API key never reaches the file.
 */
#include "ai/ai_config.h"

#include <gtest/gtest.h>

#include "base/json_writer.h"

namespace qvl::app {
namespace {

using core::Json;

TEST(AiConfigFile, WritesFiveKeysAndNeverTheKey) {
  AiConfig config;
  config.enabled = true;
  config.provider = "kimi";
  config.base_url = "https://api.moonshot.cn/v1";
  config.api_key = "sk-secret-key-123456";
  config.model = "moonshot-v1-auto";
  config.timeout_ms = 120000;
  // The expected text is indented by two spaces and holds five camelCase keys in field order, with
  // no apiKey among them.
  auto bytes = ai_config_file_bytes(config);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes,
            "{\n  \"enabled\": true,\n  \"provider\": \"kimi\",\n  \"baseUrl\": \"https://api.moonshot.cn/v1\",\n"
            "  \"model\": \"moonshot-v1-auto\",\n  \"timeoutMs\": 120000\n}");

  auto back = ai_config_from_file_text(*bytes);
  ASSERT_TRUE(back) << back.error();
  // The file holds no key, so the config read back has an empty key; clearing ours makes the two
  // comparable, and key_in_file stays false.
  config.api_key.clear();
  EXPECT_EQ(back->config, config);
  EXPECT_FALSE(back->key_in_file);
}

TEST(AiConfigFile, ReadsDefaultsAndRefusesWhatBreaksTheRules) {
  // Blanks around the object are accepted, and an empty object gives every field its default.
  auto empty = ai_config_from_file_text(" {} \n");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->config, default_ai_config());

  // Unknown keys are skipped. A key found in the file is kept exactly, blanks included, and
  // flagged by key_in_file so a caller can tell the file still carries one.
  auto legacy = ai_config_from_file_text(R"({"apiKey":" sk-old ","unknown":[1]})");
  ASSERT_TRUE(legacy);
  EXPECT_TRUE(legacy->key_in_file);
  EXPECT_EQ(legacy->config.api_key, " sk-old ");
  // A key made only of blanks counts as no key: it is stored empty and not flagged.
  auto blank = ai_config_from_file_text(R"({"apiKey":"  "})");
  ASSERT_TRUE(blank);
  EXPECT_FALSE(blank->key_in_file);
  EXPECT_EQ(blank->config.api_key, "");

  // Each text breaks one rule: a negative, fractional, quoted or too-large timeout (2^64 does not
  // fit 64 bits), a null or wrongly typed field, a repeated key, text after the object, a top
  // level that is not an object, and bytes before the opening brace.
  for (const char* refused : {R"({"timeoutMs":-1})", R"({"timeoutMs":1.5})", R"({"timeoutMs":"60000"})",
                              R"({"timeoutMs":18446744073709551616})", R"({"enabled":null})", R"({"model":1})",
                              R"({"provider":"a","provider":"b"})", R"({} x)", R"([true])", "\xEF\xBB\xBF{}"}) {
    EXPECT_FALSE(ai_config_from_file_text(refused)) << refused;
  }
  // A top-level number is refused with an error that names the target type.
  auto top = ai_config_from_file_text("5");
  ASSERT_FALSE(top);
  EXPECT_NE(top.error().find("struct AiConfig"), std::string::npos) << top.error();
}

TEST(AiConfigArgument, TakesAnArrayInFieldOrder) {
  // With true as the second argument, an array fills fields in declaration order, here enabled and
  // then provider; the rest keep their defaults, so model stays gpt-4o-mini.
  auto config = ai_config_from_value(Json::parse(R"([true,"deepseek"])"), true);
  ASSERT_TRUE(config) << config.error();
  EXPECT_TRUE(config->enabled);
  EXPECT_EQ(config->provider, "deepseek");
  EXPECT_EQ(config->model, "gpt-4o-mini");
  // This seven-element array is refused, so extra trailing elements are not silently dropped.
  EXPECT_FALSE(ai_config_from_value(Json::parse(R"([true,"a","b","c","d",1,7])"), true));
}

TEST(AiConfigView, HintsOnlyAtLongKeys) {
  struct Case {
    const char* key;
    bool has;
    Json hint;
  } cases[] = {
      {"", false, nullptr},
      {"  \t", false, nullptr},
      {"1234567", true, nullptr},
      {"12345678", true, nullptr},
      {"sk-abcdefghijkl", true, nullptr},
      {" sk-test-1234567890 ", true, "\u20267890"},
      {"密钥密钥密钥密钥密钥密钥密钥密钥", true, "\u2026密钥密钥"},
  };
  // Any key that is not blank gives hasApiKey true. Only the longer keys here get a hint: the
  // 15-character key gets null, while the 18-character trimmed key shows an ellipsis and its last
  // four characters, 7890. The Chinese key also keeps its last four characters, not four bytes.
  for (const auto& c : cases) {
    AiConfig config;
    config.api_key = c.key;
    auto view = ai_config_view(config);
    EXPECT_EQ(view["hasApiKey"], c.has) << c.key;
    // Wrapping the field in Json lets a missing hint compare equal to nullptr.
    EXPECT_EQ(Json(view["apiKeyHint"]), c.hint) << c.key;
  }
  AiConfig kimi;
  kimi.provider = " MOONSHOT ";
  kimi.base_url = "https://api.moonshot.cn";
  // The view leaves the provider exactly as typed but normalises the base URL, adding /v1 for the
  // moonshot host, and shows the unset fields at their defaults.
  EXPECT_EQ(core::compact_json(ai_config_view(kimi)),
            R"({"enabled":false,"provider":" MOONSHOT ","baseUrl":"https://api.moonshot.cn/v1","model":"gpt-4o-mini",)"
            R"("timeoutMs":60000,"hasApiKey":false,"apiKeyHint":null})");
}

// The steps share one config. Each step supplies the setting the previous error named, and the
// next error names the one after it, in the order enabled, key, base URL, model. A blank URL and a
// model made only of the ideographic space U+3000 both count as missing.
TEST(ValidateAiConfig, NamesTheFirstMissingSetting) {
  AiConfig config;
  std::vector<std::pair<std::function<void(AiConfig&)>, std::string>> steps = {
      {[](AiConfig&) {}, "AI 功能未启用，请先在设置中开启"},
      {[](AiConfig& c) { c.enabled = true; }, "未配置 API Key"},
      {[](AiConfig& c) {
         c.api_key = "k";
         c.base_url = " ";
       },
       "未配置 API Base URL"},
      {[](AiConfig& c) {
         c.base_url = "https://x";
         c.model = "\u3000";
       },
       "未配置模型名称"},
  };
  for (auto& [change, text] : steps) {
    change(config);
    auto valid = validate_ai_config(config);
    ASSERT_FALSE(valid) << text;
    EXPECT_EQ(core::fault_to_string(valid.error()), text);
  }
  // Once all four settings are present, validation passes.
  config.model = "m";
  EXPECT_TRUE(validate_ai_config(config));
}

}  // namespace
}  // namespace qvl::app
