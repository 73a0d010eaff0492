#include "export/export_archive.h"

#include <zip.h>

#include <memory>

namespace qvl::core {
namespace {

// The format's timestamps are local MS-DOS fields: date ((year - 1980) << 9 | month << 5 | day)
// and time (hour << 11 | minute << 5 | second / 2).
constexpr zip_uint16_t kDosDate19800101 = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTimeMidnight = 0;

struct SourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourceHandle = std::unique_ptr<zip_source_t, SourceFree>;

struct ArchiveDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveDiscard>;

std::unexpected<Fault> archive_fault(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  return fail(kExportError, text);
}

std::unexpected<Fault> archive_fault(zip_t* archive) { return archive_fault(zip_get_error(archive)); }

// Copies the finished archive out of its memory source.
Result<std::string> read_source(zip_source_t* source) {
  if (zip_source_open(source) != 0) return archive_fault(zip_source_error(source));
  std::string bytes;
  char chunk[65536];
  for (;;) {
    zip_int64_t got = zip_source_read(source, chunk, sizeof chunk);
    if (got < 0) {
      auto fault = archive_fault(zip_source_error(source));
      zip_source_close(source);
      return fault;
    }
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  zip_source_close(source);
  return bytes;
}

}  // namespace

Result<std::string> zip_export_entries(const ExportEntries& entries) {
  // libzip deletes an archive left without entries instead of writing one; the empty
  // archive is its end-of-central-directory record alone.
  if (entries.empty()) return std::string("PK\x05\x06", 4) + std::string(18, '\0');

  zip_error_t error;
  zip_error_init(&error);
  SourceHandle buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!buffer) {
    auto fault = archive_fault(&error);
    zip_error_fini(&error);
    return fault;
  }
  ArchiveHandle archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
  if (!archive) {
    auto fault = archive_fault(&error);
    zip_error_fini(&error);
    return fault;
  }
  zip_error_fini(&error);
  // The open archive now owns one reference to the buffer; ours keeps it alive past
  // zip_close, which is where the finished bytes are read from.
  zip_source_keep(buffer.get());

  for (const auto& [name, bytes] : entries) {
    // The entry bytes are borrowed until zip_close; `entries` outlives it.
    zip_source_t* data = zip_source_buffer(archive.get(), bytes.data(), bytes.size(), 0);
    if (!data) return archive_fault(archive.get());
    zip_int64_t index = zip_file_add(archive.get(), name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(data);
      return archive_fault(archive.get());
    }
    auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive.get(), at, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(archive.get(), at, kDosTimeMidnight, kDosDate19800101, 0) != 0) {
      return archive_fault(archive.get());
    }
  }

  if (zip_close(archive.get()) != 0) return archive_fault(archive.get());
  (void)archive.release();  // zip_close freed it
  return read_source(buffer.get());
}

}  // namespace qvl::core
