/*
 * A fresh stat may answer from memory. Otherwise the file is read through its descriptor, and the
 * result is kept only once its stamp has settled.
 */
#include "stamped_file_cache.h"

#include "install/install_file.h"

namespace qvl::launcher {

core::InstallResult<std::string> StampedFileCache::value(const std::filesystem::path& file, const Derive& derive) {
  // A stat that is not authoritative never vouches for an entry, so the file is read again.
  if (auto now = sys::stamp_file(file); now && now->authoritative) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(file);
    if (it != entries_.end() && it->second.stamp == now->stamp) {
      ++hits_;
      return it->second.value;
    }
  }

  const std::int64_t clock_before_open = sys::file_clock_now_ns();
  std::string bytes;
  auto read = sys::read_stamped_file(file, bytes);
  // Any remembered entry is dropped on failure, so it cannot answer a later look.
  if (!read || !read->stamp.regular) {
    std::lock_guard lock(mutex_);
    entries_.erase(file);
    if (!read) return std::unexpected(core::install_os_error(read.error()));
    return std::unexpected(core::install_check_error(core::kNotRegularFileText));
  }
  std::string value = derive(std::move(bytes));

  std::lock_guard lock(mutex_);
  // An unsettled stamp also erases the old entry, and the fresh value is still returned.
  if (sys::stamp_has_settled(*read, clock_before_open, settle_ns_)) {
    entries_[file] = Entry{read->stamp, value};
  } else {
    entries_.erase(file);
  }
  return value;
}

void StampedFileCache::forget() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::uint64_t StampedFileCache::hits() const {
  std::lock_guard lock(mutex_);
  return hits_;
}

}  // namespace qvl::launcher
