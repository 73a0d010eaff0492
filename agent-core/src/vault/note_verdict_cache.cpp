/*
 * Implements the shared verdict cache: find, remember, size and hits each take the one mutex,
 * remember applies the guards before storing, and the map is cleared whole once it reaches
 * kMaxEntries.
 */
#include "vault/note_verdict_cache.h"

namespace qvl::core {

NoteVerdictCache& NoteVerdictCache::process() {
  static NoteVerdictCache cache;
  return cache;
}

std::size_t NoteVerdictCache::StampHash::operator()(const sys::FileStamp& s) const noexcept {
  // Mixes the stamp's five numbers one 64-bit word at a time (xor, multiply, shift-xor); the
  // regular flag takes no part in the hash.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::uint64_t part : {s.device, s.inode, static_cast<std::uint64_t>(s.size),
                             static_cast<std::uint64_t>(s.mtime_ns), static_cast<std::uint64_t>(s.ctime_ns)}) {
    h ^= part;
    h *= 0x100000001b3ULL;
    h ^= h >> 29;
  }
  return static_cast<std::size_t>(h);
}

std::optional<bool> NoteVerdictCache::find(const sys::FileStamp& stamp) const {
  if (!stamp.regular) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = verdicts_.find(stamp);
  if (it == verdicts_.end()) return std::nullopt;
  ++hits_;
  return it->second;
}

void NoteVerdictCache::remember(const sys::FileStamp& stamp, bool local, std::int64_t clock_before_open_ns,
                                bool utf8) {
  if (!stamp.regular || !local) return;
  // Also refuses a change time in the future, as after the clock was set back.
  if (stamp.ctime_ns >= clock_before_open_ns - settle_ns_) return;
  std::lock_guard lock(mutex_);
  // Dropping every entry at the limit bounds memory without tracking age; later listings fill it
  // again.
  if (verdicts_.size() >= kMaxEntries) verdicts_.clear();
  verdicts_.insert_or_assign(stamp, utf8);
}

std::size_t NoteVerdictCache::size() const {
  std::lock_guard lock(mutex_);
  return verdicts_.size();
}

std::uint64_t NoteVerdictCache::hits() const {
  std::lock_guard lock(mutex_);
  return hits_;
}

}  // namespace qvl::core
