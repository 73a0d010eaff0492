// The server role on the wire: raw lines written to qvl-mcp-test-server's standard
// input, its answers read back from its standard output.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "mcp_test_support.h"
#include "rpc_message.h"

namespace qvl::mcp {
namespace {

using core::Json;
using testing::initialize_line;
using testing::kInitialized;
using testing::RawServer;

// The _meta members a stateless request carries in its params: a protocol version and client
// capabilities. It has no surrounding braces, so callers can append it after other params members.
// The stateless table shows that a version without capabilities (id 6) is refused with invalid
// params.
const std::string kEnvelope =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";

// One raw input line and what must come back for it.
struct Case {
  std::string line;
  // The answer's expected members: "id" and either "result" (compared whole) or "error"
  // (its code, and its message and data when given). None: no answer at all.
  std::optional<Json> answer;
};

// Leaves the message free: expect_answer then only requires it to be a string.
Json error(const Json& id, int code) { return Json{{"id", id}, {"error", {{"code", code}}}}; }
// Used for method-not-found rows, where the message must be exactly the method name.
Json error(const Json& id, int code, const std::string& message) {
  return Json{{"id", id}, {"error", {{"code", code}, {"message", message}}}};
}
Json result(const Json& id, const Json& value) { return Json{{"id", id}, {"result", value}}; }

// Checks the jsonrpc member and the id, including whether it is a string. It then compares either
// the result whole or the error's code, plus message and data only where expected names them.
void expect_answer(const Json& actual, const Json& expected, const std::string& line) {
  // Tags every failure below with the line that was sent, so a failing table row can be
  // identified.
  SCOPED_TRACE(line);
  EXPECT_EQ(actual.value("jsonrpc", ""), "2.0");
  // ASSERT_* returns from this helper only, so the remaining rows of a table still run.
  ASSERT_TRUE(actual.contains("id"));
  EXPECT_EQ(actual["id"], expected["id"]);
  // The id keeps its JSON type: "1" is not 1.
  EXPECT_EQ(actual["id"].is_string(), expected["id"].is_string());
  if (expected.contains("result")) {
    ASSERT_TRUE(actual.contains("result")) << core::compact_json(actual);
    EXPECT_EQ(actual["result"], expected["result"]);
    EXPECT_FALSE(actual.contains("error"));
  } else {
    ASSERT_TRUE(actual.contains("error")) << core::compact_json(actual);
    EXPECT_FALSE(actual.contains("result"));
    const Json& e = actual["error"];
    EXPECT_EQ(e["code"], expected["error"]["code"]) << core::compact_json(actual);
    // Even when no message is expected, one must be present and be a string.
    EXPECT_TRUE(e["message"].is_string());
    for (const char* key : {"message", "data"}) {
      if (expected["error"].contains(key)) {
        EXPECT_EQ(e[key], expected["error"][key]);
      }
    }
  }
}

// Sends each line and checks its answer; a line that must stay unanswered is followed
// by a marker request, whose answer must come next.
void converse(RawServer& server, const std::vector<Case>& cases, const std::string& marker_params = "") {
  // Counts markers so each marker request has its own id: "marker-1", "marker-2", and so on.
  int marker = 0;
  for (const auto& c : cases) {
    server.send(c.line);
    if (c.answer) {
      expect_answer(server.next(), *c.answer, c.line);
      continue;
    }
    // No answer can be awaited for a silent line, so a ping follows it and the very next answer
    // must carry the ping's id. Any other answer fails the row.
    std::string id = "marker-" + std::to_string(++marker);
    // marker_params must begin with a comma. Only the id is compared, so the stateless table's
    // method-not-found error for ping still marks the spot.
    server.send(R"({"jsonrpc":"2.0","id":")" + id + R"(","method":"ping")" + marker_params + "}");
    Json next = server.next();
    EXPECT_EQ(next["id"], id) << "unexpected answer to " << c.line << ": " << core::compact_json(next);
  }
}

// Covers the initialize-based revisions on one server: requests before the handshake, the
// handshake itself, and requests after it. The large id 9007199254740993 is above 2^53, where a
// double would lose its last digit. Its answer must therefore compare equal to the same value held
// as an unsigned integer.
TEST(Wire, HandshakeRevisionsTable) {
  RawServer server;
  // Rows run in order on one server, so each row sees the state left by the rows before it. Before
  // initialize, lines that cannot be read as JSON get a parse error with a null id. An id of null,
  // a fraction or a boolean gets invalid request, also with a null id. A missing jsonrpc or
  // method, or a non-string method, gets invalid request with the id echoed. Empty lines,
  // notifications and responses get no answer. Once initialized, a second initialize (id 20) is
  // refused, and unknown methods name themselves in the error message.
  converse(server, {
      // Before initialize.
      {"garbage", error(nullptr, kParseError)},
      {R"({"jsonrpc":"2.0","id":1,"id":2,"method":"ping"})", error(nullptr, kParseError)},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"p\xff\"}", error(nullptr, kParseError)},
      {"", std::nullopt},
      {R"("just text")", error(nullptr, kInvalidRequest)},
      {R"({"jsonrpc":"2.0","id":"p","method":"ping"})", result("p", Json::object())},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", error(1, kInvalidParams)},
      {R"([{"jsonrpc":"2.0","id":2,"method":"ping"}])", error(nullptr, kInvalidRequest)},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", error(nullptr, kInvalidRequest)},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", error(nullptr, kInvalidRequest)},
      {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", error(nullptr, kInvalidRequest)},
      {R"({"id":3,"method":"ping"})", error(3, kInvalidRequest)},
      {R"({"jsonrpc":"2.0","id":4})", error(4, kInvalidRequest)},
      {R"({"jsonrpc":"2.0","id":5,"method":7})", error(5, kInvalidRequest)},
      {R"({"jsonrpc":"2.0","id":6,"method":"ping","params":[]})", error(6, kInvalidParams)},
      {R"({"jsonrpc":"2.0","id":7,"method":"ping","params":null})", error(7, kInvalidRequest)},
      {R"({"jsonrpc":"2.0","id":8,"method":"initialize","params":{}})", error(8, kInvalidParams)},
      {R"({"jsonrpc":"2.0","method":"notifications/whatever"})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":99,"result":{}})", std::nullopt},
      // The handshake, then requests with ids of both kinds.
      {initialize_line("2025-06-18", "\"init\""),
       result("init", Json{{"protocolVersion", "2025-06-18"},
                           {"capabilities", {{"tools", Json::object()}}},
                           {"serverInfo", {{"name", "qvl-mcp-test-server"}, {"version", "1.0.0"}}},
                           {"instructions", "Echo server for tests."}})},
      {kInitialized, std::nullopt},
      {R"({"jsonrpc":"2.0","id":"s-1","method":"tools/call","params":{"name":"echo","arguments":{"text":"a"}}})",
       result("s-1", Json{{"content", Json::array({Json{{"type", "text"}, {"text", "a"}}})},
                          {"structuredContent", {{"text", "a"}}}})},
      {R"({"jsonrpc":"2.0","id":"1","method":"ping"})", result("1", Json::object())},
      {R"({"jsonrpc":"2.0","id":0,"method":"ping"})", result(0, Json::object())},
      {R"({"jsonrpc":"2.0","id":-7,"method":"ping"})", result(-7, Json::object())},
      {R"({"jsonrpc":"2.0","id":9007199254740993,"method":"ping"})",
       result(Json(std::uint64_t{9007199254740993}), Json::object())},
      {R"({"jsonrpc":"2.0","id":10,"method":"qvl/nope"})", error(10, kMethodNotFound, "qvl/nope")},
      {R"({"jsonrpc":"2.0","id":11,"method":"logging/setLevel","params":{"level":"info"}})",
       error(11, kMethodNotFound, "logging/setLevel")},
      {R"({"jsonrpc":"2.0","id":12,"method":"server/discover"})", error(12, kMethodNotFound, "server/discover")},
      {R"({"jsonrpc":"2.0","id":13,"method":"tools/call","params":{"name":3}})", error(13, kInvalidParams)},
      {R"({"jsonrpc":"2.0","id":14,"method":"tools/call","params":{"name":"echo","arguments":[1]}})",
       error(14, kInvalidParams)},
      {R"({"jsonrpc":"2.0","id":15,"method":"tools/list","params":{"cursor":5}})", error(15, kInvalidParams)},
      {R"({"jsonrpc":"2.0","id":16,"method":"prompts/list"})", result(16, Json{{"prompts", Json::array()}})},
      {R"({"jsonrpc":"2.0","id":17,"method":"resources/list"})", result(17, Json{{"resources", Json::array()}})},
      {R"({"jsonrpc":"2.0","id":18,"method":"resources/templates/list"})",
       result(18, Json{{"resourceTemplates", Json::array()}})},
      {R"({"jsonrpc":"2.0","id":19,"method":"completion/complete","params":{"ref":{"type":"ref/prompt","name":"x"},"argument":{"name":"a","value":"b"}}})",
       result(19, Json{{"completion", {{"values", Json::array()}}}})},
      {initialize_line("2025-06-18", "20"), error(20, kInvalidRequest)},
      // Cancelling what is not running is ignored.
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":12345}})", std::nullopt},
      // Only 2025-03-26 has batches.
      {R"([{"jsonrpc":"2.0","id":21,"method":"ping"}])", error(nullptr, kInvalidRequest)},
  });
}

// A fresh server per case, since a second initialize is refused. A known initialize revision is
// echoed back. One usable only statelessly, or one never heard of, is answered with the newest
// revision initialize offers.
TEST(Wire, NegotiatesTheRevision) {
  for (auto [requested, answered] : std::vector<std::pair<std::string, std::string>>{
           {"2024-11-05", "2024-11-05"},
           {"2025-03-26", "2025-03-26"},
           {"2025-11-25", "2025-11-25"},
           {"2026-07-28", "2025-11-25"},  // never answered through initialize
           {"1999-01-01", "2025-11-25"}}) {
    RawServer server;
    server.send(initialize_line(requested));
    Json answer = server.next();
    EXPECT_EQ(answer["result"]["protocolVersion"], answered) << requested;
  }
}

// Under the one revision with batches, an array of requests gets a single array of answers.
TEST(Wire, BatchesUnder20250326) {
  RawServer server;
  server.send(initialize_line("2025-03-26"));
  // Discards the initialize answer; the notification after it has none to discard.
  server.next();
  server.send(kInitialized);
  // Five members: a ping, a notification, a tools/list with a string id, an unknown method, and
  // the number 7, which cannot be a request.
  server.send(R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/x"},)"
              R"({"jsonrpc":"2.0","id":"two","method":"tools/list"},{"jsonrpc":"2.0","id":3,"method":"qvl/nope"},7])");
  Json batch = server.next();
  ASSERT_TRUE(batch.is_array());
  // The notification is not answered, and the 7 gets an invalid-request answer with a null id,
  // giving 4 answers.
  ASSERT_EQ(batch.size(), 4u);  // the notification is not answered
  std::vector<std::string> ids;
  for (const Json& answer : batch) ids.push_back(core::compact_json(answer["id"]));
  std::sort(ids.begin(), ids.end());
  // Sorting makes the check independent of answer order. '"' sorts before digits and "null" after
  // them, giving "\"two\"", "1", "3", "null".
  EXPECT_EQ(ids, (std::vector<std::string>{"\"two\"", "1", "3", "null"}));

  // An empty array is an invalid request. An array holding only notifications produces nothing,
  // not even an empty array.
  converse(server, {
      {"[]", error(nullptr, kInvalidRequest)},
      {R"([{"jsonrpc":"2.0","method":"notifications/x"}])", std::nullopt},
  });
}

TEST(Wire, BatchMemberInitializeIsRefused) {
  RawServer server;
  server.send(initialize_line("2025-03-26"));
  server.next();
  // initialize sent as a batch member, with id 5, is refused in its own slot of the answer array.
  server.send("[" + initialize_line("2025-03-26", "5") + "]");
  Json batch = server.next();
  ASSERT_TRUE(batch.is_array());
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0]["error"]["code"], kInvalidRequest);
}

// No initialize at all: every request carries the envelope. Results report resultType "complete"
// and the server info in _meta, and list results add ttlMs 0 and cacheScope "private". ping is no
// method here. An unknown version gets its own error code, whose data lists the requested version
// and every supported one.
TEST(Wire, StatelessRevisionTable) {
  const Json server_info = {{"name", "qvl-mcp-test-server"}, {"version", "1.0.0"}};
  const Json meta = {{"io.modelcontextprotocol/serverInfo", server_info}};
  // id is raw JSON, so string ids come quoted ("\"t\""). A comma goes in only when params is
  // non-empty. For example, request("1", "server/discover") yields
  // {"jsonrpc":"2.0","id":1,"method":"server/discover","params":{"_meta":{...}}}.
  auto request = [&](const std::string& id, const std::string& method, const std::string& params = "") {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":")" + method + R"(","params":{)" + params +
           (params.empty() ? "" : ",") + kEnvelope + "}}";
  };
  RawServer server;
  // The last argument gives each marker ping the envelope, so it is read as a stateless request.
  // Its method-not-found answer still carries the marker id.
  converse(server,
           {
               {request("1", "server/discover"),
                result(1, Json{{"resultType", "complete"},
                               {"supportedVersions",
                                Json::array({"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"})},
                               {"capabilities", {{"tools", Json::object()}}},
                               {"instructions", "Echo server for tests."},
                               {"ttlMs", 0},
                               {"cacheScope", "private"},
                               {"_meta", meta}})},
               {request("\"t\"", "tools/call", R"("name":"echo","arguments":{"text":"b"})"),
                result("t", Json{{"resultType", "complete"},
                                 {"content", Json::array({Json{{"type", "text"}, {"text", "b"}}})},
                                 {"structuredContent", {{"text", "b"}}},
                                 {"_meta", meta}})},
               {request("2", "prompts/list"),
                result(2, Json{{"prompts", Json::array()},
                               {"resultType", "complete"},
                               {"ttlMs", 0},
                               {"cacheScope", "private"},
                               {"_meta", meta}})},
               {request("3", "ping"), error(3, kMethodNotFound, "ping")},
               {request("4", "qvl/nope"), error(4, kMethodNotFound, "qvl/nope")},
               {R"({"jsonrpc":"2.0","id":5,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2030-01-01","io.modelcontextprotocol/clientCapabilities":{}}}})",
                Json{{"id", 5},
                     {"error",
                      {{"code", kUnsupportedProtocolVersion},
                       {"data",
                        {{"requested", "2030-01-01"},
                         {"supported",
                          Json::array({"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"})}}}}}}},
               {R"({"jsonrpc":"2.0","id":6,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})",
                error(6, kInvalidParams)},
               {R"({"jsonrpc":"2.0","id":7,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":7,"io.modelcontextprotocol/clientCapabilities":{}}}})",
                error(7, kInvalidParams)},
               // Without the envelope and without initialize nothing is served.
               {R"({"jsonrpc":"2.0","id":8,"method":"tools/list"})", error(8, kInvalidParams)},
           },
           "," R"("params":{)" + kEnvelope + "}");

  // A subscription is acknowledged with an empty filter and stays open until cancelled.
  server.send(request("\"sub\"", "subscriptions/listen", R"("notifications":{"toolsListChanged":true})"));
  // The listen request is answered by a notification, not a response. Its subscription id is the
  // request's own id, "sub".
  Json ack = server.next();
  EXPECT_EQ(ack["method"], "notifications/subscriptions/acknowledged");
  EXPECT_EQ(ack["params"]["_meta"]["io.modelcontextprotocol/subscriptionId"], "sub");
  EXPECT_EQ(ack["params"]["notifications"], Json::object());
  // A stateless cancellation also carries the envelope and names the subscription by its request
  // id.
  server.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"sub",)" + kEnvelope + "}}");
  server.send(request("9", "tools/list"));
  // The next message read must be the answer to 9.
  EXPECT_EQ(server.next()["id"], 9);
}

// An echo with wait set does not finish by itself; only the cancellation ends it.
TEST(Wire, CancelledCallIsNeverAnswered) {
  RawServer server;
  server.send(initialize_line("2025-11-25"));
  server.next();
  server.send(kInitialized);
  server.send(R"({"jsonrpc":"2.0","id":"w","method":"tools/call","params":{"name":"echo","arguments":{"text":"x","wait":true}}})");
  server.send(R"({"jsonrpc":"2.0","id":"e","method":"tools/call","params":{"name":"echo","arguments":{"text":"while waiting"}}})");
  // The second call is answered while the first still runs: requests run concurrently.
  EXPECT_EQ(server.next()["id"], "e");
  // After this, "w" must never produce an answer, neither before the ping's answer nor before the
  // output ends.
  server.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"w","reason":"test"}})");
  server.send(R"({"jsonrpc":"2.0","id":"after","method":"ping"})");
  EXPECT_EQ(server.next()["id"], "after");
  // Ending the input lets the server finish. An empty next_line shows no late answer to "w" was
  // still pending.
  server.close_input();
  EXPECT_EQ(server.next_line(), std::nullopt);
  // Compared whole with the status an orderly end of input gives after the handshake.
  EXPECT_EQ(server.wait(), (ExitStatus{0, 0}));
}

TEST(Wire, EndOfInput) {
  {
    // In the middle of a line after the handshake: the cut line is dropped, exit 0.
    RawServer server;
    server.send(initialize_line("2025-11-25"));
    server.next();
    server.send(kInitialized);
    // The text given to write stops in the middle of a request, so that request is never complete.
    server.write(R"({"jsonrpc":"2.0","id":2,"method":"pi)");
    server.close_input();
    EXPECT_EQ(server.next_line(), std::nullopt);
    EXPECT_EQ(server.wait(), (ExitStatus{0, 0}));
  }
  {
    // Before the handshake completed: the service reports the failure.
    RawServer server;
    // Two requests in one write: the first ends with "\n" and is answered before any handshake,
    // while the second is cut. Ending the input now gives status {1, 0} instead of {0, 0}.
    server.write(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n" R"({"jsonrpc":"2.0","id":2,"meth)");
    EXPECT_EQ(server.next()["id"], 1);
    server.close_input();
    EXPECT_EQ(server.next_line(), std::nullopt);
    EXPECT_EQ(server.wait(), (ExitStatus{1, 0}));
  }
}

TEST(Wire, ThirtyMebibyteLineAndCrLf) {
  RawServer server;
  // An initialize line ended by "\r\n" must still be read; its answer carries id 1.
  server.write(initialize_line("2025-11-25") + "\r\n");
  EXPECT_EQ(server.next()["id"], 1);
  server.send(kInitialized);
  // 30u << 20 = 31,457,280 bytes of 'q', which with the request around it make one line of over 30
  // MiB.
  std::string text(30u << 20, 'q');
  server.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","arguments":{"summary":true,"text":")" +
              text + R"("}}})");
  Json answer = server.next();
  // With summary set, the echo reports the text's length, 31457280, rather than sending the text
  // back.
  EXPECT_EQ(answer["result"]["structuredContent"]["length"], text.size());
}

}  // namespace
}  // namespace qvl::mcp
