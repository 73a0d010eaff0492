/*
 * Checks the desktop registry's argument decoding: decode runs a registered command's own decoder
 * on a payload without running its body, and decode_arguments reads a payload straight into a
 * command's struct. The refusal test compares the whole fault text, "invalid args `{key}` for
 * command `{command}`: {reason}", case by case. The last test ties each row of the command table
 * to a registered body and pins the argument kinds of a sample of commands.
 */
#include "commands/argument_decoding.h"

#include <gtest/gtest.h>

#include "agent/agent_commands.h"
#include "program/app_config.h"
#include "base/json_reader.h"
#include "vault/file_output_commands.h"
#include "links/link_commands.h"
#include "program/register_commands.h"
#include "program/shell_commands.h"
#include "vault/vault_commands.h"

namespace qvl::app {
namespace {

// Built once, on first use, and shared by every test in this file.
const CommandRegistry& desktop() {
  static auto registry = *register_desktop_commands(app_context_on("/nonexistent/quorvel-config"));
  return *registry;
}

// Decodes as the program's own registration of `command` does, running nothing.
core::Result<void> decode(std::string_view command, const CommandPayload& payload) {
  const RegisteredCommand* registered = desktop().find(command);
  EXPECT_NE(registered, nullptr) << command;
  return registered->decode(payload);
}

CommandPayload json(std::string_view text) {
  auto value = core::read_json(text);
  EXPECT_TRUE(value) << text;
  return *value;
}

TEST(DecodeArguments, FirstFailingArgumentNamesKeyCommandAndReason) {
  struct Case {
    std::string_view command;
    CommandPayload payload;
    std::string reply;
  };
  // Read top to bottom: an array payload is not read by position (move_note still misses
  // vaultPath); null is a wrong type for required text; -1 and 256 are out-of-range values while
  // 2.5, 2.0 and "3" are wrong types; binary JSON is a byte array that only a byte list takes; a
  // nested refusal such as a null recent_files is still reported under the outer key config; and a
  // raw bytes payload is refused, naming the first key.
  const std::vector<Case> cases = {
      // Only the first missing key is reported.
      {"move_note", json("{}"),
       "invalid args `vaultPath` for command `move_note`: command move_note missing required key vaultPath"},
      {"move_note", json("[\"/v\", \"/v/a.md\", \"\"]"),
       "invalid args `vaultPath` for command `move_note`: command move_note missing required key vaultPath"},
      {"create_note", json(R"({"vaultPath": "/v", "relativePath": null})"),
       "invalid args `relativePath` for command `create_note`: invalid type: null, expected a string"},
      {"create_note", json(R"({"vaultPath": "/v", "relativePath": 5})"),
       "invalid args `relativePath` for command `create_note`: invalid type: integer `5`, expected a string"},
      {"search_vault", json(R"({"vaultPath": "/v", "query": "q", "limit": -1})"),
       "invalid args `limit` for command `search_vault`: invalid value: integer `-1`, expected u64"},
      {"search_vault", json(R"({"vaultPath": "/v", "query": "q", "limit": 2.5})"),
       "invalid args `limit` for command `search_vault`: invalid type: floating point `2.5`, expected u64"},
      {"search_vault", json(R"({"vaultPath": "/v", "query": "q", "limit": 2.0})"),
       "invalid args `limit` for command `search_vault`: invalid type: floating point `2.0`, expected u64"},
      {"search_vault", json(R"({"vaultPath": "/v", "query": "q", "limit": "3"})"),
       "invalid args `limit` for command `search_vault`: invalid type: string \"3\", expected u64"},
      {"write_binary_file", json(R"({"path": "/f", "data": [1, 256]})"),
       "invalid args `data` for command `write_binary_file`: invalid value: integer `256`, expected u8"},
      {"write_binary_file", json(R"({"path": "/f", "data": [1, -1]})"),
       "invalid args `data` for command `write_binary_file`: invalid value: integer `-1`, expected u8"},
      {"write_binary_file", json(R"({"path": "/f", "data": "AAE="})"),
       "invalid args `data` for command `write_binary_file`: invalid type: string \"AAE=\", expected a sequence"},
      // Bytes sent beside the arguments are a byte list's value alone.
      {"write_binary_file", core::Json{{"path", core::Json::binary({1, 2})}, {"data", core::Json::binary({1})}},
       "invalid args `path` for command `write_binary_file`: invalid type: byte array, expected a string"},
      {"save_config", core::Json{{"config", core::Json::binary({})}},
       "invalid args `config` for command `save_config`: invalid type: byte array, expected struct AppConfig"},
      {"save_vault_order", json(R"({"vaultPath": "/v", "order": {"": "a.md"}})"),
       "invalid args `order` for command `save_vault_order`: invalid type: string \"a.md\", expected a sequence"},
      {"save_config", json(R"({"config": "/v"})"),
       "invalid args `config` for command `save_config`: invalid type: string \"/v\", expected struct AppConfig"},
      {"save_config", json(R"({"config": ["/v"]})"),
       "invalid args `config` for command `save_config`: invalid length 1, expected struct AppConfig with 2 or 3 "
       "elements"},
      {"save_config", json(R"({"config": {"recent_files": null}})"),
       "invalid args `config` for command `save_config`: invalid type: null, expected a sequence"},
      {"agent_frontend_reply", json(R"({"response": 1})"),
       "invalid args `id` for command `agent_frontend_reply`: command agent_frontend_reply missing required key id"},
      {"agent_frontend_reply", json(R"({"id": "r1"})"),
       "invalid args `response` for command `agent_frontend_reply`: command agent_frontend_reply missing required "
       "key response"},
      {"write_binary_file", RawBytes{"\x01\x02"},
       "invalid args `path` for command `write_binary_file`: command write_binary_file expected a value for key "
       "path but the IPC call used a bytes payload"},
      {"read_file_snapshot", RawBytes{""},
       "invalid args `path` for command `read_file_snapshot`: command read_file_snapshot expected a value for key "
       "path but the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    auto decoded = decode(c.command, c.payload);
    // ASSERT stops the test at the first accepted payload, printing the reply that was expected so
    // the case can be found.
    ASSERT_FALSE(decoded) << c.reply;
    EXPECT_EQ(core::fault_to_string(decoded.error()), c.reply);
  }
}

TEST(DecodeArguments, AcceptedValuesReachTheBodyAsSent) {
  // Extra keys are ignored; absent and null optionals give nothing; "" is a value.
  auto search = decode_arguments<SearchVaultArgs>(
      "search_vault", json(R"({"vaultPath": "/v", "query": "", "extra": [1], "limit": null})"));
  // The fault text is printed only on failure, to show why a valid payload was refused.
  ASSERT_TRUE(search) << core::fault_to_string(search.error());
  // An empty query is still a value, and the unknown "extra" key is skipped.
  EXPECT_EQ(search->query, "");
  // A null limit reads as none, the same as an absent one.
  EXPECT_FALSE(search->limit);
  // 18446744073709551615 is 2^64 - 1, the top of u64, and is accepted whole as an unsigned JSON
  // integer.
  auto limited = decode_arguments<SearchVaultArgs>(
      "search_vault", json(R"({"vaultPath": "/v", "query": "q", "limit": 18446744073709551615})"));
  ASSERT_TRUE(limited) << core::fault_to_string(limited.error());
  EXPECT_EQ(limited->limit, std::uint64_t{18446744073709551615u});

  auto embed = decode_arguments<ReadWikiEmbedArgs>("read_wiki_embed",
                                                   json(R"({"vaultPath": "/v", "target": "t", "headingPath": ""})"));
  ASSERT_TRUE(embed);
  // An empty heading path stays a present "" rather than turning into none.
  EXPECT_EQ(embed->heading_path, std::optional<std::string>(""));
  auto no_heading =
      decode_arguments<ReadWikiEmbedArgs>("read_wiki_embed", json(R"({"vaultPath": "/v", "target": "t"})"));
  ASSERT_TRUE(no_heading);
  // Only leaving the key out gives none.
  EXPECT_FALSE(no_heading->heading_path);

  auto bytes =
      decode_arguments<WriteBinaryFileArgs>("write_binary_file", json(R"({"path": "/f", "data": [0, 127, 255]})"));
  ASSERT_TRUE(bytes);
  // 0 and 255 are the ends of the u8 range; 256 and -1 were refused above.
  EXPECT_EQ(bytes->data, (std::vector<std::uint8_t>{0, 127, 255}));
  // The same list as bytes sent beside the arguments, every byte value in its place.
  std::vector<std::uint8_t> every_value(256);
  // Index i holds 255 - i, so index 0 holds 255 and index 255 holds 0: every byte value once, and
  // a reordering would show.
  for (std::size_t i = 0; i < every_value.size(); ++i) every_value[i] = static_cast<std::uint8_t>(255 - i);
  auto beside = decode_arguments<WriteBinaryFileArgs>("write_binary_file",
                                                      core::Json{{"path", "/f"}, {"data", core::Json::binary(every_value)}});
  ASSERT_TRUE(beside) << core::fault_to_string(beside.error());
  // Binary JSON reaches the byte list unchanged.
  EXPECT_EQ(beside->data, every_value);
  auto none = decode_arguments<WriteBinaryFileArgs>("write_binary_file",
                                                    core::Json{{"path", "/f"}, {"data", core::Json::binary({})}});
  ASSERT_TRUE(none) << core::fault_to_string(none.error());
  // An empty binary value is accepted as an empty list rather than refused.
  EXPECT_TRUE(none->data.empty());

  auto order = decode_arguments<SaveVaultOrderArgs>(
      "save_vault_order", json(R"({"vaultPath": "/v", "order": {"": ["b.md", "a"], "a": []}})"));
  ASSERT_TRUE(order);
  // The category key "" is accepted and an empty entry list is kept, not dropped.
  EXPECT_EQ(order->order, (OrderMap{{"", {"b.md", "a"}}, {"a", {}}}));

  auto reply =
      decode_arguments<AgentFrontendReplyArgs>("agent_frontend_reply", json(R"({"id": "r", "response": null})"));
  ASSERT_TRUE(reply);
  // For an any-JSON argument a present null is the value itself; only a missing key is refused, as
  // in the cases above.
  EXPECT_TRUE(reply->response.is_null());

  // Vault path, no last opened file and one recent file, in the order the array form below lists
  // them.
  const AppConfig expected{"/笔记", std::nullopt, {"/笔记/a.md"}};
  // The object form reads by field name and the array form by position; both must yield the same
  // AppConfig, and three elements fit its 2-or-3 length.
  for (auto form : {R"({"config": {"vault_path": "/笔记", "last_opened_file": null, "recent_files": ["/笔记/a.md"]}})",
                    R"({"config": ["/笔记", null, ["/笔记/a.md"]]})"}) {
    auto config = decode_arguments<SaveConfigArgs>("save_config", json(form));
    ASSERT_TRUE(config) << form;
    EXPECT_EQ(config->config, expected) << form;
  }

  // A command that reads nothing from the page takes any payload, raw bytes included.
  auto bare = decode("load_config", RawBytes{"\xff"});
  ASSERT_TRUE(bare);
  // With no argument specs there is nothing to read, so even a byte that is not JSON is accepted.
  EXPECT_EQ(desktop().find("load_config")->arguments.size(), 0u);
}

TEST(RegisteredCommands, EachRowOfTheTableComesWithTheKeysAndKindsOfItsStruct) {
  // Only take_opened_files waits for the shell, which holds the files it hands over.
  for (const CommandSpec& spec : command_table()) {
    // The comparison fails both when a row has no body and when take_opened_files gains one here.
    EXPECT_EQ(desktop().find(spec.name) != nullptr, spec.name != "take_opened_files") << spec.name;
  }
  using K = ArgumentKind;
  // Each expected list gives key, kind and, for record kinds, the record's shape name, in the
  // order bodies take arguments by position.
  const std::vector<std::pair<std::string_view, std::vector<ArgumentSpec>>> rows = {
      {"move_note", {{"vaultPath", K::kText}, {"filePath", K::kText}, {"targetFolderRelative", K::kText}}},
      {"search_vault", {{"vaultPath", K::kText}, {"query", K::kText}, {"limit", K::kOptionalU64}}},
      {"write_file",
       {{"path", K::kText},
        {"content", K::kText},
        {"vaultPath", K::kOptionalText},
        {"agentGeneration", K::kOptionalText},
        {"expectedRevision", K::kOptionalText},
        {"allowedSyncTarget", K::kOptionalText}}},
      {"write_binary_file", {{"path", K::kText}, {"data", K::kByteList}}},
      {"save_vault_order", {{"vaultPath", K::kText}, {"order", K::kOrderMap}}},
      {"agent_frontend_reply", {{"id", K::kText}, {"response", K::kAnyJson}}},
      {"save_config", {{"config", K::kRecord, "AppConfig"}}},
      {"test_webdav_connection", {{"config", K::kOptionalRecord, "WebDavConfig"}}},
      {"write_zip_archive", {{"destPath", K::kText}, {"entries", K::kRecordList, "ZipArchiveEntry"}}},
      {"load_webdav_config", {}},
  };
  for (const auto& [name, arguments] : rows) {
    const RegisteredCommand* command = desktop().find(name);
    ASSERT_NE(command, nullptr) << name;
    // The whole list is compared, so a changed order, kind, record name or count fails.
    EXPECT_EQ(command->arguments, arguments) << name;
  }
  // optional() follows the kind: true for the u64 limit, false for the required query.
  EXPECT_TRUE(desktop().find("search_vault")->arguments[2].optional());
  EXPECT_FALSE(desktop().find("search_vault")->arguments[1].optional());
}

}  // namespace
}  // namespace qvl::app
