#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace qvl::core {

// Largest image file (or decoded inline image) the vault accepts; exactly this many
// bytes is still accepted.
inline constexpr std::size_t kMaxImageBytes = 20971520;

// What a full decode may use. The defaults are the vault's rules; tests pass smaller ones.
struct ImageLimits {
  // Width and height, each, in pixels.
  std::uint32_t max_side = 16384;
  // Memory the decoder may hold at once. It is charged with the whole decoded image as
  // a viewer holds it (the canvas of an animation included), although validation keeps
  // only a row or a frame at a time: an image is accepted only when it can be shown.
  std::size_t max_decoder_bytes = 268435456;
};

// The outcome of a full decode: nothing, or why it failed. The reason is for tests and
// diagnostics; the user sees one message for every failure.
using DecodeResult = std::expected<void, std::string>;

inline DecodeResult decode_failure(const char* reason) { return std::unexpected(std::string(reason)); }

}  // namespace qvl::core
