#include "base/fast_utf8_check.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstdint>
#include <cstring>

#include "base/cpu_features.h"
#include "base/utf8.h"

namespace qvl::core {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

bool valid_scalar(const char* data, std::size_t size) {
  std::string_view bytes(data, size);
  std::size_t at = 0;
  while (at < size) {
    std::uint64_t w;
    if (at + 8 <= size && (std::memcpy(&w, data + at, 8), (w & kHighBits) == 0)) {
      at += 8;
      continue;
    }
    unsigned char b = static_cast<unsigned char>(data[at]);
    if (b < 0x80) {
      ++at;
      continue;
    }
    // These lead bytes take two continuation bytes and nothing more (the overlong forms
    // of 0xE0 and the surrogates of 0xED lie outside the range).
    if (b >= 0xE1 && b <= 0xEC) {
      if (at + 3 > size || !is_continuation(static_cast<unsigned char>(data[at + 1])) ||
          !is_continuation(static_cast<unsigned char>(data[at + 2]))) {
        return false;
      }
      at += 3;
      continue;
    }
    if (!next_scalar(bytes, at)) return false;
  }
  return true;
}

#if defined(__x86_64__)
// The lookup method of Keiser and Lemire ("Validating UTF-8 in less than one instruction
// per byte", 2021): each byte is classified by the high and low nibble of the byte before
// it and the high nibble of its own, three table lookups whose AND is non-zero exactly
// for an invalid pair; the rest checks that the third and fourth bytes of the long forms
// are continuations.
constexpr std::uint8_t kTooShort = 1 << 0;   // a lead byte not followed by a continuation
constexpr std::uint8_t kTooLong = 1 << 1;    // ASCII, then a continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;  // 0xE0 then 0x80..0x9F
constexpr std::uint8_t kTooLarge = 1 << 3;   // above U+10FFFF
constexpr std::uint8_t kSurrogate = 1 << 4;  // 0xED then 0xA0..0xBF
constexpr std::uint8_t kOverlong2 = 1 << 5;  // 0xC0 or 0xC1 as a lead
constexpr std::uint8_t kTooLarge1000 = 1 << 6;
constexpr std::uint8_t kOverlong4 = 1 << 6;  // 0xF0 then 0x80..0x8F
constexpr std::uint8_t kTwoConts = 1 << 7;   // a continuation after a continuation
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

// clang ignores GCC's target pragmas and needs its own form.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
// The tables below are bit patterns: their wrap into `char` is meant.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wconstant-conversion"
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#define QVL_LANES(...) _mm256_setr_epi8(__VA_ARGS__, __VA_ARGS__)

static inline __m256i prev_bytes(__m256i input, __m256i previous, int n) {
  __m256i joined = _mm256_permute2x128_si256(previous, input, 0x21);
  switch (n) {
    case 1: return _mm256_alignr_epi8(input, joined, 15);
    case 2: return _mm256_alignr_epi8(input, joined, 14);
    default: return _mm256_alignr_epi8(input, joined, 13);
  }
}

static inline __m256i high_nibbles(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

struct Avx2State {
  __m256i error;
  __m256i previous;
  __m256i previous_incomplete;
};

static inline void check_block(Avx2State& state, __m256i input) {
  __m256i& error = state.error;
  __m256i& previous = state.previous;
  __m256i& previous_incomplete = state.previous_incomplete;
  {
    if (_mm256_movemask_epi8(input) == 0) {
      error = _mm256_or_si256(error, previous_incomplete);
      previous_incomplete = _mm256_setzero_si256();
      previous = input;
      return;
    }
    const __m256i byte_1_high_table =
        QVL_LANES(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts,
                  kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
                  kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
    const __m256i byte_1_low_table = QVL_LANES(
        kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry, kCarry | kTooLarge,
        kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000 | kSurrogate, kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000);
    const __m256i byte_2_high_table = QVL_LANES(
        kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
        kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
        kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
        kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
        kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort);

    __m256i prev1 = prev_bytes(input, previous, 1);
    __m256i special = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(byte_1_high_table, high_nibbles(prev1)),
                         _mm256_shuffle_epi8(byte_1_low_table, _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)))),
        _mm256_shuffle_epi8(byte_2_high_table, high_nibbles(input)));

    __m256i prev2 = prev_bytes(input, previous, 2);
    __m256i prev3 = prev_bytes(input, previous, 3);
    __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    __m256i must_continue =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    error = _mm256_or_si256(error, _mm256_xor_si256(must_continue, special));

    // The last three bytes may begin a character that the next block must finish.
    const __m256i max_complete = _mm256_setr_epi8(
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
        -1, -1, static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
    previous_incomplete = _mm256_subs_epu8(input, max_complete);
    previous = input;
  }
}

#undef QVL_LANES

bool valid_avx2(const char* data, std::size_t size) {
  Avx2State checker{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  std::size_t at = 0;
  for (; at + 32 <= size; at += 32) {
    check_block(checker, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at)));
  }
  if (at < size) {
    // The tail, padded with zero bytes (ASCII): a character cut off by the end meets a
    // zero where its continuation belongs and counts as an error.
    alignas(32) char tail[32] = {};
    std::memcpy(tail, data + at, size - at);
    check_block(checker, _mm256_load_si256(reinterpret_cast<const __m256i*>(tail)));
  }
  __m256i error = _mm256_or_si256(checker.error, checker.previous_incomplete);
  return _mm256_testz_si256(error, error) != 0;
}

#if defined(__clang__)
#pragma clang diagnostic pop
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif  // __x86_64__

}  // namespace

bool is_valid_utf8_fast(std::string_view bytes) {
#if defined(__x86_64__)
  if (bytes.size() >= 32 && has_avx2()) return valid_avx2(bytes.data(), bytes.size());
#endif
  return valid_scalar(bytes.data(), bytes.size());
}

}  // namespace qvl::core
