// The whole MCP server on a stream of lines: handshake, stateless envelopes, batches,
// cancellations and tool calls, as a client or anyone else writing to its input could
// send them. Every line the server writes back must be one JSON-RPC answer.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "base/json_reader.h"
#include "server.h"
#include "base/utf8.h"

namespace {

using qvl::mcp::Json;

class EchoHandler : public qvl::mcp::Handler {
 public:
  qvl::mcp::ServerInfo server_info() override {
    qvl::mcp::ServerInfo info;
    info.implementation = Json{{"name", "qvl-fuzz"}, {"version", "1.0.0"}};
    info.instructions = "fuzzing";
    return info;
  }

  qvl::mcp::Reply handle_request(const qvl::mcp::RequestContext& request) override {
    if (request.method == "tools/list") {
      return Json{{"tools", Json::array({Json{{"name", "echo"}, {"inputSchema", {{"type", "object"}}}}})}};
    }
    if (request.method == "tools/call") {
      // The library has checked that `name` is a string and `arguments` an object or null.
      const Json& params = *request.params;
      Json arguments = params.value("arguments", Json::object());
      return Json{{"content", Json::array({Json{{"type", "text"}, {"text", params.at("name").get<std::string>()}}})},
                  {"structuredContent", arguments.is_object() ? arguments : Json::object()}};
    }
    return default_reply(request);
  }
};

int new_file(const char* name) {
  int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) {
    std::perror("memfd_create");
    std::abort();
  }
  return fd;
}

void check_output(int fd) {
  off_t size = ::lseek(fd, 0, SEEK_END);
  QVL_FUZZ_CHECK(size >= 0);
  std::string out(static_cast<std::size_t>(size), '\0');
  QVL_FUZZ_CHECK(::pread(fd, out.data(), out.size(), 0) == size);
  std::string_view rest = out;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    // The answer being written when the input ended may stop short of its line feed:
    // the service ends at once, and a reader drops a last line without one.
    if (end == std::string_view::npos) break;
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    QVL_FUZZ_CHECK(qvl::core::is_valid_utf8(line));
    auto value = qvl::core::read_json(line);
    QVL_FUZZ_CHECK(value.has_value());
    auto check_one = [](const Json& answer) {
      QVL_FUZZ_CHECK(answer.is_object());
      QVL_FUZZ_CHECK(answer.value("jsonrpc", "") == "2.0");
      QVL_FUZZ_CHECK(answer.contains("result") != answer.contains("error"));
    };
    if (value->is_array()) {
      QVL_FUZZ_CHECK(!value->empty());
      for (const Json& member : *value) check_one(member);
    } else {
      check_one(*value);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view stream = qvl::fuzz::as_text(data, size);
  int input = new_file("qvl-fuzz-server-in");
  int output = new_file("qvl-fuzz-server-out");
  QVL_FUZZ_CHECK(::pwrite(input, stream.data(), stream.size(), 0) == static_cast<ssize_t>(stream.size()));

  {
    qvl::mcp::ServerOptions options;
    options.max_line_bytes = 4096;
    options.max_requests_in_progress = 8;
    auto server = qvl::mcp::Server::start(input, output, std::make_shared<EchoHandler>(), options);
    QVL_FUZZ_CHECK(server.has_value());
    auto ended = (*server)->wait();
    QVL_FUZZ_CHECK(ended.has_value());
  }
  check_output(output);
  ::close(input);
  ::close(output);
  return 0;
}
