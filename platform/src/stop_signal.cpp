#include "stop_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace qvl::sys {

SysResult<StopSignal> StopSignal::open() {
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return std::unexpected(OsError::last());
  return StopSignal(fd);
}

void StopSignal::raise() const noexcept {
  if (!fd_) return;
  std::uint64_t one = 1;
  // The counter only has to become non-zero; a full counter is as good.
  [[maybe_unused]] auto ignored = ::write(fd_.get(), &one, sizeof one);
}

void StopSignal::clear() const noexcept {
  if (!fd_) return;
  std::uint64_t value;
  [[maybe_unused]] auto ignored = ::read(fd_.get(), &value, sizeof value);
}

}  // namespace qvl::sys
