/*
 * Keeps a running count of bytes charged against a fixed limit, and gives C decoders malloc-style
 * calls that charge that count. Each block carries a hidden size header, so its charge can be
 * given back exactly. Every allocation reserves its charge before asking the system for memory.
 */
#include "images/decoder_budget.h"

#include <cstdint>
#include <cstdlib>

namespace qvl::core {
namespace {

// Each block carries its size in front of it, so free() and reallocate() know what to
// give back. The header keeps the block aligned for any type a decoder stores.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::size_t& size_of_block(void* block) {
  return *reinterpret_cast<std::size_t*>(static_cast<unsigned char*>(block) - kHeader);
}

}  // namespace

// used_ grows only through here, so it never passes limit_ and limit_ - used_ cannot wrap; a
// request equal to exactly what is left is accepted.
bool DecoderBudget::reserve(std::size_t bytes) {
  if (bytes > limit_ - used_) return false;
  used_ += bytes;
  return true;
}

// Clamped at used_, so giving back more than was charged leaves zero rather than wrapping round.
void DecoderBudget::release(std::size_t bytes) { used_ -= bytes < used_ ? bytes : used_; }

void* DecoderBudget::allocate(std::size_t bytes) {
  if (bytes > SIZE_MAX - kHeader || !reserve(bytes)) return nullptr;
  auto* raw = static_cast<unsigned char*>(std::malloc(kHeader + bytes));
  if (!raw) {
    release(bytes);
    return nullptr;
  }
  void* block = raw + kHeader;
  size_of_block(block) = bytes;
  return block;
}

void* DecoderBudget::reallocate(void* block, std::size_t bytes) {
  if (!block) return allocate(bytes);
  if (bytes > SIZE_MAX - kHeader) return nullptr;
  std::size_t old_size = size_of_block(block);
  // Growth is charged before realloc, and shrinkage is released only after it succeeds. Growing
  // 100 bytes to 150 reserves 50 first; if realloc then fails, those 50 are given back and the old
  // block stays valid and charged as before.
  if (bytes > old_size && !reserve(bytes - old_size)) return nullptr;
  auto* raw = static_cast<unsigned char*>(std::realloc(static_cast<unsigned char*>(block) - kHeader,
                                                       kHeader + bytes));
  if (!raw) {
    if (bytes > old_size) release(bytes - old_size);
    return nullptr;
  }
  if (bytes < old_size) release(old_size - bytes);
  void* moved = raw + kHeader;
  size_of_block(moved) = bytes;
  return moved;
}

void DecoderBudget::free(void* block) {
  if (!block) return;
  release(size_of_block(block));
  std::free(static_cast<unsigned char*>(block) - kHeader);
}

std::optional<std::size_t> checked_product(std::size_t a, std::size_t b, std::size_t c) {
  std::size_t ab = 0;
  std::size_t abc = 0;
  if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc)) return std::nullopt;
  return abc;
}

}  // namespace qvl::core
