/*
 * Tests check_for_update against a local scripted server. The cases cover the version comparison,
 * the keys and order of the answered record, and each fallback to the built-in manifest with its
 * exact message. The fixture scripts one answer before each check, so every call inside a loop
 * sees only its own answer. The server keeps each request it receives, and the first test reads
 * those requests back.
 */
#include "update_check/update_check.h"

#include <gtest/gtest.h>

#include "base/json_writer.h"
#include "chat_completions_server.h"
#include "update_check/update_manifest.h"

namespace qvl::app {
namespace {

using core::Json;
using testing::ChatCompletionsServer;

// Suffix that the fallback messages end with. The 404 case has its own wording and does not use
// it.
constexpr const char* kFallbackNote = "。已使用内置版本信息比对。";

// Wraps a manifest as a scripted reply: status 200, with the serialised manifest as the body.
Json manifest_answer(const Json& manifest) { return Json{{"status", 200}, {"body", manifest.dump()}}; }

class UpdateCheck : public ::testing::Test {
 protected:
  // The server serves whatever was scripted last, at the path the program would ask for.
  UpdateCheckResult check(const Json& answer, std::string_view current = "1.4.3") {
    server_.script({answer});
    auto result = check_for_update(server_.base_url("/version.json"), current);
    EXPECT_TRUE(result) << (result ? "" : core::fault_to_string(result.error()));
    // When the check fails, an empty record comes back, so the caller's expectations fail instead
    // of the test dereferencing an empty result.
    return result ? *result : UpdateCheckResult{};
  }
  ChatCompletionsServer server_;
};

// Versions are compared as numbers only when both texts parse. Otherwise any difference in the
// texts counts as an update, so "1.4.2-hotfix" beats "1.4.3", while "1.4" equals "1.4.0".
TEST_F(UpdateCheck, ComparesNumbersAndAnnouncesAnyOtherPublishedText) {
  struct Case {
    const char* published;
    const char* current;
    bool newer;
  } cases[] = {
      {"1.4.3", "1.4.3", false},   {"1.10.0", "1.9.9", true},    {"1.4", "1.4.0", false},
      {" 1.4.3 ", "1.4.3", false}, {"1.4.2", "1.4.3", false},    {"2.0", "1.4.3", true},
      // What is no version counts as an update whenever the texts differ.
      {"1.4.2-hotfix", "1.4.3", true}, {"1.5.0-rc", "1.4.3", true}, {"latest", "1.4.3", true},
      {"", "1.4.3", true},         {"1.5.0", "dev", true},        {" dev ", "dev", false},
  };
  for (const auto& c : cases) {
    auto result = check(manifest_answer({{"version", c.published}, {"downloadUrl", "https://d.example/q.exe"}}), c.current);
    EXPECT_EQ(result.update_available, c.newer) << c.published << " vs " << c.current;
    // The published text comes back unchanged, surrounding spaces included, even when the
    // comparison trimmed it.
    EXPECT_EQ(result.latest_version, c.published);
    EXPECT_EQ(result.current_version, c.current);
    EXPECT_FALSE(result.used_fallback) << c.published;
    EXPECT_FALSE(result.status_message) << c.published;
  }
  // Requests pile up across the loop, and only the first one is checked.
  EXPECT_EQ(server_.requests().at(0).method, "GET");
  EXPECT_EQ(server_.requests().at(0).path, "/version.json");
}

// Checks the record's snake_case keys in their fixed order. It also checks that a null or unknown
// download key does not break the read.
TEST_F(UpdateCheck, AnswersInItsOwnKeysWithTheManifestsNotesAndAddress) {
  // Extra keys (the built-in copy's installer addresses) are carried and ignored.
  auto result = check(manifest_answer({{"version", "1.5.0"},
                                       {"downloadUrl", "https://d.example/q.exe"},
                                       {"downloadUrlArm64", nullptr},
                                       {"downloadUrlMsixX64", "https://d.example/q.msix"},
                                       {"releaseNotes", {"一", "二"}}}));
  // With no fallback, status_message is written as null, not left out.
  EXPECT_EQ(core::compact_json(update_result_to_value(result)),
            R"({"update_available":true,"current_version":"1.4.3","latest_version":"1.5.0",)"
            R"("download_url":"https://d.example/q.exe","release_notes":["一","二"],"used_fallback":false,)"
            R"("status_message":null})");

  auto without_notes = check(manifest_answer({{"version", "1.5.0"}, {"downloadUrl", "https://d.example/q.exe"}}));
  EXPECT_TRUE(without_notes.release_notes.empty());
  EXPECT_FALSE(without_notes.used_fallback);
}

// Covers every way the fetched manifest can be unusable. In each case, the result carries the
// built-in manifest's fields and says why.
TEST_F(UpdateCheck, FallsBackToTheBuiltInCopyAndSaysWhy) {
  auto builtin = builtin_update_manifest();
  ASSERT_TRUE(builtin) << core::fault_to_string(builtin.error());
  // An http address on the loopback server; a redirect to it must not be followed.
  const std::string redirect_target = server_.base_url("/elsewhere/version.json");
  // One byte more than 1 MiB; a manifest of exactly 1 MiB still passes (below).
  const std::string oversized(1024 * 1024 + 1, ' ');
  struct Case {
    const char* what;
    Json answer;
    std::string message;
  } cases[] = {
      {"404", Json{{"status", 404}, {"body", "nope"}},
       "无法从官网获取更新信息（官网尚未发布 version.json）。已使用内置版本信息比对，也可直接访问 127.0.0.1 下载。"},
      {"500", Json{{"status", 500}, {"body", "{}"}}, std::string("更新服务器返回 HTTP 500 Internal Server Error") + kFallbackNote},
      {"no phrase", Json{{"status", 599}, {"body", "{}"}}, std::string("更新服务器返回 HTTP 599 <unknown status code>") + kFallbackNote},
      {"no downloadUrl", manifest_answer({{"version", "9.0.0"}}),
       std::string("解析更新信息失败: missing field `downloadUrl`") + kFallbackNote},
      {"notes not texts", manifest_answer({{"version", "9.0.0"}, {"downloadUrl", "https://d/"}, {"releaseNotes", {1}}}),
       std::string("解析更新信息失败: an entry of `releaseNotes` is an integer, not a string") + kFallbackNote},
      {"body over 1 MiB", Json{{"status", 200}, {"body", oversized}},
       std::string("解析更新信息失败: response body is larger than 1048576 bytes") + kFallbackNote},
      // Redirects lead to https only: the plain one is not followed.
      {"redirect to http", Json{{"status", 302}, {"body", ""}, {"headers", {{"Location", redirect_target}}}},
       std::string("更新服务器返回 HTTP 302 Found") + kFallbackNote},
  };
  for (const auto& c : cases) {
    auto result = check(c.answer, "1.4.2");
    EXPECT_TRUE(result.used_fallback) << c.what;
    EXPECT_EQ(result.status_message.value_or("<none>"), c.message) << c.what;
    // The built-in version is 1.4.3, so against the current 1.4.2 every fallback reports an
    // update.
    EXPECT_EQ(result.latest_version, "1.4.3") << c.what;
    EXPECT_EQ(result.download_url, builtin->download_url) << c.what;
    EXPECT_EQ(result.release_notes, builtin->release_notes) << c.what;
    EXPECT_TRUE(result.update_available) << c.what;
  }

  // Duplicate keys make the body unreadable. Only the message prefix is fixed, because the
  // parser's own text follows it.
  auto duplicate = check(Json{{"status", 200}, {"body", R"({"version":"9.0","version":"9.1","downloadUrl":"x"})"}});
  ASSERT_TRUE(duplicate.status_message);
  EXPECT_TRUE(duplicate.status_message->starts_with("解析更新信息失败: ")) << *duplicate.status_message;

  std::string exactly = Json{{"version", "1.4.4"}, {"downloadUrl", "https://d.example/q.exe"}}.dump();
  // Pads the serialised manifest with trailing spaces to exactly 1048576 bytes. JSON allows
  // trailing white space, so the body still parses at the cap.
  exactly.resize(1024 * 1024, ' ');
  auto at_cap = check(Json{{"status", 200}, {"body", exactly}});
  EXPECT_FALSE(at_cap.used_fallback) << at_cap.status_message.value_or("");
  EXPECT_TRUE(at_cap.update_available);
}

// Port 1 on the loopback address is expected to refuse the connection. The result still comes from
// the built-in copy, and since it equals the current version, no update is reported.
TEST(UpdateCheckOffline, ComparesWithTheBuiltInCopyWhenNothingAnswers) {
  auto result = check_for_update("http://127.0.0.1:1/version.json", "1.4.3");
  ASSERT_TRUE(result) << core::fault_to_string(result.error());
  EXPECT_TRUE(result->used_fallback);
  EXPECT_FALSE(result->update_available);
  EXPECT_EQ(result->latest_version, "1.4.3");
  EXPECT_EQ(result->status_message.value_or(""),
            std::string("无法连接更新服务器: 无法连接到服务器，请检查地址、端口和网络") + kFallbackNote);

  // A plain address anywhere but on this machine is never asked.
  auto plain = check_for_update("http://quorvel.example/version.json", "1.4.3");
  ASSERT_TRUE(plain) << core::fault_to_string(plain.error());
  EXPECT_TRUE(plain->used_fallback);
  const std::string note = plain->status_message.value_or("");
  // Only the prefix and the suffix are pinned, because the text of the connection refusal between
  // them is not fixed by this test.
  EXPECT_TRUE(note.starts_with("无法连接更新服务器: ") && note.ends_with(kFallbackNote)) << note;
}

}  // namespace
}  // namespace qvl::app
