/*
 * Runs a scripted HTTP server as a python3 child for tests and reads back what it received. The
 * constructor writes a one-object script and an empty request log into a TempDir, spawns the
 * script with both paths, and takes the port from the child's first output line. script() rewrites
 * the script file, and requests() parses the log, one JSON line per request, into RecordedRequest
 * values. The destructor closes the pipe to the child's input and then waits for the child.
 */
#pragma once

// The chat-completions service of the AI tests: a real HTTP server on loopback
// (chat_completions_server.py), started by the test and ended with it, that answers as
// scripted and records every request it received.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_reader.h"
#include "child_process.h"
#include "descriptor_io.h"
#include "temp_dir.h"

namespace qvl::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the first header called `name` (any case), or "" when none.
  std::string header(std::string_view name) const {
    // Both names are ASCII-lowercased before comparing, so "content-type" finds "Content-Type";
    // with duplicates the earliest recorded wins.
    for (const auto& [key, value] : headers) {
      if (lower(key) == lower(name)) return value;
    }
    return {};
  }
  bool has_header(std::string_view name) const {
    for (const auto& entry : headers) {
      if (lower(entry.first) == lower(name)) return true;
    }
    return false;
  }

 private:
  static std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return out;
  }
};

class ChatCompletionsServer {
 public:
  ChatCompletionsServer() {
    // Both files must exist before the spawn, since their paths are the child's arguments.
    script({core::Json::object()});
    dir_.write("requests.jsonl", "");
    auto started = sys::ChildProcess::spawn(
        "python3", {std::string(QVL_TEST_SUPPORT_DIR) + "/chat_completions_server.py", (dir_ / "script.json").string(),
                    (dir_ / "requests.jsonl").string()},
        sys::ChildProcess::Options{.search_path = true});
    if (!started) throw std::runtime_error("cannot start the chat-completions server");
    child_ = std::move(started->child);
    input_ = std::move(started->to_child);
    std::string line;
    char c = 0;
    while (true) {
      // One byte at a time up to the first newline, so nothing past the port line is consumed; end
      // of stream or a read error first means the child never came up.
      auto got = sys::read_some(started->from_child.get(), &c, 1);
      if (!got || *got == 0) throw std::runtime_error("the chat-completions server did not start");
      if (c == '\n') break;
      line += c;
    }
    // std::stoi throws when the line holds no number.
    port_ = std::stoi(line);
  }
  ~ChatCompletionsServer() {
    // The child's input is closed before blocking in wait(), so it has seen end of input by then.
    input_.reset();
    child_->wait();
  }

  // The answers of the next requests, in order (the last repeats).
  void script(const std::vector<core::Json>& answers) {
    core::Json list = core::Json::array();
    for (const auto& answer : answers) list.push_back(answer);
    // The whole list is written as one JSON array, replacing any earlier script.
    dir_.write("script.json", list.dump());
  }

  std::string base_url(std::string_view path = "/v1") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  std::vector<RecordedRequest> requests() const {
    std::vector<RecordedRequest> out;
    std::string log = dir_.read("requests.jsonl");
    std::size_t from = 0;
    while (from < log.size()) {
      std::size_t end = log.find('\n', from);
      auto value = core::Json::parse(log.substr(from, end - from));
      // "headers" holds [name, value] pairs, kept in recorded order so header() returns the first
      // match.
      RecordedRequest request{value["method"], value["path"], {}, value["body"]};
      for (const auto& header : value["headers"]) request.headers.emplace_back(header[0], header[1]);
      out.push_back(std::move(request));
      from = end + 1;
    }
    return out;
  }

 private:
  TempDir dir_;
  std::shared_ptr<sys::ChildProcess> child_;
  sys::UniqueFd input_;
  int port_ = 0;
};

}  // namespace qvl::testing
