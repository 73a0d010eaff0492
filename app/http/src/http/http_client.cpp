/*
 * Runs one HTTP exchange per perform call through libcurl's easy interface, with URL helpers built
 * on libcurl's URL parser. perform checks and builds the header list, sets options from the
 * request's limits, method and body, and runs the transfer with callbacks sharing one Exchange:
 * on_header and on_body track whether the final answer has begun and gather the body up to its
 * cap, and on_progress aborts once the stop token fires. On failure the libcurl code, the cap
 * flag, the stop token, the last status and that begun flag choose the FailureKind and the text.
 * Every entry point first calls init_curl_once.
 */
#include "http/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "base/ascii_case.h"
#include "base/base64.h"

namespace qvl::http {
namespace {

// call_once runs the global init once per process, even when several threads arrive first at the
// same moment.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// `limits` points into the request and lives as long as perform's call; over_cap tells a body over
// its cap from other write errors.
struct Exchange {
  const Limits* limits;
  std::string body;
  bool over_cap = false;
  // Set once the headers of the final (non-1xx) answer are complete, which is what tells
  // a time-out before the answer from one while its body was being read.
  bool answer_begun = false;
};

// Body data means the headers are done, so the answer has begun. Example: cap 10, 8 bytes held, a
// 4-byte chunk gives 12 > 10, so none of that chunk is kept and the transfer ends.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::size_t bytes = size * count;
  exchange->answer_begun = true;
  if (exchange->body.size() + bytes > exchange->limits->body_bytes) {
    exchange->over_cap = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  exchange->body.append(data, bytes);
  return bytes;
}

// libcurl passes every header line, status line and closing blank line included; answering the
// full size lets the transfer go on.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  static constexpr std::string_view kStatusStart = "HTTP/";
  if (line.starts_with(kStatusStart)) {
    // A new status line: an interim 1xx answer or a redirect starts over.
    exchange->answer_begun = false;
  } else if (line == "\r\n" || line == "\n") {
    // A 1xx answer's blank line also sets this, but the final answer's status line clears it
    // again.
    exchange->answer_begun = true;
  }
  return size * count;
}

// Called by libcurl about once a second and on every chunk moved: a non-zero answer
// aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

// libcurl's texts are English and name its own internals; the failures a person meets
// every day are said in the program's language.
std::string failure_text(CURLcode code) {
  // Any code not listed keeps libcurl's own English text.
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return "找不到服务器（主机名无法解析），请检查地址和网络";
    case CURLE_COULDNT_RESOLVE_PROXY: return "找不到代理服务器，请检查代理设置";
    case CURLE_COULDNT_CONNECT: return "无法连接到服务器，请检查地址、端口和网络";
    case CURLE_OPERATION_TIMEDOUT: return "请求超时，服务器在限定时间内没有回应";
    case CURLE_PEER_FAILED_VERIFICATION: return "服务器证书未通过验证";
    case CURLE_SSL_CONNECT_ERROR: return "与服务器的加密连接（TLS）未能建立";
    case CURLE_GOT_NOTHING: return "服务器没有返回任何内容";
    case CURLE_SEND_ERROR: return "发送数据时连接中断";
    case CURLE_RECV_ERROR: return "接收数据时连接中断";
    case CURLE_URL_MALFORMAT: return "地址格式不正确";
    case CURLE_UNSUPPORTED_PROTOCOL: return "不支持的地址协议";
    case CURLE_ABORTED_BY_CALLBACK: return "请求已取消";
    default: return curl_easy_strerror(code);
  }
}

// A failed read aborts the upload; the min keeps an over-large count within the buffer libcurl
// gave.
std::size_t on_body_source(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* source = static_cast<const BodySource*>(user);
  auto got = source->read(buffer, size * count);
  if (!got) return CURL_READFUNC_ABORT;
  return std::min(*got, size * count);
}

// Deleters so each libcurl handle and list is freed on every return path.
struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The copy gives libcurl a terminated string. None when the URL does not parse or lacks the part;
// the part comes back lowercased, so "Example.COM" compares as "example.com".
std::optional<std::string> url_part(std::string_view url, CURLUPart part) {
  init_curl_once();
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return std::nullopt;
  std::string text(url);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* value = nullptr;
  if (curl_url_get(handle.get(), part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return core::ascii_lower(out);
}

}  // namespace

std::optional<std::string> url_host(std::string_view url) {
  auto host = url_part(url, CURLUPART_HOST);
  if (host && host->size() >= 2 && host->front() == '[' && host->back() == ']') {
    *host = host->substr(1, host->size() - 2);
  }
  return host;
}

std::optional<std::string> url_scheme(std::string_view url) { return url_part(url, CURLUPART_SCHEME); }

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  if (!host.starts_with("127.")) return false;
  // Only a dotted IPv4 address: "127.evil.example" is a name anybody may own.
  return std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

std::expected<Response, Failure> perform(const Request& request) {
  init_curl_once();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(Failure{FailureKind::kSetup, "curl_easy_init failed"});
  CURL* handle = curl.get();

  // curl_slist_append answers the list's head or null, leaving the list as it was on failure. The
  // head is released before reset because reset with the same pointer would free the live list.
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add_header = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) return false;
    (void)headers.release();
    headers.reset(grown);
    return true;
  };
  // A line break inside a value would smuggle in headers of its own.
  auto one_line = [](std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; };
  // Every header text is checked before any is added, so a bad value fails the whole request.
  bool clean = !request.bearer || one_line(request.bearer->token);
  for (const auto& [name, value] : request.headers) clean = clean && one_line(name) && one_line(value);
  if (!clean) return std::unexpected(Failure{FailureKind::kSetup, "a header holds a line break"});
  // A header with nothing after the colon makes libcurl leave it out, so no "Expect: 100-continue"
  // is sent.
  bool headers_built = add_header("Expect:");
  for (const auto& [name, value] : request.headers) headers_built = headers_built && add_header(name + ": " + value);
  if (request.bearer) headers_built = headers_built && add_header("Authorization: Bearer " + request.bearer->token);
  if (request.basic) {
    headers_built = headers_built && add_header("Authorization: Basic " + core::base64_encode(request.basic->username +
                                                                                             ":" + request.basic->password));
  }
  if (!headers_built) return std::unexpected(Failure{FailureKind::kSetup, "out of memory for the headers"});

  Exchange exchange{&request.limits, {}, false, false};
  // POST and PUT count as having a body even when it is empty.
  const bool has_body =
      !request.body.empty() || request.body_source || request.method == "POST" || request.method == "PUT";
  const char* protocols = request.https_only ? "https" : "http,https";
  // A request with a body follows no redirects; a negative maximum counts as zero. A GET with 5
  // follows up to 5, a PUT none.
  const long redirects = has_body ? 0 : std::max(request.max_redirects, 0);

  CURLcode set = CURLE_OK;
  auto option = [&](CURLoption what, auto value) {
    if (set == CURLE_OK) set = curl_easy_setopt(handle, what, value);
  };
  option(CURLOPT_URL, request.url.c_str());
  // Redirects go only to https, even from a plain http request.
  option(CURLOPT_PROTOCOLS_STR, protocols);
  option(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  option(CURLOPT_FOLLOWLOCATION, redirects > 0 ? 1L : 0L);
  option(CURLOPT_MAXREDIRS, redirects);
  // Keeps libcurl from using signals, whose handlers are process-wide.
  option(CURLOPT_NOSIGNAL, 1L);
  // The connect limit never exceeds a set total: total 5000 ms and connect 10000 ms give 5000. A
  // total of 0 means no total limit in libcurl, so connect is used as given.
  const auto connect_limit = request.limits.total.count() > 0 ? std::min(request.limits.connect, request.limits.total)
                                                              : request.limits.connect;
  option(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_limit.count()));
  option(CURLOPT_TIMEOUT_MS, static_cast<long>(request.limits.total.count()));
  // With a time above zero, a transfer slower than low_speed_bytes per second for that many
  // seconds is aborted.
  if (request.limits.low_speed_time.count() > 0) {
    option(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.limits.low_speed_bytes));
    option(CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.limits.low_speed_time.count()));
  }
  // libcurl refuses early when the answer announces a length above the cap, which ends with
  // CURLE_FILESIZE_EXCEEDED.
  option(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.limits.body_bytes));
  option(CURLOPT_HTTPHEADER, headers.get());
  option(CURLOPT_WRITEFUNCTION, &on_body);
  option(CURLOPT_WRITEDATA, static_cast<void*>(&exchange));
  option(CURLOPT_HEADERFUNCTION, &on_header);
  option(CURLOPT_HEADERDATA, static_cast<void*>(&exchange));
  // The progress callback runs only with NOPROGRESS off; the token's pointer is passed as void*,
  // and on_progress only reads it.
  if (request.stop.stop_possible()) {
    option(CURLOPT_XFERINFOFUNCTION, &on_progress);
    option(CURLOPT_XFERINFODATA, static_cast<void*>(const_cast<std::stop_token*>(&request.stop)));
    option(CURLOPT_NOPROGRESS, 0L);
  }
  if (request.accept_invalid_certs) {
    option(CURLOPT_SSL_VERIFYPEER, 0L);
    option(CURLOPT_SSL_VERIFYHOST, 0L);
  }
  if (request.body_source) {
    // UPLOAD makes libcurl send the body from the callback with a Content-Length; the
    // method is set on top of it.
    option(CURLOPT_UPLOAD, 1L);
    option(CURLOPT_READFUNCTION, &on_body_source);
    option(CURLOPT_READDATA, static_cast<void*>(const_cast<BodySource*>(&*request.body_source)));
    option(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body_source->length));
    option(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "POST") {
    option(CURLOPT_POST, 1L);
    option(CURLOPT_POSTFIELDS, request.body.data());
    option(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    option(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (!request.body.empty()) {
      option(CURLOPT_POSTFIELDS, request.body.data());
      option(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
  }
  // `option` stops setting after the first failure, so `set` holds that first error.
  if (set != CURLE_OK) return std::unexpected(Failure{FailureKind::kSetup, curl_easy_strerror(set)});
  // A stop already requested ends here, before any connection is made.
  if (request.stop.stop_requested()) {
    return std::unexpected(Failure{FailureKind::kCancelled, failure_text(CURLE_ABORTED_BY_CALLBACK)});
  }

  // The status stays 0 when no answer line arrived.
  CURLcode done = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (done != CURLE_OK) {
    const auto cut_status = static_cast<std::uint16_t>(status);
    // Both the write callback's abort and libcurl's early refusal are the cap.
    if (exchange.over_cap || done == CURLE_FILESIZE_EXCEEDED) {
      return std::unexpected(Failure{FailureKind::kBodyFailed,
                                     "response body is larger than " + std::to_string(request.limits.body_bytes) +
                                         " bytes",
                                     cut_status});
    }
    // An abort counts as cancelled only when the stop token fired; a body source's failed read
    // falls through to the kinds below.
    if (done == CURLE_ABORTED_BY_CALLBACK && request.stop.stop_requested()) {
      return std::unexpected(Failure{FailureKind::kCancelled, failure_text(done), cut_status});
    }
    // Only an interim status (100 Continue) and then no final one: libcurl names what it
    // read next ("Unsupported protocol", "Empty reply"), which tells the person nothing.
    if (status >= 100 && status < 200 && done != CURLE_OPERATION_TIMEDOUT) {
      return std::unexpected(Failure{FailureKind::kSendFailed,
                                     "服务器只回答了 HTTP " + std::to_string(status) +
                                         "，没有给出最终结果；请检查地址是否指向 WebDAV 或 HTTP 服务本身",
                                     cut_status});
    }
    // Begun answer: a time-out is kTimeoutInBody, other errors kBodyFailed; before the answer:
    // kTimeoutBeforeAnswer or kSendFailed.
    const bool timed_out = done == CURLE_OPERATION_TIMEDOUT;
    FailureKind kind = exchange.answer_begun ? (timed_out ? FailureKind::kTimeoutInBody : FailureKind::kBodyFailed)
                                             : (timed_out ? FailureKind::kTimeoutBeforeAnswer : FailureKind::kSendFailed);
    Failure failure{kind, failure_text(done), cut_status};
    failure.certificate_refused = done == CURLE_PEER_FAILED_VERIFICATION;
    return std::unexpected(std::move(failure));
  }
  // Any status that arrived, 404 or 500 included, is a Response and not a Failure.
  return Response{static_cast<std::uint16_t>(status), std::move(exchange.body)};
}

}  // namespace qvl::http
