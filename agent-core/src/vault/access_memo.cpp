/*
 * Backs load_access's memo with one mutex-guarded map. unchanged answers from a stat alone,
 * same_bytes answers after a read whose bytes match the kept ones, remember stores a fresh parse,
 * and forget drops an entry.
 */
#include "vault/access_memo.h"

namespace qvl::core {

AccessMemo& AccessMemo::shared() {
  // A function-local static, built once on first use with the default settle time.
  static AccessMemo memo;
  return memo;
}

bool AccessMemo::trusts(const sys::StampedFile& read, std::int64_t clock_before_open) const {
  return sys::stamp_has_settled(read, clock_before_open, settle_ns_);
}

std::optional<Access> AccessMemo::unchanged(const std::filesystem::path& file) {
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(file);
    if (it == entries_.end() || !it->second.trusted) return std::nullopt;
  }
  // The mutex is released during the stat, so a slow file system does not block other threads. The
  // entry is then looked up again, because forget or remember may have replaced it meanwhile.
  auto now = sys::stamp_file(file);
  if (!now || !now->authoritative) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = entries_.find(file);
  if (it == entries_.end() || !it->second.trusted || it->second.stamp != now->stamp) return std::nullopt;
  ++unopened_hits_;
  return it->second.access;
}

std::optional<Access> AccessMemo::same_bytes(const std::filesystem::path& file, const std::string& bytes,
                                             const sys::StampedFile& read, std::int64_t clock_before_open) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(file);
  if (it == entries_.end() || it->second.bytes != bytes) return std::nullopt;
  // The stamp and its trust are renewed from this read, so the next unchanged() compares against
  // the descriptor just read.
  it->second.stamp = read.stamp;
  it->second.trusted = trusts(read, clock_before_open);
  return it->second.access;
}

void AccessMemo::remember(const std::filesystem::path& file, std::string bytes, const sys::StampedFile& read,
                          std::int64_t clock_before_open, const Access& access) {
  std::lock_guard lock(mutex_);
  // At 16 kept paths a new 17th clears them all, leaving one entry.
  if (entries_.size() >= kMaxEntries && !entries_.contains(file)) entries_.clear();
  entries_[file] = Entry{read.stamp, trusts(read, clock_before_open), std::move(bytes), access};
}

void AccessMemo::forget(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  entries_.erase(file);
}

std::uint64_t AccessMemo::unopened_hits() const {
  std::lock_guard lock(mutex_);
  return unopened_hits_;
}

}  // namespace qvl::core
