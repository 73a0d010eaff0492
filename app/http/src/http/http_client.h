#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvl::http {

// How a request proves who sends it. The header is built here, never by the caller, so
// a secret never passes through a general header list.
struct BearerToken {
  std::string token;
};

// HTTP Basic authentication (RFC 7617): the user name and the password as given, the
// colon and the password part sent also when the password is empty.
struct BasicCredentials {
  std::string username;
  std::string password;
};

// A request body read piece by piece, so a large file is never held whole in memory.
// `read` fills at most `size` bytes and answers how many it wrote (0 once all `length`
// bytes are given), or none to abort the request; the caller keeps its own reason.
struct BodySource {
  std::uint64_t length = 0;
  std::function<std::optional<std::size_t>(char* buffer, std::size_t size)> read;
};

struct Limits {
  // Connecting (name lookup and TLS included) must finish within this.
  std::chrono::milliseconds connect = std::chrono::seconds(10);
  // The whole exchange, from connecting to the last byte of the body; zero sets no such
  // limit (then only the low-speed limit below ends a stalled transfer).
  std::chrono::milliseconds total = std::chrono::seconds(60);
  // A transfer slower than `low_speed_bytes` a second for `low_speed_time` is ended as a
  // time-out; none when `low_speed_time` is zero.
  std::size_t low_speed_bytes = 1;
  std::chrono::seconds low_speed_time{0};
  // A body longer than this is refused rather than held in memory.
  std::size_t body_bytes = 16 * 1024 * 1024;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<BearerToken> bearer;
  std::optional<BasicCredentials> basic;
  std::string body;
  // Sent instead of `body` when set.
  std::optional<BodySource> body_source;
  Limits limits;
  // Redirects are followed only when asked for, and never for a request with a body.
  int max_redirects = 0;
  // Refuses every address (redirects included) that is not https.
  bool https_only = false;
  // Accepts any server certificate (self-signed, expired, another host's): only for a
  // server the user said to trust so.
  bool accept_invalid_certs = false;
  // A stop asked for here ends the transfer within a moment, wherever it is (connecting,
  // sending, waiting for the answer), as a kCancelled failure.
  std::stop_token stop;
};

struct Response {
  std::uint16_t status = 0;
  std::string body;
};

enum class FailureKind {
  kSetup,                // the client could not be built or the request is malformed
  kTimeoutBeforeAnswer,  // the time limit struck before the status and headers arrived
  kSendFailed,           // connecting or sending failed otherwise
  kTimeoutInBody,        // the answer had begun, the body did not finish in time
  kBodyFailed,           // reading the body failed otherwise, or it passed the cap
  kCancelled,            // the request's stop token asked it to end
};

struct Failure {
  FailureKind kind;
  // What went wrong in words a person can act on (Chinese for the usual transport
  // failures and for an answer of 1xx alone, libcurl's own text for the rare ones), or
  // ours for the body cap.
  std::string message;
  // The status of the answer the failure cut short (a body over the cap, a redirect
  // that was not followed); 0 when no status line arrived.
  std::uint16_t status = 0;
  // The server's certificate was not accepted: the one failure a setting can mend.
  bool certificate_refused = false;
};

// Performs one exchange on a client of its own (nothing is shared between calls, so any
// thread may call it). Servers are checked against the system's CA bundle. "Expect:" is
// sent empty, so a body goes out at once instead of after a wait for "100 Continue".
// Any status is an answer; only a transport failure is a Failure.
std::expected<Response, Failure> perform(const Request& request);

// The host of an absolute URL, lower-cased and without brackets around an IPv6
// address; none when the URL does not parse.
std::optional<std::string> url_host(std::string_view url);
// The scheme of an absolute URL, lower-cased; none when the URL does not parse.
std::optional<std::string> url_scheme(std::string_view url);
// Whether `host` (as url_host gives it) names this machine: "localhost", 127.0.0.0/8, ::1.
bool is_loopback_host(std::string_view host);

// The standard reason phrase of a status ("Not Found"); "" for one without a phrase.
std::string_view reason_phrase(std::uint16_t status);

}  // namespace qvl::http
