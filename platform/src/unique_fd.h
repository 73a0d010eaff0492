#pragma once

#include <utility>

namespace qvl::sys {

// Closes `fd` when it is a descriptor (>= 0). The result of close(2) is not reported:
// Linux releases the number even when close fails, so there is nothing to retry.
void close_descriptor(int fd) noexcept;

// Owns one descriptor and closes it when dropped; -1 holds none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { close_descriptor(fd_); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

  // Gives the descriptor up without closing it.
  int release() noexcept { return std::exchange(fd_, -1); }
  void reset(int fd = -1) noexcept { close_descriptor(std::exchange(fd_, fd)); }

 private:
  int fd_ = -1;
};

}  // namespace qvl::sys
