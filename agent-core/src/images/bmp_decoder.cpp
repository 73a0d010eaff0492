/*
 * Decodes a BMP completely with stb_image only to learn whether it decodes, under a side limit and
 * a memory budget. decode_bmp first runs check_header on the raw little-endian fields. It then
 * points the thread-local current_budget at a fresh DecoderBudget, so that every stb allocation,
 * routed through the budget_* functions by the STBI_* macros, is charged to it. The pointer is
 * cleared again after the decode.
 */
#include "images/bmp_decoder.h"

#include <cstdint>
#include <cstdlib>

#include "images/decoder_budget.h"

namespace qvl::core {
namespace {

// The decoder takes its memory through these, charged to the budget of the decode under
// way on this thread.
thread_local DecoderBudget* current_budget = nullptr;

// With no decode under way on this thread the allocator answers null, so stb fails rather than
// take memory outside a budget.
void* budget_malloc(std::size_t size) { return current_budget ? current_budget->allocate(size) : nullptr; }
[[maybe_unused]] void* budget_realloc(void* block, std::size_t size) {
  return current_budget ? current_budget->reallocate(block, size) : nullptr;
}
void budget_free(void* block) {
  if (current_budget) current_budget->free(block);
}

}  // namespace
}  // namespace qvl::core

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// stb refuses any image side above this value on its own, whatever limits are passed.
#define STBI_MAX_DIMENSIONS 16384
#define STBI_MALLOC(size) ::qvl::core::budget_malloc(size)
#define STBI_REALLOC(block, size) ::qvl::core::budget_realloc(block, size)
#define STBI_FREE(block) ::qvl::core::budget_free(block)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace qvl::core {
namespace {

// Little-endian, as BMP stores its fields. The caller must already have checked that both bytes
// exist.
std::uint32_t u16_at(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8;
}

std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
  return u16_at(bytes, at) | u16_at(bytes, at + 2) << 16;
}

// The header fields the decoder itself would trust blindly: a height of INT_MIN, sizes
// beyond the side limit, and pixel rows that the file does not hold.
DecodeResult check_header(std::string_view bytes, const ImageLimits& limits) {
  constexpr std::size_t kFileHeader = 14;
  if (bytes.size() < kFileHeader + 16) return decode_failure("the BMP header ends early");
  std::uint64_t offset = u32_at(bytes, 10);
  std::uint32_t info_size = u32_at(bytes, 14);
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t bits = 0;
  std::uint32_t compression = 0;
  // A 12-byte info header is the old form: 16-bit width and height, which cannot be negative, and
  // no compression field, so it counts as uncompressed.
  if (info_size == 12) {
    width = u16_at(bytes, 18);
    height = u16_at(bytes, 20);
    bits = u16_at(bytes, 24);
  } else {
    if (bytes.size() < kFileHeader + 20) return decode_failure("the BMP header ends early");
    width = static_cast<std::int32_t>(u32_at(bytes, 18));
    height = static_cast<std::int32_t>(u32_at(bytes, 22));
    bits = u16_at(bytes, 28);
    compression = u32_at(bytes, 30);
  }
  // A negative height marks top-down rows. The 64-bit type keeps negating the most negative 32-bit
  // value from overflowing.
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0) return decode_failure("the BMP has no pixels");
  if (width > limits.max_side || height > limits.max_side) return decode_failure("the image is larger than the side limit");
  constexpr std::uint32_t kUncompressed = 0;
  constexpr std::uint32_t kBitFields = 3;
  if (compression == kUncompressed || compression == kBitFields) {
    // Rows are padded to 4 bytes. Width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes per row,
    // so 10 rows need offset + 120 bytes in the file.
    std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    if (offset + stride * static_cast<std::uint64_t>(height) > bytes.size()) {
      return decode_failure("the pixel data ends before the last row");
    }
  }
  return {};
}

}  // namespace

DecodeResult decode_bmp(std::string_view bytes, const ImageLimits& limits) {
  // stb takes the length as an int.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return decode_failure("the BMP is too large");
  if (auto header = check_header(bytes, limits); !header) return header;

  DecoderBudget budget(limits.max_decoder_bytes);
  current_budget = &budget;
  int width = 0;
  int height = 0;
  int channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &width, &height, &channels, 0);
  DecodeResult result;
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    result = decode_failure(reason ? reason : "cannot decode the BMP");
  }
  // The decoded pixels are freed at once; only whether the decode succeeded is answered, and the
  // default result stands for success.
  stbi_image_free(pixels);
  current_budget = nullptr;
  return result;
}

}  // namespace qvl::core
