// The MCP line reader and the decoding of what it reads, as the server does it for every
// line: the strict JSON reader, the JSON-RPC message, the stateless envelope, a
// response's error member, and the answer written back. The first input byte sets the
// line limit (64 to 4144 bytes) so that over-long lines happen; the rest is the stream.
// The statuses the reader gives must be those of the stream cut at its line feeds.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "base/json_reader.h"
#include "line_channel.h"
#include "rpc_message.h"
#include "stateless_envelope.h"
#include "protocol_version.h"
#include "base/utf8.h"

namespace {

using qvl::mcp::LineChannel;
using Status = LineChannel::Status;

struct Read {
  Status status;
  std::string line;
  bool operator==(const Read&) const = default;
};

// What the reader should give for `stream` when it sees all of it at once.
std::vector<Read> expected_reads(std::string_view stream, std::size_t limit) {
  std::vector<Read> out;
  while (true) {
    auto at = stream.find('\n');
    if (at == std::string_view::npos) {
      if (stream.size() > limit) out.push_back({Status::kTooLong, {}});
      out.push_back({Status::kEndOfInput, {}});
      return out;
    }
    std::string_view line = stream.substr(0, at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > limit) {
      out.push_back({Status::kTooLong, {}});
    } else {
      out.push_back({Status::kLine, std::string(line)});
    }
    stream.remove_prefix(at + 1);
  }
}

// An answer line must be one JSON value that reads back, whatever bytes it quotes.
void check_answer(const std::string& line) {
  QVL_FUZZ_CHECK(qvl::core::is_valid_utf8(line));
  auto back = qvl::core::read_json(line);
  QVL_FUZZ_CHECK(back.has_value() && back->is_object());
}

void decode(const qvl::mcp::Json& value) {
  using namespace qvl::mcp;
  auto message = decode_message(value);
  if (!message) {
    QVL_FUZZ_CHECK(message.error().id.is_null() || is_valid_request_id(message.error().id));
    check_answer(response_line(message.error().id, std::unexpected(message.error().error)));
    return;
  }
  if (message->kind == Message::Kind::kResponse) {
    QVL_FUZZ_CHECK(message->result.has_value() != message->error.has_value());
    if (message->error) (void)describe_error(*message->error);
    return;
  }
  if (message->params) QVL_FUZZ_CHECK(message->params->is_object());
  if (message->kind == Message::Kind::kRequest) QVL_FUZZ_CHECK(is_valid_request_id(message->id));
  if (carries_envelope(message->params)) {
    auto envelope = read_envelope(*message->params);
    if (envelope) {
      QVL_FUZZ_CHECK(is_supported_stateless_version(envelope->protocol_version));
      QVL_FUZZ_CHECK(envelope->client_capabilities.is_object());
      Json result = stamp_stateless_result(message->method, Json::object(), Json{{"name", "fuzz"}});
      check_answer(response_line(message->id, result));
    } else {
      check_answer(response_line(message->id, std::unexpected(stateless_error(envelope.error()))));
    }
  }
  check_answer(response_line(message->id, Json::object()));
}

void serve_line(const std::string& line) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;
  auto parsed = qvl::core::read_json(line);
  if (!parsed) {
    check_answer(qvl::mcp::response_line(
        nullptr, qvl::mcp::rpc_failure(qvl::mcp::kParseError, "Parse error: " + parsed.error())));
    return;
  }
  if (parsed->is_array()) {
    for (const auto& member : *parsed) decode(member);
    return;
  }
  decode(*parsed);
}

int input_file() {
  static int fd = [] {
    int made = ::memfd_create("qvl-fuzz-lines", MFD_CLOEXEC);
    if (made < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    return made;
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t limit = 64 + std::size_t{data[0]} * 16;
  std::string_view stream = qvl::fuzz::as_text(data + 1, size - 1);

  int fd = input_file();
  QVL_FUZZ_CHECK(::ftruncate(fd, 0) == 0);
  QVL_FUZZ_CHECK(::pwrite(fd, stream.data(), stream.size(), 0) == static_cast<ssize_t>(stream.size()));
  QVL_FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);

  auto channel = LineChannel::open(fd, -1, LineChannel::Options{.max_line_bytes = limit});
  QVL_FUZZ_CHECK(channel.has_value());
  std::vector<Read> reads;
  while (true) {
    auto read = (*channel)->read_line();
    QVL_FUZZ_CHECK(read.has_value());
    reads.push_back({read->status, read->line});
    if (read->status == Status::kLine) serve_line(read->line);
    if (read->status != Status::kLine && read->status != Status::kTooLong) break;
  }
  QVL_FUZZ_CHECK(reads == expected_reads(stream, limit));
  return 0;
}
