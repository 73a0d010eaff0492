// Runs under run-with-keyring and run-with-webdav-servers: a private Secret Service, and
// Apache and rclone serving WebDAV on loopback.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>
#include <vector>
#include <thread>

#include "chat_completions_server.h"
#include "page_command_call.h"
#include "program/register_commands.h"
#include "temp_dir.h"

namespace qvl::app {
namespace {

namespace fs = std::filesystem;
using core::Json;

std::string env(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

// Apache's access log in the order the requests began. It writes a request's line only
// after answering it, so a request that follows at once can be logged first; each line
// starts with the moment its request began (microseconds), and the lines are put in that
// order.
std::string apache_log() {
  std::istringstream in(testing::TempDir::read_file(env("QVL_WEBDAV_APACHE_LOG")));
  std::vector<std::pair<long long, std::string>> lines;
  for (std::string line; std::getline(in, line);) lines.emplace_back(std::atoll(line.c_str()), line);
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string log;
  for (const auto& [began, line] : lines) log += line + "\n";
  return log;
}

std::optional<std::string> secret_tool_lookup(const fs::path& config_dir) {
  std::string command = "secret-tool lookup kind webdav-password config-dir '" + config_dir.native() + "' 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return std::nullopt;
  std::string text;
  char buffer[256];
  while (std::size_t got = fread(buffer, 1, sizeof buffer, out)) text.append(buffer, got);
  return pclose(out) == 0 ? std::optional(text) : std::nullopt;
}

// Every file below `root`, by its "/"-separated relative path.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = testing::TempDir::read_file(entry.path());
  }
  return files;
}

class WebDav : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(env("QVL_WEBDAV_APACHE_URL").empty()) << "run me through run-with-webdav-servers";
    use("config");
  }

  // The program on the configuration folder `name` of the test, as a start-up there makes it.
  void use(const std::string& name) {
    config_ = dir_.path() / name;
    auto desktop = register_desktop_commands(app_context_on(config_));
    ASSERT_TRUE(desktop) << desktop.error();
    registry_ = *desktop;
  }
  CommandReply call(std::string name, Json payload = Json::object()) {
    return call_page_command(*registry_, std::move(name), std::move(payload));
  }
  Json ok(std::string name, Json payload = Json::object()) {
    auto reply = call(name, std::move(payload));
    EXPECT_TRUE(reply.ok) << name << ": " << reply.json;
    return reply.ok ? Json::parse(reply.json) : Json();
  }
  void save(Json config) { ok("save_webdav_config", Json{{"config", std::move(config)}}); }
  std::string file(const char* name) const {
    return fs::exists(config_ / name) ? testing::TempDir::read_file(config_ / name) : std::string();
  }

  testing::TempDir dir_;
  fs::path config_;
  std::shared_ptr<CommandRegistry> registry_;
};

TEST_F(WebDav, SettingsKeepThePasswordInTheKeyringOnly) {
  auto view = call("save_webdav_config", Json{{"config", {{"url", " https://h/dav/ "}, {"username", " u "}, {"password", " p "},
                                                        {"remotePath", "x/"}, {"syncIntervalMs", 0}}}}).json;
  const std::string expected_view =
      R"({"enabled":false,"url":"https://h/dav/","username":"u","remotePath":"/x","syncIntervalMs":30000,"acceptInvalidCerts":false,"hasPassword":true})";
  EXPECT_EQ(view, expected_view);
  EXPECT_EQ(call("load_webdav_config").json, expected_view);
  EXPECT_EQ(file("webdav-config.json"),
            "{\n  \"enabled\": false,\n  \"url\": \"https://h/dav/\",\n  \"username\": \"u\",\n  \"remotePath\": \"/x\",\n"
            "  \"syncIntervalMs\": 30000,\n  \"acceptInvalidCerts\": false\n}");
  struct stat st{};
  ASSERT_EQ(::stat((config_ / "webdav-config.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(secret_tool_lookup(config_), " p ");

  // An empty password keeps the stored one; clearing removes it, also when none is left.
  save({{"url", "https://h/dav"}, {"password", ""}});
  EXPECT_EQ(ok("load_webdav_config")["hasPassword"], true);
  EXPECT_EQ(secret_tool_lookup(config_), " p ");
  EXPECT_EQ(ok("clear_webdav_password"), Json(nullptr));
  EXPECT_EQ(ok("clear_webdav_password"), Json(nullptr));
  EXPECT_EQ(ok("load_webdav_config")["hasPassword"], false);
  EXPECT_EQ(secret_tool_lookup(config_), std::nullopt);

  // A file of an older release that still holds the password: the first read moves it.
  use("legacy");
  dir_.write("legacy/webdav-config.json", R"({"enabled": true, "url": "https://h", "password": "old-secret", "extra": 1})");
  auto legacy = ok("load_webdav_config");
  EXPECT_EQ(legacy["hasPassword"], true);
  EXPECT_EQ(legacy["enabled"], true);
  EXPECT_EQ(secret_tool_lookup(config_), "old-secret");
  EXPECT_EQ(file("webdav-config.json").find("old-secret"), std::string::npos);
  EXPECT_EQ(file("webdav-config.json").find("extra"), std::string::npos);
  EXPECT_EQ(legacy.dump().find("old-secret"), std::string::npos);

  // A damaged file fails every command alike, saving included.
  dir_.write("legacy/webdav-config.json", R"({"syncIntervalMs": -1})");
  for (const char* name : {"load_webdav_config", "clear_webdav_password", "test_webdav_connection"}) {
    auto reply = call(name);
    EXPECT_FALSE(reply.ok) << name;
    EXPECT_TRUE(Json::parse(reply.json).get<std::string>().starts_with("解析 WebDAV 配置失败: ")) << reply.json;
  }
  EXPECT_FALSE(call("save_webdav_config", Json{{"config", Json::object()}}).ok);
}

struct Server {
  std::string name, url, root;
  bool logs;
};

TEST_F(WebDav, PushesTheVaultIncrementallyToBothServers) {
  const std::string user = env("QVL_WEBDAV_USER"), pass = env("QVL_WEBDAV_PASS");
  testing::TempDir outside;
  outside.write("private.md", "not for the server");
  for (const Server& server : {Server{"apache", env("QVL_WEBDAV_APACHE_URL"), env("QVL_WEBDAV_APACHE_ROOT"), true},
                               Server{"rclone", env("QVL_WEBDAV_RCLONE_URL"), env("QVL_WEBDAV_RCLONE_ROOT"), false}}) {
    SCOPED_TRACE(server.name);
    use("config-" + server.name);
    const fs::path vault = dir_.path() / ("vault-" + server.name);
    const std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);
    const std::map<std::string, std::string> sent = {
        {"a/b/c.md", "# c\n"}, {"名 字#1.md", "名字"}, {".quorvel-order.json", "{}"}, {"assets/img.png", png}};
    for (const auto& [relative, bytes] : sent) dir_.write(fs::relative(vault, dir_.path()).string() + "/" + relative, bytes);
    for (const char* kept : {".quorvel-link-index.json", ".git/config", "node_modules/m/index.js"}) {
      dir_.write(fs::relative(vault, dir_.path()).string() + "/" + kept, "local only");
    }
    fs::create_directory_symlink(outside.path(), vault / "outside");
    fs::create_symlink("loop.md", vault / "loop.md");

    auto disabled = call("push_vault_to_webdav", Json{{"vaultPath", vault.string()}});
    EXPECT_EQ(disabled, failure_reply("WebDAV 同步未启用"));

    save({{"enabled", true}, {"url", server.url + "/"}, {"username", user}, {"password", pass}, {"remotePath", "/quorvel"}});
    auto first = ok("push_vault_to_webdav", Json{{"vaultPath", vault.string()}});
    EXPECT_EQ(first["uploaded"], 4);
    EXPECT_EQ(first["skipped"], 0);
    // The link that loops is named and the rest still went.
    EXPECT_TRUE(first["message"].get<std::string>().starts_with("已上传 4 个文件，跳过 0 个未变更文件；1 个文件无法读取")) << first;
    EXPECT_NE(first["message"].get<std::string>().find("loop.md（读取文件失败: "), std::string::npos) << first;
    EXPECT_EQ(tree_of(fs::path(server.root) / "quorvel"), sent);
    EXPECT_NE(file("webdav-sync-state.json").find("\"lastPushAt\": 1"), std::string::npos);

    if (server.logs) {
      std::string log = apache_log();
      auto at = [&](const std::string& line) { return log.find(line); };
      ASSERT_NE(at("MKCOL /dav/quorvel HTTP/1.1 201"), std::string::npos) << log;
      EXPECT_LT(at("MKCOL /dav/quorvel HTTP/1.1 201"), at("MKCOL /dav/quorvel/a HTTP/1.1 201")) << log;
      EXPECT_LT(at("MKCOL /dav/quorvel/a HTTP/1.1 201"), at("MKCOL /dav/quorvel/a/b HTTP/1.1 201")) << log;
      EXPECT_LT(at("MKCOL /dav/quorvel/a/b HTTP/1.1 201"), at("PUT /dav/quorvel/a/b/c.md HTTP/1.1 201")) << log;
      EXPECT_NE(at("PUT /dav/quorvel/%E5%90%8D%20%E5%AD%97%231.md HTTP/1.1 201"), std::string::npos) << log;
    }

    auto second = ok("push_vault_to_webdav", Json{{"vaultPath", vault.string()}});
    EXPECT_EQ(second["uploaded"], 0);
    EXPECT_EQ(second["skipped"], 4);

    fs::last_write_time(vault / "a/b/c.md", fs::last_write_time(vault / "a/b/c.md") + std::chrono::seconds(5));
    dir_.write(fs::relative(vault, dir_.path()).string() + "/a/b/c.md", "# c, changed\n");
    auto third = ok("push_vault_to_webdav", Json{{"vaultPath", vault.string()}});
    EXPECT_EQ(third["uploaded"], 1);
    EXPECT_EQ(third["skipped"], 3);
    EXPECT_EQ(testing::TempDir::read_file(fs::path(server.root) / "quorvel/a/b/c.md"), "# c, changed\n");
    if (server.logs) {
      // Nothing is remembered between pushes: the folders that exist are asked for again.
      std::string log = apache_log();
      EXPECT_NE(log.find("MKCOL /dav/quorvel HTTP/1.1 405"), std::string::npos) << log;
    }

    // A wrong password ends the push at its first request and leaves the record alone.
    save({{"enabled", true}, {"url", server.url}, {"username", user}, {"password", "wrong"}, {"remotePath", "/quorvel"}});
    dir_.write(fs::relative(vault, dir_.path()).string() + "/a/new.md", "new");
    const std::string record = file("webdav-sync-state.json");
    EXPECT_EQ(call("push_vault_to_webdav", Json{{"vaultPath", vault.string()}}),
              failure_reply("创建远程目录失败: HTTP 401 Unauthorized（用户名或密码错误）"));
    EXPECT_EQ(file("webdav-sync-state.json"), record);

    // A damaged record costs sending everything again, not every future push.
    dir_.write(fs::relative(config_, dir_.path()).string() + "/webdav-sync-state.json", "{\"files\": ");
    save({{"enabled", true}, {"url", server.url}, {"username", user}, {"password", pass}, {"remotePath", "/quorvel"}});
    auto again = ok("push_vault_to_webdav", Json{{"vaultPath", vault.string()}});
    EXPECT_EQ(again["uploaded"], 5);
    EXPECT_EQ(again["skipped"], 0);
  }
}

TEST_F(WebDav, ConnectionTestTellsWhatIsWrong) {
  const std::string user = env("QVL_WEBDAV_USER"), pass = env("QVL_WEBDAV_PASS");
  fs::create_directories(fs::path(env("QVL_WEBDAV_RCLONE_ROOT")) / "present");
  auto test_with = [&](Json config) {
    config["username"] = config.value("username", user);
    config["password"] = config.value("password", pass);
    save(config);
    return call("test_webdav_connection");
  };
  const CommandReply connected = success_reply(R"({"ok":true,"message":"WebDAV 连接成功"})");
  for (const std::string& base : {env("QVL_WEBDAV_APACHE_URL"), env("QVL_WEBDAV_RCLONE_URL")}) {
    SCOPED_TRACE(base);
    EXPECT_EQ(test_with({{"url", base + "//"}, {"remotePath", "/"}}), connected);
    EXPECT_EQ(test_with({{"url", base}, {"remotePath", "/missing folder"}}), connected);
    EXPECT_EQ(test_with({{"url", base}, {"remotePath", "/x"}, {"password", "wrong"}}),
              success_reply(R"({"ok":false,"message":"连接失败: HTTP 401 Unauthorized（用户名或密码错误）"})"));
  }
  EXPECT_EQ(test_with({{"url", env("QVL_WEBDAV_RCLONE_URL")}, {"remotePath", "present"}}), connected);
  // A mistyped server path is not taken for a folder the push would create.
  for (const std::string& base : {env("QVL_WEBDAV_APACHE_URL") + "-typo", env("QVL_WEBDAV_RCLONE_URL") + "/typo"}) {
    auto wrong_base = test_with({{"url", base}, {"remotePath", "/quorvel"}});
    ASSERT_TRUE(wrong_base.ok) << wrong_base.json;
    auto answer = Json::parse(wrong_base.json);
    EXPECT_EQ(answer["ok"], false) << base;
    EXPECT_TRUE(answer["message"].get<std::string>().starts_with("连接失败: HTTP 40")) << answer;
  }

  auto refused = test_with({{"url", env("QVL_WEBDAV_APACHE_TLS_URL")}, {"remotePath", "/quorvel"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(Json::parse(refused.json).get<std::string>().starts_with("连接失败: ")) << refused.json;
  // The one setting that mends a refused certificate is named by its label.
  EXPECT_NE(refused.json.find("「信任自签名证书」"), std::string::npos) << refused.json;
  EXPECT_EQ(test_with({{"url", env("QVL_WEBDAV_APACHE_TLS_URL")}, {"remotePath", "/quorvel"}, {"acceptInvalidCerts", true}}),
            connected);

  auto closed = test_with({{"url", "http://127.0.0.1:9/dav"}});
  EXPECT_FALSE(closed.ok);
  EXPECT_TRUE(Json::parse(closed.json).get<std::string>().starts_with("连接失败: ")) << closed.json;
  EXPECT_EQ(test_with({{"url", " "}}), success_reply(R"({"ok":false,"message":"请先填写 WebDAV 地址"})"));
}

TEST_F(WebDav, AStoredPasswordStaysUntilItIsCleared) {
  const std::string user = env("QVL_WEBDAV_USER"), pass = env("QVL_WEBDAV_PASS");
  const Json settings = {{"url", env("QVL_WEBDAV_RCLONE_URL")}, {"username", user}, {"remotePath", "/"}};
  Json with_password = settings;
  with_password["password"] = pass;
  save(with_password);
  // The settings file gone (a fresh configuration, a restored folder): the keyring still
  // holds the password, and the view says so.
  fs::remove(config_ / "webdav-config.json");
  EXPECT_EQ(ok("load_webdav_config")["hasPassword"], true);

  // Saves with an empty password field, before and after the file is back, keep it.
  save(settings);
  save(settings);
  EXPECT_EQ(secret_tool_lookup(config_), pass);
  EXPECT_EQ(call("test_webdav_connection"), success_reply(R"({"ok":true,"message":"WebDAV 连接成功"})"));

  EXPECT_EQ(ok("clear_webdav_password"), Json(nullptr));
  EXPECT_EQ(secret_tool_lookup(config_), std::nullopt);
  EXPECT_EQ(ok("load_webdav_config")["hasPassword"], false);
}

TEST_F(WebDav, ConnectionTestTakesTheFormWithoutStoringIt) {
  const std::string user = env("QVL_WEBDAV_USER"), pass = env("QVL_WEBDAV_PASS");
  save({{"url", env("QVL_WEBDAV_RCLONE_URL")}, {"username", user}, {"password", pass}, {"remotePath", "/"}});
  const std::string stored = file("webdav-config.json");

  auto form = [&](std::string url, std::string password) {
    return Json{{"config", {{"url", " " + url + "/ "}, {"username", user}, {"password", password}, {"remotePath", "/"}}}};
  };
  // A guessed password is tried, not stored: the one saved before still works.
  EXPECT_EQ(call("test_webdav_connection", form(env("QVL_WEBDAV_RCLONE_URL"), "guess")),
            success_reply(R"({"ok":false,"message":"连接失败: HTTP 401 Unauthorized（用户名或密码错误）"})"));
  EXPECT_EQ(secret_tool_lookup(config_), pass);
  // An empty password field takes the stored password; another address is tried as typed.
  EXPECT_EQ(call("test_webdav_connection", form(env("QVL_WEBDAV_APACHE_URL"), "")),
            success_reply(R"({"ok":true,"message":"WebDAV 连接成功"})"));
  EXPECT_EQ(call("test_webdav_connection", Json{{"config", {{"url", " "}}}}),
            success_reply(R"({"ok":false,"message":"请先填写 WebDAV 地址"})"));
  EXPECT_EQ(file("webdav-config.json"), stored);
  EXPECT_EQ(secret_tool_lookup(config_), pass);
}

TEST_F(WebDav, ABackupAskedForByHandRunsWhateverTheSchedule) {
  const fs::path vault = dir_.path() / "vault-by-hand";
  dir_.write("vault-by-hand/a.md", "a");
  save({{"enabled", false}, {"url", env("QVL_WEBDAV_RCLONE_URL")}, {"username", env("QVL_WEBDAV_USER")},
        {"password", env("QVL_WEBDAV_PASS")}, {"remotePath", "/by-hand"}});
  EXPECT_EQ(call("push_vault_to_webdav", Json{{"vaultPath", vault.string()}}), failure_reply("WebDAV 同步未启用"));
  auto pushed = ok("backup_vault_to_webdav", Json{{"vaultPath", vault.string()}});
  EXPECT_EQ(pushed["uploaded"], 1) << pushed;
  EXPECT_EQ(tree_of(fs::path(env("QVL_WEBDAV_RCLONE_ROOT")) / "by-hand"), (std::map<std::string, std::string>{{"a.md", "a"}}));
}

TEST_F(WebDav, PushSendsEveryRealFileOnceWithThePagesOwnDataAndMakesEachFolderOnce) {
  for (const Server& server : {Server{"apache", env("QVL_WEBDAV_APACHE_URL"), env("QVL_WEBDAV_APACHE_ROOT"), true},
                               Server{"rclone", env("QVL_WEBDAV_RCLONE_URL"), env("QVL_WEBDAV_RCLONE_ROOT"), false}}) {
    SCOPED_TRACE(server.name);
    use("config-once-" + server.name);
    const std::string name = "vault-once-" + server.name;
    const fs::path vault = dir_.path() / name;
    const std::map<std::string, std::string> sent = {{"a/b/c.md", "c"},
                                                     {"a/b/d.md", "d"},
                                                     {"a/e.md", "e"},
                                                     {".quorvel/diagrams/index.json", "[]"},
                                                     {".quorvel/diagrams/flow/1/flow.gif", "GIF89a"}};
    for (const auto& [relative, bytes] : sent) dir_.write(name + "/" + relative, bytes);
    for (const char* kept : {".quorvel-link-index.json", "a/.quorvel/x.md", ".git/config"}) dir_.write(name + "/" + kept, "local");
    // Links that lead into the vault, named so that some are listed before what they lead to.
    for (const char* link : {"0-link-in", "A-link", "b-link", "zz-link"}) fs::create_directory_symlink(vault / "a", vault / link);
    fs::create_symlink(vault / "a/e.md", vault / "0-e-link.md");

    save({{"enabled", true}, {"url", server.url}, {"username", env("QVL_WEBDAV_USER")}, {"password", env("QVL_WEBDAV_PASS")},
          {"remotePath", "/x"}});
    auto pushed = ok("push_vault_to_webdav", Json{{"vaultPath", vault.string()}});
    EXPECT_EQ(pushed["uploaded"], sent.size()) << pushed;
    EXPECT_EQ(tree_of(fs::path(server.root) / "x"), sent);
    if (server.logs) {
      const std::string log = apache_log();
      for (const char* folder : {"/dav/x ", "/dav/x/a ", "/dav/x/a/b ", "/dav/x/.quorvel ", "/dav/x/.quorvel/diagrams "}) {
        std::size_t count = 0;
        for (std::size_t at = log.find(std::string("MKCOL ") + folder); at != std::string::npos;
             at = log.find(std::string("MKCOL ") + folder, at + 1)) {
          ++count;
        }
        EXPECT_EQ(count, 1u) << folder << "\n" << log;
      }
    }
  }
}

// Without any Secret Service on the bus.
TEST(NoSecretService, SettingsStillLoadAndASaveThatCannotStoreThePasswordSaysSo) {
  testing::TempDir dir;
  auto desktop = register_desktop_commands(app_context_on(dir.path() / "config"));
  ASSERT_TRUE(desktop) << desktop.error();
  auto call = [&](std::string name, Json payload = Json::object()) {
    return call_page_command(**desktop, std::move(name), std::move(payload));
  };
  // Nothing was ever saved: the defaults, not a failure at every start.
  auto fresh = call("load_webdav_config");
  ASSERT_TRUE(fresh.ok) << fresh.json;
  EXPECT_EQ(Json::parse(fresh.json)["hasPassword"], false);

  auto with_password = call("save_webdav_config", Json{{"config", {{"url", "https://h/dav"}, {"password", "p"}}}});
  ASSERT_FALSE(with_password.ok);
  EXPECT_TRUE(Json::parse(with_password.json).get<std::string>().starts_with("写入 WebDAV 配置失败: ")) << with_password.json;
  EXPECT_FALSE(fs::exists(dir.path() / "config" / "webdav-config.json"));

  // Without a password nothing needs the store: the save goes through and says none is kept.
  auto without = call("save_webdav_config", Json{{"config", {{"url", "https://h/dav"}}}});
  ASSERT_TRUE(without.ok) << without.json;
  EXPECT_EQ(Json::parse(without.json)["hasPassword"], false);
  EXPECT_EQ(Json::parse(without.json)["url"], "https://h/dav");
  // What was saved loads again, with no password, as the save answered.
  auto reloaded = call("load_webdav_config");
  ASSERT_TRUE(reloaded.ok) << reloaded.json;
  EXPECT_EQ(reloaded.json, without.json);
  // With the settings file in place, a password that cannot be stored is still a failed
  // save, not a failed read.
  auto again = call("save_webdav_config", Json{{"config", {{"url", "https://h/dav"}, {"password", "p"}}}});
  ASSERT_FALSE(again.ok);
  EXPECT_TRUE(Json::parse(again.json).get<std::string>().starts_with("写入 WebDAV 配置失败: ")) << again.json;
}

// A slow peer on loopback: while its first request waits, every note is swapped for a
// link to an outside secret. What the walk listed is sent only from where it lies beneath
// the vault, so the secret never leaves.
TEST_F(WebDav, NotesSwappedForLinksDuringAPushAreNotSent) {
  testing::ChatCompletionsServer server;
  server.script({Json{{"status", 201}, {"delay", 0.5}, {"body", ""}}});
  fs::path vault = dir_ / "swapped";
  const std::string secret = "PRIVATE KEY 不该上传";
  fs::path outside = dir_.write("outside/id_rsa", secret);
  for (const char* note : {"a.md", "b.md", "c.md"}) dir_.write(std::string("swapped/") + note, "正文");
  save({{"enabled", true}, {"url", server.base_url("/dav")}, {"username", "u"}, {"password", "p"}, {"remotePath", "/q"}});

  std::thread swapper([&] {
    while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const char* note : {"a.md", "b.md", "c.md"}) {
      fs::remove(vault / note);
      fs::create_symlink(outside, vault / note);
    }
  });
  auto pushed = call("push_vault_to_webdav", Json{{"vaultPath", vault.string()}});
  swapper.join();
  ASSERT_TRUE(pushed.ok) << pushed.json;
  for (const auto& request : server.requests()) EXPECT_EQ(request.body.find("PRIVATE KEY"), std::string::npos) << request.path;
  // The note opened before the swap went; the two swapped before they were opened did not.
  EXPECT_EQ(Json::parse(pushed.json)["uploaded"], 1) << pushed.json;
}

}  // namespace
}  // namespace qvl::app
