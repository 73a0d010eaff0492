#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/fault.h"

struct zip;

namespace qvl::core {

// How every entry of one archive is stored: Deflate at `level` (0 is the library's
// default), dated 1980-01-01 00:00, the earliest time the format can hold, so that an
// archive depends on its entries alone and not on the clock; with `unix_mode` the entry
// carries those permission bits of a regular file (upper 16 bits of its external
// attributes), without it the library's default attributes.
struct ZipEntryOptions {
  int level = 0;
  std::optional<unsigned> unix_mode;
};

// A ZIP archive built in memory, entry by entry in the order they are added, named as
// given (flagged UTF-8 where the name is not ASCII). Nothing reaches a disk: the caller
// writes the finished bytes where it wants them, so no half-written archive is ever seen.
// Every failure is EXPORT_ERROR with the archive library's own text.
class ZipWriter {
 public:
  static Result<ZipWriter> create(ZipEntryOptions options);

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();

  // Adds the entry `name` holding `bytes`, which the writer keeps until finish(). A name
  // already in the archive is refused ("File already exists") and adds nothing.
  Result<void> add(const std::string& name, std::string bytes);

  // The archive's bytes: the entries, then the central directory. No entries give the
  // empty archive (its end record alone). The writer is spent afterwards.
  Result<std::string> finish();

 private:
  struct Archive;
  explicit ZipWriter(std::unique_ptr<Archive> archive);
  std::unique_ptr<Archive> archive_;
};

}  // namespace qvl::core
