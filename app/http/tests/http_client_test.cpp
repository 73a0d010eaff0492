/*
 * Exercises perform, url_host, is_loopback_host and reason_phrase against a local scripted server:
 * each test scripts the answers the server will give, sends requests through perform, then checks
 * both what came back and what the server recorded. The server's request log grows across calls
 * within a test, so counts and indexes include every earlier exchange.
 */
#include "http/http_client.h"

#include <gtest/gtest.h>

#include "chat_completions_server.h"

namespace qvl::http {
namespace {

using core::Json;
using testing::ChatCompletionsServer;

// A JSON POST with a bearer token and a 1500 ms total limit; that short limit is what turns the
// delayed and stalled answers below into time-outs instead of a hung test.
Request post_to(const ChatCompletionsServer& server, std::string path) {
  Request request;
  request.method = "POST";
  request.url = server.base_url(path);
  request.headers = {{"Content-Type", "application/json"}};
  request.bearer = BearerToken{"sk-abc"};
  request.body = R"({"a":1})";
  request.limits.total = std::chrono::milliseconds(1500);
  return request;
}

// The 307 comes back as an ordinary Response because max_redirects defaults to 0, so the server
// sees one request; the Authorization header must come from the bearer field, and no Expect header
// may be sent.
TEST(HttpPerform, PostsWithOurHeadersAndFollowsNoRedirect) {
  ChatCompletionsServer server;
  server.script({Json{{"status", 307}, {"body", "moved"}, {"headers", {{"Location", "/elsewhere"}}}}});
  auto answer = perform(post_to(server, "/chat"));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 307);
  EXPECT_EQ(answer->body, "moved");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/chat");
  EXPECT_EQ(requests[0].body, R"({"a":1})");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-abc");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("Accept"), "*/*");
  EXPECT_FALSE(requests[0].has_header("Expect"));
}

TEST(HttpPerform, StreamsABodyUnderItsOwnMethodWithBasicCredentials) {
  ChatCompletionsServer server;
  server.script({Json{{"status", 201}}});
  // 200000 bytes are streamed through body_source: the lambda hands out min(size, remaining) bytes
  // per call and returns 0 once `given` reaches the length.
  const std::string bytes(200000, 'x');
  std::size_t given = 0;
  Request request;
  request.method = "PUT";
  request.url = server.base_url("/dav/a%20b.md");
  request.basic = BasicCredentials{"u", ""};
  request.body_source = BodySource{bytes.size(), [&](char* buffer, std::size_t size) -> std::optional<std::size_t> {
                                     std::size_t n = std::min(size, bytes.size() - given);
                                     std::copy_n(bytes.data() + given, n, buffer);
                                     given += n;
                                     return n;
                                   }};
  // A total limit of 0 removes the overall deadline, leaving the 30-second low-speed rule as the
  // only end for a stalled upload.
  request.limits.total = std::chrono::milliseconds(0);
  request.limits.low_speed_time = std::chrono::seconds(30);
  auto answer = perform(request);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 201);

  // A source that gives up ends the request as a failure to send, and a body-less
  // PROPFIND still follows no redirect: the credentials stay with the host they were for.
  Request aborted = request;
  // The copy keeps everything but swaps in a reader that returns nullopt, which must abort the
  // request as kSendFailed.
  aborted.body_source->read = [](char*, std::size_t) -> std::optional<std::size_t> { return std::nullopt; };
  auto refused = perform(aborted);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FailureKind::kSendFailed);

  // The 301 points at another loopback address; with max_redirects left at 0 it is returned as the
  // answer, not followed.
  server.script({Json{{"status", 301}, {"headers", {{"Location", "http://127.0.0.2/elsewhere"}}}}});
  Request propfind;
  propfind.method = "PROPFIND";
  propfind.url = server.base_url("/dav");
  propfind.headers = {{"Depth", "0"}};
  propfind.basic = BasicCredentials{"名", "p:w"};
  auto moved = perform(propfind);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->status, 301);

  auto requests = server.requests();
  // At least two, because the aborted PUT may or may not have reached the server; that is also why
  // the PROPFIND is checked as the last request rather than by index.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].path, "/dav/a%20b.md");
  EXPECT_EQ(requests[0].body, bytes);
  EXPECT_EQ(requests[0].header("Authorization"), "Basic dTo=");
  EXPECT_FALSE(requests[0].has_header("Content-Type"));
  EXPECT_EQ(requests.back().method, "PROPFIND");
  EXPECT_EQ(requests.back().header("Depth"), "0");
  // The user name is not ASCII and the password holds a colon; the expected value shows both go
  // into the header unchanged.
  EXPECT_EQ(requests.back().header("Authorization"), "Basic 5ZCNOnA6dw==");
}

TEST(HttpPerform, TellsItsFailuresApart) {
  ChatCompletionsServer server;
  // Each case leans on post_to's 1500 ms limit: a 4-second delay before the status line must end
  // as kTimeoutBeforeAnswer, a 4-second stall after the body began as kTimeoutInBody, and 2048
  // bytes against a 1024-byte cap as kBodyFailed.
  struct Case {
    const char* what;
    Json answer;
    std::size_t cap;
    FailureKind kind;
  } cases[] = {
      {"no status line in time", Json{{"delay", 4}, {"body", "{}"}}, 1024, FailureKind::kTimeoutBeforeAnswer},
      {"body stalls", Json{{"stall", 4}, {"body", std::string(64, 'x')}}, 1024, FailureKind::kTimeoutInBody},
      {"body over the cap", Json{{"body", std::string(2048, 'x')}}, 1024, FailureKind::kBodyFailed},
  };
  for (const auto& c : cases) {
    server.script({c.answer});
    Request request = post_to(server, "/chat");
    request.limits.body_bytes = c.cap;
    auto answer = perform(request);
    ASSERT_FALSE(answer) << c.what;
    EXPECT_EQ(answer.error().kind, c.kind) << c.what << ": " << answer.error().message;
  }

  // Only an interim answer, then bytes that are no HTTP: what happened, not libcurl's text.
  server.script({Json{{"status", 100}, {"body", "x"}}});
  // A 100 followed by bytes that are not HTTP must give kSendFailed with the fixed message below,
  // not the transport library's own text.
  auto interim = perform(post_to(server, "/chat"));
  ASSERT_FALSE(interim);
  EXPECT_EQ(interim.error().kind, FailureKind::kSendFailed);
  EXPECT_EQ(interim.error().message,
            "服务器只回答了 HTTP 100，没有给出最终结果；请检查地址是否指向 WebDAV 或 HTTP 服务本身");

  Request refused;
  refused.url = "http://127.0.0.1:1/";
  auto answer = perform(refused);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, FailureKind::kSendFailed);
}

TEST(HttpPerform, NamesTheStatusOfAnAnswerItCutShort) {
  ChatCompletionsServer server;
  Request get;
  get.url = server.base_url("/manifest");
  get.limits.body_bytes = 1024;
  get.max_redirects = 5;

  server.script({Json{{"status", 200}, {"body", std::string(1025, 'x')}}});
  auto over = perform(get);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, FailureKind::kBodyFailed);
  EXPECT_EQ(over.error().status, 200);
  EXPECT_EQ(over.error().message, "response body is larger than 1024 bytes");

  // Redirects lead to https only, even from a plain address.
  server.script({Json{{"status", 302}, {"body", ""}, {"headers", {{"Location", server.base_url("/other")}}}}});
  // Although max_redirects is 5, the redirect to a plain http address is refused; a count of 2
  // (the capped GET plus this one) shows the target was never requested.
  auto redirected = perform(get);
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error().status, 302) << redirected.error().message;
  EXPECT_EQ(server.requests().size(), 2u);

  Request closed;
  closed.url = "http://127.0.0.1:1/";
  auto refused = perform(closed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 0);
}

TEST(HttpPerform, RefusesLineBreaksInHeadersAndOtherSchemes) {
  Request request;
  request.url = "http://127.0.0.1:1/";
  // A CR LF inside the token must be refused as kSetup before any connection is tried, so it can
  // never become an extra header line.
  request.bearer = BearerToken{"sk\r\nX-Injected: 1"};
  auto broken = perform(request);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, FailureKind::kSetup);

  Request plain;
  plain.url = "http://127.0.0.1:1/";
  plain.https_only = true;
  auto refused = perform(plain);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FailureKind::kSendFailed) << refused.error().message;
}

TEST(UrlHost, NamesLoopbackOnlyForThisMachine) {
  struct Case {
    const char* url;
    const char* host;
    bool loopback;
  } cases[] = {
      {"http://127.0.0.1:8080/v1", "127.0.0.1", true},
      {"http://LOCALHOST/v1", "localhost", true},
      {"http://[::1]:9/v1", "::1", true},
      {"http://127.0.0.1.evil.example/v1", "127.0.0.1.evil.example", false},
      {"http://api.example.com/v1", "api.example.com", false},
  };
  for (const auto& c : cases) {
    auto host = url_host(c.url);
    ASSERT_TRUE(host) << c.url;
    EXPECT_EQ(*host, c.host);
    EXPECT_EQ(is_loopback_host(*host), c.loopback) << c.url;
  }
  EXPECT_FALSE(url_host("not a url"));
  EXPECT_EQ(reason_phrase(404), "Not Found");
  EXPECT_EQ(reason_phrase(599), "");
}

}  // namespace
}  // namespace qvl::http
