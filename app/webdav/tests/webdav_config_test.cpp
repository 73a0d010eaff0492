#include "webdav_config.h"

#include <gtest/gtest.h>

#include "webdav_sync_state.h"

namespace qvl::app {
namespace {

TEST(WebDavConfigFile, ReadsDefaultsAndRefusesWrongTypes) {
  auto only_enabled = webdav_config_from_file_text(" {\"enabled\": true, \"other\": 1}\n");
  ASSERT_TRUE(only_enabled) << only_enabled.error();
  WebDavConfig expected;
  expected.enabled = true;
  EXPECT_EQ(only_enabled->config, expected);
  EXPECT_FALSE(only_enabled->password_in_file);

  auto legacy = webdav_config_from_file_text(R"({"password": " p "})");
  ASSERT_TRUE(legacy);
  EXPECT_TRUE(legacy->password_in_file);
  EXPECT_EQ(legacy->config.password, " p ");

  for (std::string text : {R"({"syncIntervalMs": -1})", R"({"syncIntervalMs": 1.5})", R"({"syncIntervalMs": 1e5})",
                           R"({"syncIntervalMs": null})", R"({"enabled": true, "enabled": false})",
                           R"({"syncIntervalMs": 18446744073709551616})", "\xEF\xBB\xBF{}", "{} x", "[]"}) {
    EXPECT_FALSE(webdav_config_from_file_text(text)) << text;
  }
}

TEST(WebDavConfigFile, WritesTheSixSettingsWithoutThePassword) {
  WebDavConfig config;
  config.url = "https://h/dav/";
  config.username = "名";
  config.password = "secret";
  config.remote_path = "/x";
  config.sync_interval_ms = 30000;
  EXPECT_EQ(webdav_config_file_bytes(config).value(),
            "{\n  \"enabled\": false,\n  \"url\": \"https://h/dav/\",\n  \"username\": \"名\",\n"
            "  \"remotePath\": \"/x\",\n  \"syncIntervalMs\": 30000,\n  \"acceptInvalidCerts\": false\n}");
}

TEST(WebDavSyncStateFile, RoundTripsAndWritesEmptyFilesAsBraces) {
  WebDavSyncState empty;
  EXPECT_EQ(webdav_sync_state_bytes(empty).value(), "{\n  \"files\": {},\n  \"scope\": \"\",\n  \"lastPushAt\": null\n}");
  WebDavSyncState state{{{"a/b.md", 7}, {"名.md", 18446744073709551615u}}, "[\"s\"]", 1700000000};
  auto bytes = webdav_sync_state_bytes(state).value();
  EXPECT_NE(bytes.find("\n    \"a/b.md\": 7"), std::string::npos) << bytes;
  EXPECT_EQ(webdav_sync_state_from_text(bytes).value(), state);
  EXPECT_FALSE(webdav_sync_state_from_text(R"({"files": {"a": -1}})"));
  EXPECT_FALSE(webdav_sync_state_from_text(R"({"scope": 1})"));
}

}  // namespace
}  // namespace qvl::app
