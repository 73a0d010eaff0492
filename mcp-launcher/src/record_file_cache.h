#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "install/install_error.h"
#include "install/install_records.h"
#include "stamped_file_cache.h"

namespace qvl::launcher {

// The bytes of the install's records ("mcp/current.json", ".qvl-pair.json"), which the
// install check of every request reads, each read again only when its stamp no longer
// vouches for them (StampedFileCache), so a record replaced or changed since the last
// check is read on the very next one. Safe to share between threads.
class RecordFileCache {
 public:
  explicit RecordFileCache(std::int64_t settle_ns = sys::kStampSettleNs) : files_(settle_ns) {}

  // core::read_install_file of `file` (its failures as it words them), from memory while
  // the file's stamp is the remembered one.
  core::InstallResult<std::string> read(const std::filesystem::path& file) {
    return files_.value(file, [](std::string bytes) { return bytes; });
  }

  // Drops every remembered record: the next look at each file reads it.
  void forget() {
    files_.forget();
    std::lock_guard lock(mutex_);
    accepted_.reset();
  }

  // Records answered from memory since the cache was made.
  std::uint64_t hits() const { return files_.hits(); }

  // The bundle of the last check that accepted exactly these bytes of the version pointer
  // and the pair, which need not be parsed and compared again; none otherwise.
  std::optional<core::Bundle> accepted(const std::string& current, const std::string& pair) const {
    std::lock_guard lock(mutex_);
    if (!accepted_ || accepted_->current != current || accepted_->pair != pair) return std::nullopt;
    return accepted_->bundle;
  }
  void accept(std::string current, std::string pair, core::Bundle bundle) {
    std::lock_guard lock(mutex_);
    accepted_ = Accepted{std::move(current), std::move(pair), std::move(bundle)};
  }

 private:
  struct Accepted {
    std::string current;
    std::string pair;
    core::Bundle bundle;
  };

  StampedFileCache files_;
  mutable std::mutex mutex_;
  std::optional<Accepted> accepted_;
};

}  // namespace qvl::launcher
