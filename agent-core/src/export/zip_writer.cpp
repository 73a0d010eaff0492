#include "export/zip_writer.h"

#include <zip.h>

namespace qvl::core {
namespace {

// The format's timestamps are local MS-DOS fields: date ((year - 1980) << 9 | month << 5 | day)
// and time (hour << 11 | minute << 5 | second / 2).
constexpr zip_uint16_t kDosDate19800101 = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTimeMidnight = 0;
constexpr zip_uint32_t kRegularFileType = 0100000;

std::unexpected<Fault> archive_fault(zip_error_t* error) { return fail(kExportError, zip_error_strerror(error)); }

}  // namespace

struct ZipWriter::Archive {
  ZipEntryOptions options;
  zip_source_t* buffer = nullptr;  // our own reference, kept past zip_close
  zip_t* archive = nullptr;        // null once closed
  std::deque<std::string> contents;  // borrowed by the archive until zip_close
  std::size_t entries = 0;

  ~Archive() {
    if (archive) zip_discard(archive);
    if (buffer) zip_source_free(buffer);
  }
};

ZipWriter::ZipWriter(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

Result<ZipWriter> ZipWriter::create(ZipEntryOptions options) {
  auto state = std::make_unique<Archive>();
  state->options = options;
  zip_error_t error;
  zip_error_init(&error);
  state->buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!state->buffer) {
    auto fault = archive_fault(&error);
    zip_error_fini(&error);
    return fault;
  }
  state->archive = zip_open_from_source(state->buffer, ZIP_TRUNCATE, &error);
  if (!state->archive) {
    auto fault = archive_fault(&error);
    zip_error_fini(&error);
    return fault;
  }
  zip_error_fini(&error);
  // The open archive now owns one reference to the buffer; ours keeps it alive past
  // zip_close, which is where the finished bytes are read from.
  zip_source_keep(state->buffer);
  return ZipWriter(std::move(state));
}

Result<void> ZipWriter::add(const std::string& name, std::string bytes) {
  zip_t* archive = archive_ ? archive_->archive : nullptr;
  if (!archive) return fail(kExportError, "archive already finished");
  const std::string& kept = archive_->contents.emplace_back(std::move(bytes));
  zip_source_t* data = zip_source_buffer(archive, kept.data(), kept.size(), 0);
  if (!data) {
    archive_->contents.pop_back();
    return archive_fault(zip_get_error(archive));
  }
  zip_int64_t index = zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(data);
    archive_->contents.pop_back();
    return archive_fault(zip_get_error(archive));
  }
  ++archive_->entries;
  auto at = static_cast<zip_uint64_t>(index);
  const ZipEntryOptions& options = archive_->options;
  if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(options.level)) != 0 ||
      zip_file_set_dostime(archive, at, kDosTimeMidnight, kDosDate19800101, 0) != 0) {
    return archive_fault(zip_get_error(archive));
  }
  if (options.unix_mode &&
      zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                       (kRegularFileType | (*options.unix_mode & 07777)) << 16) != 0) {
    return archive_fault(zip_get_error(archive));
  }
  return {};
}

Result<std::string> ZipWriter::finish() {
  zip_t* archive = archive_ ? archive_->archive : nullptr;
  if (!archive) return fail(kExportError, "archive already finished");
  // libzip deletes an archive left without entries instead of writing one; the empty
  // archive is its end-of-central-directory record alone.
  if (archive_->entries == 0) {
    archive_.reset();
    return std::string("PK\x05\x06", 4) + std::string(18, '\0');
  }
  if (zip_close(archive) != 0) return archive_fault(zip_get_error(archive));
  archive_->archive = nullptr;  // zip_close freed it

  zip_source_t* source = archive_->buffer;
  if (zip_source_open(source) != 0) return archive_fault(zip_source_error(source));
  zip_stat_t stat;
  zip_stat_init(&stat);
  std::string bytes;
  if (zip_source_stat(source, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) bytes.reserve(stat.size);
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
  archive_.reset();
  return bytes;
}

}  // namespace qvl::core
