/*
 * Packs a later launch's working folder and arguments into one NUL-separated string, and splits
 * that string back apart.
 */
#include "shell-core/hand_over_message.h"

namespace qvl::shell {

std::string encode_hand_over(const HandOver& hand_over) {
  std::string bytes = hand_over.working_folder;
  for (const auto& arg : hand_over.args) {
    bytes.push_back('\0');
    bytes += arg;
  }
  return bytes;
}

// Every NUL starts a new field: "/w\0qvl\0a.md" gives the folder "/w" and the args qvl and a.md.
// An empty input yields an empty folder and so nothing.
std::optional<HandOver> decode_hand_over(std::string_view bytes) {
  HandOver hand_over;
  std::size_t start = 0;
  bool first = true;
  while (true) {
    auto end = bytes.find('\0', start);
    std::string field(bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (first) {
      hand_over.working_folder = std::move(field);
      first = false;
    } else {
      hand_over.args.push_back(std::move(field));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (hand_over.working_folder.empty()) return std::nullopt;
  return hand_over;
}

}  // namespace qvl::shell
