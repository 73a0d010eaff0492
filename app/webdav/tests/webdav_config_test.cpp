/*
 * Checks the WebDAV settings file, the page view and the sync-state record. Parsing fills unset
 * keys with defaults and ignores unknown keys, while any malformed number, duplicate key or stray
 * text rejects the whole file. Writing emits six fixed keys and never the password, and the view
 * reports hasPassword in place of the password. The sync record round-trips through its own bytes.
 */
#include "webdav/webdav_config.h"

#include <gtest/gtest.h>

#include "base/json_writer.h"
#include "webdav/webdav_sync_state.h"

namespace qvl::app {
namespace {

TEST(WebDavConfigFile, ReadsDefaultsAndRefusesWrongTypes) {
  // The unknown "other" key is ignored, and every field but enabled stays at its default.
  // password_in_file stays false because the key is absent.
  auto only_enabled = webdav_config_from_file_text(" {\"enabled\": true, \"other\": 1}\n");
  ASSERT_TRUE(only_enabled) << only_enabled.error();
  WebDavConfig expected;
  expected.enabled = true;
  EXPECT_EQ(only_enabled->config, expected);
  EXPECT_FALSE(only_enabled->password_in_file);

  // A password key in the file is still read, untrimmed, and flagged so the caller can move it
  // elsewhere.
  auto legacy = webdav_config_from_file_text(R"({"password": " p "})");
  ASSERT_TRUE(legacy);
  EXPECT_TRUE(legacy->password_in_file);
  EXPECT_EQ(legacy->config.password, " p ");

  // The interval must be a non-negative integer, written without a fraction or exponent, that fits
  // in 64 bits. Duplicate keys, leading bytes before the object, trailing text and a non-object
  // root are all refused.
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
  // The output has a fixed key order, a two-space indent and no trailing newline, writes non-ASCII
  // text as is, and has no password key.
  EXPECT_EQ(webdav_config_file_bytes(config).value(),
            "{\n  \"enabled\": false,\n  \"url\": \"https://h/dav/\",\n  \"username\": \"名\",\n"
            "  \"remotePath\": \"/x\",\n  \"syncIntervalMs\": 30000,\n  \"acceptInvalidCerts\": false\n}");
}

TEST(WebDavConfigView, ShowsThePageWhetherAPasswordIsSetButNotThePassword) {
  WebDavConfig blanks;
  blanks.enabled = true;
  blanks.url = "https://dav.example";
  blanks.username = "u";
  // A password of only spaces still counts: hasPassword comes out true, so the view tests for a
  // non-empty password, not a trimmed one.
  blanks.password = "   ";
  blanks.remote_path = "/n";
  blanks.sync_interval_ms = 60000;
  WebDavConfig none;
  // The empty remote path and the zero interval appear as stored, because the view does not
  // normalize them.
  none.remote_path = "";
  none.sync_interval_ms = 0;
  none.accept_invalid_certs = true;
  for (
      auto [config, view] : std::vector<std::pair<WebDavConfig, std::string>>{
          {blanks,
           R"({"enabled":true,"url":"https://dav.example","username":"u","remotePath":"/n","syncIntervalMs":60000,"acceptInvalidCerts":false,"hasPassword":true})"},
          {none,
           R"({"enabled":false,"url":"","username":"","remotePath":"","syncIntervalMs":0,"acceptInvalidCerts":true,"hasPassword":false})"}}) {
    EXPECT_EQ(core::compact_json(webdav_config_view(config)), view);
  }
}

TEST(WebDavSyncStateFile, RoundTripsAndWritesEmptyFilesAsBraces) {
  WebDavSyncState empty;
  // An empty file map is written as {}, and a missing push time as null.
  EXPECT_EQ(webdav_sync_state_bytes(empty).value(), "{\n  \"files\": {},\n  \"scope\": \"\",\n  \"lastPushAt\": null\n}");
  // The largest 64-bit fingerprint must survive the round trip unchanged.
  WebDavSyncState state{{{"a/b.md", 7}, {"名.md", 18446744073709551615u}}, "[\"s\"]", 1700000000};
  auto bytes = webdav_sync_state_bytes(state).value();
  EXPECT_NE(bytes.find("\n    \"a/b.md\": 7"), std::string::npos) << bytes;
  EXPECT_EQ(webdav_sync_state_from_text(bytes).value(), state);
  // Negative fingerprints and a scope that is not a string are refused.
  EXPECT_FALSE(webdav_sync_state_from_text(R"({"files": {"a": -1}})"));
  EXPECT_FALSE(webdav_sync_state_from_text(R"({"scope": 1})"));
}

}  // namespace
}  // namespace qvl::app
