#pragma once

#include <cstddef>
#include <optional>

namespace qvl::core {

// The memory a decoder may hold at once. Every charge is made before the memory is
// allocated, so a decoder that would exceed its limit fails before it takes anything.
// Not thread-safe: one budget serves one decode.
class DecoderBudget {
 public:
  explicit DecoderBudget(std::size_t limit) : limit_(limit) {}
  DecoderBudget(const DecoderBudget&) = delete;
  DecoderBudget& operator=(const DecoderBudget&) = delete;

  // Charges `bytes`; false (and nothing charged) when that would pass the limit.
  bool reserve(std::size_t bytes);
  // Gives back what reserve() charged.
  void release(std::size_t bytes);

  // malloc, realloc and free for C decoders, charged to the budget: nullptr when the
  // block would pass the limit (or the system has no memory), as a C library expects.
  // A block from allocate() or reallocate() goes back through free() of the same budget.
  void* allocate(std::size_t bytes);
  void* reallocate(void* block, std::size_t bytes);
  void free(void* block);

  std::size_t used() const { return used_; }
  std::size_t limit() const { return limit_; }

 private:
  std::size_t limit_;
  std::size_t used_ = 0;
};

// a * b * c, or none when the product does not fit a size_t.
std::optional<std::size_t> checked_product(std::size_t a, std::size_t b, std::size_t c = 1);

}  // namespace qvl::core
