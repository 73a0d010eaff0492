/*
 * Drives the agent socket end to end. Each call connects a Unix socket client to the server on
 * config_dir's pipe, sends one request line with the saved grant's token and generation, and reads
 * one reply line. FakePage records every event sent to the page and answers through respond_with
 * or explicit replies. Writes are framed by prepare and finish events, editor tools by context and
 * save, and Word exports add export. Requests take turns in state->queue, which until_waiting
 * watches. Fixture members build in declaration order: folders, state, grant, page, then server.
 */
#include "agent/agent_request.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "agent/access_commands.h"
#include "agent/agent_socket_server.h"
#include "base/identifier.h"
#include "base/json_writer.h"
#include "canonical_path.h"
#include "fake_page.h"
#include "agent/page_relay.h"
#include "plans/note_revision.h"
#include "temp_dir.h"
#include "unix_socket_client.h"
#include "vault/pipe_name.h"

namespace qvl::app {
namespace {

using core::Json;
using qvl::testing::TempDir;
using testing::FakePage;
using testing::ok_answer;

// The desktop program's agent side on a temporary vault: the real socket server, the
// real engine, and a fake page in front of the editor.
class AgentRequests : public ::testing::Test {
 protected:
  TempDir root;
  std::filesystem::path config_dir = root / "config";
  std::filesystem::path vault = make_folder("vault");
  std::filesystem::path exports = make_folder("exports");
  std::shared_ptr<AgentState> state = new_agent_state(config_dir);
  // authorise binds the vault, saves an enabled grant with export into the exports folder, and
  // keeps the stored grant whose token and generation send puts into each request.
  core::Access grant = authorise(true);
  FakePage page{state};
  // Declared after the page: it stops before the page goes.
  std::unique_ptr<AgentSocketServer> server = start();

  std::filesystem::path make_folder(const char* name) {
    std::filesystem::create_directories(root / name);
    // Canonical paths match the vault path the grant stores and the paths the page answers, so
    // comparisons do not depend on how the temporary folder was spelled.
    return *sys::canonical_path(root / name);
  }
  core::Access authorise(bool write) {
    EXPECT_TRUE(bind_agent_vault(*state, vault.string()));
    auto access = core::default_access();
    access.enabled = true;
    access.vault_path = vault.string();
    access.write = write;
    access.export_ = true;
    access.export_directory = exports.string();
    EXPECT_TRUE(agent_save_access(*state, access));
    // The grant is reloaded because each save draws a new token and generation, which the saved
    // value passed in does not carry.
    return *core::load_access(config_dir);
  }
  std::unique_ptr<AgentSocketServer> start() {
    auto started = AgentSocketServer::start(state, {}, {}, page.app);
    EXPECT_TRUE(started) << started.error();
    return started ? std::move(*started) : nullptr;
  }

  // A connected client that has sent its request line.
  sys::UnixSocketClient send(std::string_view name, Json args) {
    auto client = sys::connect_unix_socket(*core::agent_pipe_path(config_dir));
    EXPECT_TRUE(client);
    Json request{{"token", grant.token}, {"generation", grant.generation}, {"name", name}, {"args", std::move(args)}};
    EXPECT_TRUE(client->write_all(core::compact_json(request) + "\n"));
    return std::move(*client);
  }
  static Json reply_of(sys::UnixSocketClient& client) {
    // Reads at most 1 << 20 bytes, waits up to two minutes, and requires the newline that ends
    // every reply line.
    auto line = client.read_line(1 << 20, std::chrono::steady_clock::now() + std::chrono::minutes(2));
    EXPECT_TRUE(line && line->end == sys::UnixSocketClient::Line::End::newline);
    // A missing or unparsable line becomes a null Json, which the callers' comparisons then fail
    // on.
    return line ? core::read_json(line->text).value_or(Json()) : Json();
  }
  Json call(std::string_view name, Json args) {
    auto client = send(name, std::move(args));
    return reply_of(client);
  }
  std::future<Json> call_later(std::string name, Json args) {
    // name and args are copied into the task, which runs on its own thread, so the test can answer
    // the page while the call blocks.
    return std::async(std::launch::async, [this, name, args] { return call(name, args); });
  }
  // Until `n` requests wait for their turn.
  void until_waiting(std::size_t n) {
    // Polls every millisecond for up to 60000 tries, about a minute, then asserts the count so a
    // stuck queue fails the test.
    for (int i = 0; i < 60000 && state->queue.waiting() != n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(state->queue.waiting(), n);
  }
  // The prepare answer a write needs to go ahead: the bound vault, no open note and no unsaved
  // text.
  Json clean_editor() { return ok_answer({{"vault", vault.string()}, {"currentRelative", ""}, {"dirty", false}}); }
  void answer_frames_tidily() {
    page.respond_with([this](const Json& request) -> std::optional<Json> {
      if (request["kind"] == "prepare") return clean_editor();
      return ok_answer();
    });
  }
  static Json create(const std::string& path, const std::string& content) {
    // Each call gets a new operationId, so a second create of the same path is a separate
    // operation.
    return {{"path", path}, {"content", content}, {"operationId", "op-" + core::new_identifier()}};
  }
  static Json failure(const char* code, const std::string& message) {
    return {{"ok", false}, {"error", {{"code", code}, {"message", message}}}};
  }
  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> kinds() {
    std::vector<std::string> seen;
    // The kinds of all page events so far, in the order they were sent.
    for (const auto& request : page.requests()) seen.push_back(request["kind"].get<std::string>());
    return seen;
  }
};

TEST_F(AgentRequests, AWriteIsFramedByPrepareAndFinish) {
  answer_frames_tidily();
  Json args = create("a.md", "# A\n");
  auto reply = call("create_note", args);
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(read_file(vault / "a.md"), "# A\n");
  auto prepare = page.request(0);
  EXPECT_EQ(prepare["kind"], "prepare");
  EXPECT_EQ(prepare["name"], "create_note");
  EXPECT_EQ(prepare["args"], args);
  // The prepare value marks the tool as a writer; finish carries the tool's reply value and the
  // grant generation.
  EXPECT_EQ(prepare["value"], (Json{{"readOnly", false}}));
  auto finish = page.request(1);
  EXPECT_EQ(finish["kind"], "finish");
  EXPECT_EQ(finish["value"], (Json{{"ok", true}, {"result", reply["value"]}, {"generation", grant.generation}}));

  // A failing tool is reported in "finish" too; an unknown name still reaches the engine.
  auto again = call("create_note", create("a.md", "x"));
  // Events 2 and 3 are this failing create's prepare and finish, so page.request(3) holds its
  // failure.
  EXPECT_EQ(again["ok"], false);
  EXPECT_EQ(page.request(3)["value"]["ok"], false);
  EXPECT_EQ(page.request(3)["value"]["error"], again["error"]);
  EXPECT_EQ(call("no_such_tool", Json())["error"]["code"], "UNKNOWN_TOOL");
  // Three calls, each framed by one prepare and one finish, the unknown tool included.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"prepare", "finish", "prepare", "finish", "prepare", "finish"}));
}

TEST_F(AgentRequests, ThePageCanRefuseOrMisdescribeTheFrame) {
  struct Case {
    const char* what;
    Json prepare;
    Json expected_error;
    bool finished;
  };
  // A refused prepare stops before finish, so one event is sent; a prepare without a vault, or
  // naming another vault, still gets a finish carrying the same error.
  std::vector<Case> cases{
      {"refused", failure("UNSAVED_CHANGES", "有未保存的修改"),
       {{"code", "UNSAVED_CHANGES"}, {"message", "有未保存的修改"}}, false},
      {"no vault", ok_answer(Json::object()), {{"code", "IO_ERROR"}, {"message", "No such file or directory (os error 2)"}},
       true},
      {"another vault", ok_answer({{"vault", exports.string()}}), {{"code", "VAULT_CHANGED"}, {"message", kEditorVaultChanged}},
       true},
  };
  for (const auto& c : cases) {
    std::size_t before = page.requests().size();
    page.respond_with([&](const Json& request) -> std::optional<Json> {
      return request["kind"] == "prepare" ? c.prepare : ok_answer();
    });
    Json args = create("b.md", "x");
    auto reply = call("create_note", args);
    EXPECT_EQ(reply["error"], c.expected_error) << c.what;
    // before counts the events of earlier cases, so the difference is this call's own: one when
    // refused, two when finished.
    EXPECT_EQ(page.requests().size() - before, c.finished ? 2u : 1u) << c.what;
    if (c.finished) {
      EXPECT_EQ(page.request(before + 1)["value"]["error"], c.expected_error) << c.what;
    }
  }
  // No case let the tool write the note.
  EXPECT_FALSE(std::filesystem::exists(vault / "b.md"));
}

TEST_F(AgentRequests, ReadNoteOfTheUnsavedOpenNoteAnswersTheEditorsText) {
  // The responder is set inside the lambda before create runs, so this first create is framed
  // tidily.
  ASSERT_EQ(call("create_note", [&] {
              answer_frames_tidily();
              return create("notes/a.md", "# Disk\n");
            }())["ok"],
            true);
  std::string editor = "# Editor\n\n## Two\n";
  struct Case {
    const char* what;
    bool dirty;
    const char* asked;
    bool from_editor;
  };
  // The page reports notes\a.md as open. The editor's text is answered only when it is dirty and
  // the asked path names that note, with backslashes read as separators; another letter case or a
  // clean editor reads the disk.
  for (auto c : std::vector<Case>{{"dirty, same note", true, "notes/a.md", true},
                                  {"dirty, backslashes", true, "notes\\a.md", true},
                                  {"clean", false, "notes/a.md", false},
                                  {"dirty, other letter case", true, "Notes/A.md", false}}) {
    page.respond_with([&](const Json& request) -> std::optional<Json> {
      if (request["kind"] != "prepare") return ok_answer();
      // The page is told that the tool only reads, so it may run beside unsaved text.
      EXPECT_EQ(request["value"], (Json{{"readOnly", true}})) << c.what;
      return ok_answer(
          {{"vault", vault.string()}, {"currentRelative", "notes\\a.md"}, {"dirty", c.dirty}, {"content", editor}});
    });
    auto reply = call("read_note", {{"path", c.asked}});
    if (c.from_editor) {
      ASSERT_EQ(reply["ok"], true) << c.what;
      EXPECT_EQ(reply["value"]["unsaved"], true) << c.what;
      EXPECT_EQ(reply["value"]["content"], editor) << c.what;
      EXPECT_EQ(reply["value"]["path"], c.asked) << c.what;
      // The revision is that of the editor text under the forward-slash path, whichever spelling
      // was asked.
      EXPECT_EQ(reply["value"]["revision"], core::note_revision(vault, "notes/a.md", editor)) << c.what;
      EXPECT_EQ(reply["value"]["headings"].size(), 2u) << c.what;
    } else {
      EXPECT_FALSE(reply.contains("value") && reply["value"].contains("unsaved")) << c.what;
      // When the disk is read, a successful read answers the disk text; a failing read is allowed
      // too.
      if (reply["ok"] == true) {
        EXPECT_EQ(reply["value"]["content"], "# Disk\n") << c.what;
      }
    }
  }
}

TEST_F(AgentRequests, AWriteWhoseFinishFailsIsUiSyncPending) {
  // Long enough for a loaded machine to answer "prepare"; "finish" is never answered.
  state->relay_limits.answer_time = std::chrono::milliseconds(3000);
  page.respond_with([this](const Json& request) -> std::optional<Json> {
    if (request["kind"] == "prepare") return clean_editor();
    return std::nullopt;
  });
  auto reply = call("create_note", create("a.md", "x"));
  // Prepare is answered but finish times out after 3000 ms while the note is already written. The
  // error is UI_SYNC_PENDING, whose message joins kEditorTimedOut, a fixed text and the tool's
  // result as compact JSON.
  ASSERT_EQ(reply["error"]["code"], "UI_SYNC_PENDING") << reply.dump();
  std::string message = reply["error"]["message"];
  std::string head = std::string(kEditorTimedOut) + "；磁盘操作已完成，勿更换 operationId 重试。结果：";
  EXPECT_TRUE(message.starts_with(head)) << message;
  auto result = core::read_json(message.substr(head.size()));
  ASSERT_TRUE(result) << message;
  // Serialising the parsed tail again gives it back unchanged, so the message ends in exactly the
  // compact result.
  EXPECT_EQ(core::compact_json(*result), message.substr(head.size()));
  // The same result went to the page in finish, as event 1.
  EXPECT_EQ(page.request(1)["value"]["result"], *result);
  EXPECT_EQ(read_file(vault / "a.md"), "x");

  // A tool that failed keeps its own failure whatever "finish" does.
  auto failed = call("create_note", create("a.md", "y"));
  EXPECT_EQ(failed["error"]["code"], "TARGET_EXISTS") << failed.dump();
}

TEST_F(AgentRequests, ConcurrentCallsTakeTurnsAndAbandonedOnesWriteNothing) {
  // The first call takes the turn and blocks on its prepare, which the page does not answer until
  // page.reply below.
  auto first = call_later("create_note", create("a.md", "1"));
  auto prepare_a = page.request(0);
  EXPECT_EQ(prepare_a["args"]["path"], "a.md");
  auto second = call_later("create_note", create("b.md", "2"));
  // Its client leaves while it waits for its turn, as a tool server that timed out does.
  auto leaving = send("create_note", create("gone.md", "3"));
  // The second request and the leaving one both wait behind the first.
  until_waiting(2);
  { auto closed = std::move(leaving); }
  until_waiting(1);

  page.reply(prepare_a, clean_editor());
  auto finish_a = page.request(1);
  EXPECT_EQ(finish_a["kind"], "finish");
  // Only two events so far: the abandoned request never reached the page.
  EXPECT_EQ(page.requests().size(), 2u);
  page.reply(finish_a, ok_answer());
  EXPECT_EQ(first.get()["ok"], true);
  auto prepare_b = page.request(2);
  EXPECT_EQ(prepare_b["args"]["path"], "b.md");

  // A client that leaves while the page prepares: the tool never runs, the page hears why.
  auto leaves_later = send("create_note", create("late.md", "4"));
  // late.md waits behind b.md, which still holds the turn.
  until_waiting(1);
  page.reply(prepare_b, clean_editor());
  page.reply(page.request(3), ok_answer());
  EXPECT_EQ(second.get()["ok"], true);
  auto prepare_late = page.request(4);
  EXPECT_EQ(prepare_late["args"]["path"], "late.md");
  { auto closed = std::move(leaves_later); }
  page.reply(prepare_late, clean_editor());
  auto finish_late = page.request(5);
  EXPECT_EQ(finish_late["value"]["error"], (Json{{"code", "APP_UNAVAILABLE"}, {"message", kClientGone}}));
  page.reply(finish_late, ok_answer());

  answer_frames_tidily();
  EXPECT_EQ(call("get_status", Json::object())["ok"], true);
  // Eight events: prepare and finish pairs for a, b, late and get_status.
  EXPECT_EQ(page.requests().size(), 8u);
  EXPECT_FALSE(std::filesystem::exists(vault / "gone.md"));
  EXPECT_FALSE(std::filesystem::exists(vault / "late.md"));
  // Every ticket was served or abandoned, so no waiter is left.
  EXPECT_EQ(state->queue.waiting(), 0u);
}

TEST_F(AgentRequests, EditorRequests) {
  answer_frames_tidily();
  ASSERT_EQ(call("create_note", create("a.md", "x"))["ok"], true);
  ASSERT_EQ(call("create_note", create("b.md", "y"))["ok"], true);
  std::filesystem::create_directories(root / "other");
  std::ofstream(root / "other/c.md") << "z";
  Json open_a{{"vault", vault.string()}, {"absolutePath", (vault / "a.md").string()}, {"relativePath", "a.md"}};
  Json selected = open_a;
  selected["selection"] = {{"text", "s"}};
  Json elsewhere{{"vault", (root / "other").string()}, {"absolutePath", (root / "other/c.md").string()}};
  struct Case {
    const char* tool;
    Json args;
    Json context;
    Json expected;  // the reply
  };
  std::vector<Case> cases{
      {"get_current_note", Json::object(), open_a, {{"ok", true}, {"value", {{"relativePath", "a.md"}}}}},
      {"get_selection", Json::object(), open_a, {{"ok", true}, {"value", nullptr}}},
      {"get_selection", Json::object(), selected,
       {{"ok", true}, {"value", {{"text", "s"}}}}},
      {"get_current_note", Json::object(), elsewhere, failure("PERMISSION_DENIED", "当前笔记不在授权笔记库内")},
      {"save_current_note", {{"path", "b.md"}}, open_a, failure("CONTEXT_CHANGED", "当前笔记已切换，请重新读取")},
      {"save_current_note", {{"path", "a.md"}}, open_a, {{"ok", true}, {"value", {{"saved", true}}}}},
      {"save_current_note", Json::object(), open_a, {{"ok", true}, {"value", {{"saved", true}}}}},
  };
  for (const auto& c : cases) {
    std::size_t before = page.requests().size();
    // Context answers the case's editor state; any other event, the save, answers saved true.
    page.respond_with([&](const Json& request) -> std::optional<Json> {
      return request["kind"] == "context" ? ok_answer(c.context) : ok_answer({{"saved", true}});
    });
    EXPECT_EQ(call(c.tool, c.args), c.expected) << c.tool << " " << c.args.dump();
    auto requests = page.requests();
    ASSERT_GT(requests.size(), before);
    EXPECT_EQ(requests[before]["kind"], "context");
    // get_selection asks context under its own name; get_current_note and save_current_note both
    // ask it as get_current_note.
    EXPECT_EQ(requests[before]["name"], c.tool == std::string("get_selection") ? "get_selection" : "get_current_note");
    // A second event appears only when the save went ahead, and it carries the open note's
    // absolute path and the grant generation.
    if (requests.size() - before == 2) {
      EXPECT_EQ(requests[before + 1]["kind"], "save");
      EXPECT_EQ(requests[before + 1]["value"],
                (Json{{"expectedPath", (vault / "a.md").string()}, {"generation", grant.generation}}));
    }
  }

  // Without the write right the page is not even asked.
  grant = authorise(false);
  std::size_t before = page.requests().size();
  EXPECT_EQ(call("save_current_note", Json::object()), failure("PERMISSION_DENIED", "写入未授权"));
  EXPECT_EQ(page.requests().size(), before);
}

TEST_F(AgentRequests, WordExportIsRenderedByThePageAndPublished) {
  answer_frames_tidily();
  ASSERT_EQ(call("create_note", create("a.md", "# A\n"))["ok"], true);
  page.respond_with([this](const Json& request) -> std::optional<Json> {
    if (request["kind"] == "prepare") return clean_editor();
    // The fake page writes the destination it is given in the export event, as a renderer would.
    if (request["kind"] == "export") std::ofstream(request["value"]["destination"].get<std::string>()) << "DOCX";
    return ok_answer();
  });
  auto reply = call("export_note", {{"path", "a.md"}, {"format", "docx"}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  std::filesystem::path output = reply["value"]["path"].get<std::string>();
  EXPECT_EQ(output.parent_path(), exports);
  EXPECT_EQ(reply["value"], (Json{{"path", output.string()}, {"format", "docx"}, {"sectionDate", nullptr}}));
  EXPECT_EQ(read_file(output), "DOCX");
  // Events 0 and 1 frame the create and 2 is the export's prepare, so 3 is the export event.
  auto export_request = page.request(3);
  EXPECT_EQ(export_request["kind"], "export");
  std::string destination = export_request["value"]["destination"];
  // The page renders into a hidden .qvl-export- name in the export folder, and the result is then
  // answered under its own path there.
  EXPECT_TRUE(destination.starts_with((exports / ".qvl-export-").string())) << destination;
  EXPECT_TRUE(destination.ends_with(".docx")) << destination;
  EXPECT_EQ(export_request["value"]["title"], "a");
  EXPECT_EQ(export_request["value"]["markdown"], "# A\n");
  EXPECT_EQ(export_request["value"]["notePath"], (vault / "a.md").string());

  // A page that answers after the time-out: its file goes again when its answer comes.
  state->relay_limits.export_time = std::chrono::milliseconds(100);
  page.respond_with([this](const Json& request) -> std::optional<Json> {
    if (request["kind"] == "prepare") return clean_editor();
    if (request["kind"] == "export") return std::nullopt;
    return ok_answer();
  });
  auto late = call("export_note", {{"path", "a.md"}, {"format", "pdf"}});
  EXPECT_EQ(late["error"], (Json{{"code", "APP_UNAVAILABLE"}, {"message", kEditorTimedOut}}));
  // Event 4 was the first export's finish, so 5 and 6 are this call's prepare and export.
  auto slow = page.request(6);
  ASSERT_EQ(slow["kind"], "export");
  std::ofstream(slow["value"]["destination"].get<std::string>()) << "PDF";
  page.reply(slow, ok_answer());
  // Once the late answer is in, no temporary export file is left in the folder.
  for (const auto& entry : std::filesystem::directory_iterator(exports)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".qvl-export-")) << entry.path();
  }
  // A finish still follows the timed-out export.
  EXPECT_EQ(page.request(7)["kind"], "finish");
}

TEST_F(AgentRequests, RestoreTakesItsTurnLikeAnyRequest) {
  answer_frames_tidily();
  auto created = call("create_note", create("a.md", "x"));
  ASSERT_EQ(created["ok"], true);
  std::string operation = created["value"]["operationId"];

  // With no responder the page answers nothing, so b's call holds the turn on its unanswered
  // prepare.
  page.respond_with({});
  auto held = call_later("create_note", create("b.md", "y"));
  auto prepare_b = page.request(2);
  // The page command agent_restore is sent while b holds the turn, and it queues like a socket
  // request.
  auto restore = page.call_later("agent_restore", {{"operationId", operation}});
  until_waiting(1);
  page.reply(prepare_b, clean_editor());
  auto finish_b = page.request(3);
  EXPECT_EQ(finish_b["kind"], "finish");
  page.reply(finish_b, ok_answer());
  EXPECT_EQ(held.get()["ok"], true);
  auto prepare_restore = page.request(4);
  EXPECT_EQ(prepare_restore["kind"], "prepare");
  // The restore is framed as the tool restore_operation, with a restoreId of its own in its args.
  EXPECT_EQ(prepare_restore["name"], "restore_operation");
  answer_frames_tidily();
  page.reply(prepare_restore, clean_editor());
  auto restored = restore.get();
  EXPECT_TRUE(restored.ok) << restored.json;
  // Restoring the create removed the note it made.
  EXPECT_FALSE(std::filesystem::exists(vault / "a.md"));

  // A second restore of the same operation is a restore of its own, not a replay.
  (void)page.call("agent_restore", {{"operationId", operation}});
  // Event 5 is the first restore's finish, so event 6 is the second restore's prepare.
  auto ids = std::vector<std::string>{prepare_restore["args"]["restoreId"], page.request(6)["args"]["restoreId"]};
  EXPECT_NE(ids[0], ids[1]);
  for (const auto& id : ids) EXPECT_TRUE(core::has_identifier_form(id)) << id;
  EXPECT_EQ(page.request(6)["args"]["operationId"], operation);

  // Without its argument nothing reaches the page.
  std::size_t before = page.requests().size();
  // A restore without operationId fails before any event is sent to the page.
  EXPECT_FALSE(page.call("agent_restore", Json::object()).ok);
  EXPECT_EQ(page.requests().size(), before);
}

}  // namespace
}  // namespace qvl::app
