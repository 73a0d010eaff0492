#include "file_digest_cache.h"

#include "base/sha256.h"
#include "install/install_error.h"
#include "install/install_file.h"
#include "launcher_io_error.h"

namespace qvl::launcher {

std::expected<std::string, std::string> FileDigestCache::sha256_hex(const std::filesystem::path& file) {
  if (auto now = sys::stamp_file(file); now && now->authoritative) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(file);
    if (it != entries_.end() && it->second.stamp == now->stamp) {
      ++hits_;
      return it->second.digest;
    }
  }

  const std::int64_t clock_before_open = sys::file_clock_now_ns();
  std::string bytes;
  auto read = sys::read_stamped_file(file, bytes);
  if (!read) return std::unexpected(launcher_io_error_text(core::install_os_error(read.error())));
  if (!read->stamp.regular) return std::unexpected(std::string(core::kNotRegularFileText));
  std::string digest = core::sha256_hex(bytes);

  std::lock_guard lock(mutex_);
  if (sys::stamp_has_settled(*read, clock_before_open, settle_ns_)) {
    entries_[file] = Entry{read->stamp, digest};
  } else {
    entries_.erase(file);
  }
  return digest;
}

void FileDigestCache::forget() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::uint64_t FileDigestCache::hits() const {
  std::lock_guard lock(mutex_);
  return hits_;
}

}  // namespace qvl::launcher
