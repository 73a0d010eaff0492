/*
 * Calls the link commands through the desktop registry as the page does, comparing each reply's
 * JSON text. It also checks that the link index's updatedAt comes from the context's clock.
 */
#include "links/link_commands.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <chrono>
#include <memory>

#include "page_command_call.h"
#include "program/register_commands.h"
#include "temp_dir.h"

namespace qvl::app {
namespace {

using core::Json;

TEST(LinkCommands, ThePageReachesEachBodyWithItsArgumentKeys) {
  testing::TempDir config;
  auto desktop = register_desktop_commands(app_context_on(config.path()));
  ASSERT_TRUE(desktop) << desktop.error();
  const CommandRegistry& registry = **desktop;
  testing::TempDir dir;
  std::string v = dir.path().native();
  // a.md holds a heading, a list item and a link to b, so outline, embed, search and backlinks
  // each have something to find.
  dir.write("a.md", "# 标题\n- 项\n[[b]]");
  dir.write("b.md", "");

  CommandReply rebuilt = call_page_command(registry, "rebuild_vault_link_index", {{"vaultPath", v}});
  ASSERT_TRUE(rebuilt.ok) << rebuilt.json;
  Json index = Json::parse(rebuilt.json);
  // The reply is compact JSON, unlike the indented index file, and begins with version and then
  // updatedAt.
  EXPECT_EQ(rebuilt.json.find('\n'), std::string::npos);
  EXPECT_EQ(rebuilt.json.rfind(R"({"version":1,"updatedAt":)", 0), 0u) << rebuilt.json;
  EXPECT_EQ(index["backlinks"], Json::parse(R"({"b":["a.md"]})"));

  EXPECT_EQ(call_page_command(registry, "update_link_index_for_file", {{"vaultPath", v}, {"relativePath", "a.md"}}),
            success_reply("null"));
  EXPECT_EQ(call_page_command(registry, "resolve_wiki_target", {{"vaultPath", v}, {"target", "nothing"}}), success_reply("null"));
  // The target "B" finds b.md, so resolution does not depend on case.
  EXPECT_EQ(call_page_command(registry, "resolve_wiki_target", {{"vaultPath", v}, {"target", "B"}}),
            success_reply(fmt::format(R"({{"path":"{}/b.md","relative":"b.md","title":"b"}})", v)));
  EXPECT_EQ(call_page_command(registry, "get_note_link_context", {{"vaultPath", v}, {"relativePath", "b.md"}}),
            success_reply(R"({"relative":"b.md","outgoing":[],"backlinks":[{"raw":"[[a]]","target":"a.md",)"
                          R"("label":null,"embed":false,"heading":null,"resolved":true,"path":null,)"
                          R"("relative":"a.md","title":"a"}]})"));
  // An empty query lists every title.
  EXPECT_EQ(call_page_command(registry, "list_wiki_link_suggestions", {{"vaultPath", v}, {"query", ""}}),
            success_reply(R"(["a","b"])"));
  // The heading reports depth 0 and the list item depth 4, as the outline gives them.
  EXPECT_EQ(call_page_command(registry, "list_note_outline", {{"vaultPath", v}, {"target", "a"}}),
            success_reply(R"([{"kind":"heading","depth":0,"text":"标题"},{"kind":"list","depth":4,"text":"项"}])"));
  EXPECT_EQ(call_page_command(registry, "list_note_headings", {{"vaultPath", v}, {"target", "a"}}),
            success_reply(R"([{"level":1,"text":"标题"}])"));
  // A path that names nothing is a success whose value is the not-found text, not a refusal.
  EXPECT_EQ(call_page_command(registry, "read_wiki_embed", {{"vaultPath", v}, {"target", "a"}, {"headingPath", "无"}}),
            success_reply(R"("> 未找到内容路径：无")"));
  EXPECT_EQ(call_page_command(registry, "read_wiki_embed", {{"vaultPath", v}, {"target", "a"}}),
            success_reply(R"("# 标题\n- 项\n[[b]]")"));
  // An unknown target, unlike an unknown path, is a failure reply.
  EXPECT_EQ(call_page_command(registry, "read_wiki_embed", {{"vaultPath", v}, {"target", "zz"}}), failure_reply("未找到笔记：zz"));
  // Line feeds in the snippet have become spaces; the whole short note fits in its window.
  EXPECT_EQ(call_page_command(registry, "search_vault", {{"vaultPath", v}, {"query", "项"}, {"limit", 1}}),
            success_reply(fmt::format(R"([{{"path":"{}/a.md","relative":"a.md","snippet":"# 标题 - 项 [[b]]"}}])", v)));
  // The same limit given as a string is refused.
  EXPECT_EQ(call_page_command(registry, "search_vault", {{"vaultPath", v}, {"query", "项"}, {"limit", "1"}}).ok, false);
}

// The index is stamped with the time of the context's clock, read at each write.
TEST(LinkCommands, TheIndexIsStampedByTheContextsClock) {
  testing::TempDir config;
  AppContext context = app_context_on(config.path());
  // The time point is shared so that the clock copied into the context reads the value the test
  // later moves.
  auto now = std::make_shared<std::chrono::system_clock::time_point>(std::chrono::seconds(1'700'000'000));
  context.clock = [now] { return *now; };
  auto desktop = register_desktop_commands(context);
  ASSERT_TRUE(desktop) << desktop.error();
  testing::TempDir dir;
  dir.write("a.md", "[[b]]");
  std::string v = dir.path().native();

  CommandReply first = call_page_command(**desktop, "rebuild_vault_link_index", {{"vaultPath", v}});
  ASSERT_TRUE(first.ok) << first.json;
  EXPECT_EQ(Json::parse(first.json)["updatedAt"], 1'700'000'000);
  *now += std::chrono::seconds(100);
  // The second rebuild, 100 seconds on, must be stamped 1'700'000'100, so the clock is read at
  // each write, not once at registration.
  CommandReply second = call_page_command(**desktop, "rebuild_vault_link_index", {{"vaultPath", v}});
  ASSERT_TRUE(second.ok) << second.json;
  EXPECT_EQ(Json::parse(second.json)["updatedAt"], 1'700'000'100);
}

}  // namespace
}  // namespace qvl::app
