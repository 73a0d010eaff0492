#pragma once

#include <map>
#include <string>

#include "base/fault.h"

namespace qvl::core {

// What an export carries: vault-relative paths ("/" between parts) to file bytes, in
// ascending byte order of the paths; a file referenced twice is one entry.
using ExportEntries = std::map<std::string, std::string>;

// The bytes of a ZIP archive holding one entry per export entry, in entry order, named by
// its path (flagged UTF-8 where it is not ASCII), Deflate-compressed and dated
// 1980-01-01 00:00, the earliest time the format can hold, so that an archive depends on
// its entries alone and not on the clock. The archive is built in memory: an export's
// entries are in memory already, and no half-written archive can ever reach a disk.
// EXPORT_ERROR with the archive library's own text when an entry cannot be added or the
// archive cannot be finished.
Result<std::string> zip_export_entries(const ExportEntries& entries);

}  // namespace qvl::core
