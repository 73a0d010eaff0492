/*
 * Builds the archive in memory: each entry is added in the map's key order, the first failed add
 * is returned as it is, and finish yields the bytes.
 */
#include "export/export_archive.h"

#include "export/zip_writer.h"

namespace qvl::core {

Result<std::string> zip_export_entries(const ExportEntries& entries) {
  auto writer = ZipWriter::create({});
  if (!writer) return std::unexpected(writer.error());
  for (const auto& [name, bytes] : entries) {
    if (auto added = writer->add(name, bytes); !added) return std::unexpected(added.error());
  }
  return writer->finish();
}

}  // namespace qvl::core
