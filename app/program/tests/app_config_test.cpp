/*
 * Tests AppConfig's file format. Writing must produce exact two-space JSON that reads back to an
 * equal record, and invalid UTF-8 must be refused. Reading must accept objects, extra keys,
 * surrounding blanks and positional arrays, while refusing wrong types, wrong lengths and damaged
 * JSON.
 */
#include "program/app_config.h"

#include <gtest/gtest.h>

namespace qvl::app {
namespace {

TEST(AppConfigFile, BytesAreTwoSpacePrettyJsonWithoutFinalNewline) {
  struct Case {
    AppConfig config;
    std::string bytes;
  };
  // The cases cover non-ASCII text, an escaped quote and backslash, the all-default record, and an
  // empty but present vault path, which must stay distinct from null.
  const std::vector<Case> cases = {
      {AppConfig{"/home/u/文档/笔记", std::nullopt, {"/home/u/文档/笔记/日记.md", "/tmp/a\"b\\c.md"}},
       "{\n"
       "  \"vault_path\": \"/home/u/文档/笔记\",\n"
       "  \"last_opened_file\": null,\n"
       "  \"recent_files\": [\n"
       "    \"/home/u/文档/笔记/日记.md\",\n"
       "    \"/tmp/a\\\"b\\\\c.md\"\n"
       "  ]\n"
       "}"},
      {AppConfig{},
       "{\n"
       "  \"vault_path\": null,\n"
       "  \"last_opened_file\": null,\n"
       "  \"recent_files\": []\n"
       "}"},
      {AppConfig{"", "a.md", {}},
       "{\n"
       "  \"vault_path\": \"\",\n"
       "  \"last_opened_file\": \"a.md\",\n"
       "  \"recent_files\": []\n"
       "}"},
  };
  for (const auto& c : cases) {
    auto bytes = app_config_file_bytes(c.config);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, c.bytes);
    // Reading the bytes back checks the round trip, so writer and reader must agree on null, empty
    // strings and empty lists.
    auto back = app_config_from_text(*bytes);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c.config);
  }
  // A lone 0xFF byte is never valid UTF-8, so this vault path is refused before any JSON is
  // printed.
  auto refused = app_config_file_bytes(AppConfig{std::string("/v\xff"), std::nullopt, {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "文本不是有效的 UTF-8");
}

TEST(AppConfigFile, ReaderAcceptsLenientFormsAndRefusesDamagedOnes) {
  // The unknown key theme is ignored, and an array of two elements leaves recent_files empty.
  const std::vector<std::pair<std::string, AppConfig>> accepted = {
      {"{}", AppConfig{}},
      {" \t\r\n{\"vault_path\": null, \"theme\": \"dark\"}\n", AppConfig{}},
      {R"(["/v", null])", AppConfig{"/v", std::nullopt, {}}},
      {R"(["/v", "/v/a.md", ["/v/a.md"]])", AppConfig{"/v", "/v/a.md", {"/v/a.md"}}},
  };
  for (const auto& [text, config] : accepted) {
    auto read = app_config_from_text(text);
    ASSERT_TRUE(read) << text << ": " << read.error();
    EXPECT_EQ(*read, config) << text;
  }
  // The exact reason matters where the record reader writes it; the JSON reader's own
  // texts only need to say where.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"recent_files": null})", "invalid type: null, expected a sequence"},
      {R"({"recent_files": ["a", 1]})", "invalid type: integer `1`, expected a string"},
      {R"({"vault_path": false})", "invalid type: boolean `false`, expected a string"},
      {R"(["/v"])", "invalid length 1, expected struct AppConfig with 2 or 3 elements"},
      {R"(["/v", null, [], null])", "invalid length 4, expected struct AppConfig with 2 or 3 elements"},
      {R"("/v")", "invalid type: string \"/v\", expected struct AppConfig"},
      {"", "line 1"},
      {"\xEF\xBB\xBF{}", "line 1"},
      {R"({"vault_path": null, "vault_path": "/v"})", "line 1"},
      {"{} {}", "line 1"},
  };
  // Each text must fail and contain its expected reason; null for recent_files is refused even
  // though null is accepted for the two optional fields.
  for (const auto& [text, reason] : refused) {
    auto read = app_config_from_text(text);
    ASSERT_FALSE(read) << text;
    EXPECT_NE(read.error().find(reason), std::string::npos) << text << " gave " << read.error();
  }
}

}  // namespace
}  // namespace qvl::app
