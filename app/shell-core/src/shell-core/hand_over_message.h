#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvl::shell {

// What a later launch hands to the running instance: its working folder and its whole
// argument list (the program path first). On the wire the fields are separated by NUL
// bytes, which no path or argument can hold, so no argument can forge another.
struct HandOver {
  std::string working_folder;
  std::vector<std::string> args;

  bool operator==(const HandOver&) const = default;
};

// The most a running instance reads from one later launch before it gives up on it.
inline constexpr std::size_t kMaxHandOverBytes = 1 << 20;

std::string encode_hand_over(const HandOver& hand_over);

// Nothing when `bytes` holds no field at all or a field holds nothing it could be sent
// as (an empty working folder).
std::optional<HandOver> decode_hand_over(std::string_view bytes);

}  // namespace qvl::shell
