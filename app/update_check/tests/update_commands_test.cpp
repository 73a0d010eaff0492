#include "update_check/update_commands.h"

#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "page_command_call.h"

namespace qvl::app {
namespace {

TEST(UpdateCommands, CheckForUpdateAnswersTheSnakeCaseRecordInOrder) {
  CommandRegistry registry;
  ASSERT_TRUE(register_update_commands(registry));
  // The test build's manifest address is the loopback port of the page's test, which may
  // or may not be serving now: either way the command answers.
  CommandReply reply = call_page_command(registry, "check_for_update", core::Json{{"currentVersion", " 1.4.3 "}});
  ASSERT_TRUE(reply.ok) << reply.json;
  auto value = core::read_ordered_json(reply.json);
  ASSERT_TRUE(value) << value.error();
  std::vector<std::string> keys;
  for (const auto& item : value->items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"update_available", "current_version", "latest_version", "download_url",
                                            "release_notes", "used_fallback", "status_message"}));
  EXPECT_EQ((*value)["current_version"], " 1.4.3 ");

  CommandReply refused = call_page_command(registry, "check_for_update", core::Json{{"currentVersion", 143}});
  EXPECT_FALSE(refused.ok);
}

}  // namespace
}  // namespace qvl::app
