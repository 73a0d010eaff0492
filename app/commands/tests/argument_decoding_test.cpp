#include "argument_decoding.h"

#include <gtest/gtest.h>

#include "app_config.h"
#include "base/json_reader.h"
#include "register_commands.h"

namespace qvl::app {
namespace {

const RecordReaders& real_readers() {
  static auto registry = *register_desktop_commands();
  return registry->records();
}

std::expected<DecodedArguments, std::string> decode(std::string_view command, const CommandPayload& payload) {
  const CommandSpec* spec = find_command_spec(command);
  EXPECT_NE(spec, nullptr) << command;
  return decode_arguments(*spec, payload, real_readers());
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
    ASSERT_FALSE(decoded) << c.reply;
    EXPECT_EQ(decoded.error(), c.reply);
  }
}

TEST(DecodeArguments, AcceptedValuesReachTheBodyAsSent) {
  // Extra keys are ignored; absent and null optionals give nothing; "" is a value.
  auto search = decode("search_vault", json(R"({"vaultPath": "/v", "query": "", "extra": [1], "limit": null})"));
  ASSERT_TRUE(search) << search.error();
  EXPECT_EQ(search->text(1), "");
  EXPECT_FALSE(search->optional_u64(2));
  auto limited = decode("search_vault", json(R"({"vaultPath": "/v", "query": "q", "limit": 18446744073709551615})"));
  ASSERT_TRUE(limited) << limited.error();
  EXPECT_EQ(limited->optional_u64(2), std::uint64_t{18446744073709551615u});

  auto embed = decode("read_wiki_embed", json(R"({"vaultPath": "/v", "target": "t", "headingPath": ""})"));
  ASSERT_TRUE(embed);
  EXPECT_EQ(embed->optional_text(2), std::optional<std::string>(""));
  auto no_heading = decode("read_wiki_embed", json(R"({"vaultPath": "/v", "target": "t"})"));
  ASSERT_TRUE(no_heading);
  EXPECT_FALSE(no_heading->optional_text(2));

  auto bytes = decode("write_binary_file", json(R"({"path": "/f", "data": [0, 127, 255]})"));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->bytes(1), (std::vector<std::uint8_t>{0, 127, 255}));

  auto order = decode("save_vault_order", json(R"({"vaultPath": "/v", "order": {"": ["b.md", "a"], "a": []}})"));
  ASSERT_TRUE(order);
  EXPECT_EQ(order->order_map(1), (OrderMap{{"", {"b.md", "a"}}, {"a", {}}}));

  auto reply = decode("agent_frontend_reply", json(R"({"id": "r", "response": null})"));
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->json(1).is_null());

  const AppConfig expected{"/笔记", std::nullopt, {"/笔记/a.md"}};
  for (auto form : {R"({"config": {"vault_path": "/笔记", "last_opened_file": null, "recent_files": ["/笔记/a.md"]}})",
                    R"({"config": ["/笔记", null, ["/笔记/a.md"]]})"}) {
    auto config = decode("save_config", json(form));
    ASSERT_TRUE(config) << form;
    EXPECT_EQ(config->record<AppConfig>(0), expected) << form;
  }

  // A command that reads nothing from the page takes any payload, raw bytes included.
  auto bare = decode("load_config", RawBytes{"\xff"});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->size(), 0u);
}

}  // namespace
}  // namespace qvl::app
