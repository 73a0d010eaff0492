/*
 * Turns four file-writing operations into page commands. Each body reads its decoded arguments,
 * calls the operation and passes on a failure as the command's error. When the app has a file
 * reach, the two write commands check the destination against it. The zip command also reads each
 * entry with a disk path itself, within that reach, so the archive writer gets bytes rather than
 * paths. Registration adds the record reader first, then the commands, and stops at the first
 * failure.
 */
#include "file_output_commands.h"

#include "binary_file.h"
#include "file_reach.h"
#include "image_copy.h"
#include "print_pages.h"
#include "zip_archive.h"

namespace qvl::app {
namespace {

BodyResult copy_image_to_vault_body(DecodedArguments& arguments, AppHandle&) {
  auto reference = copy_image_to_vault(arguments.text(0), arguments.text(1), arguments.text(2));
  if (!reference) return std::unexpected(reference.error());
  return json_result(core::Json(std::move(*reference)));
}

BodyResult write_binary_file_body(DecodedArguments& arguments, AppHandle& app) {
  // Without a file reach, the path goes to the writer unchecked.
  if (auto reach = file_reach(app)) {
    if (auto allowed = check_write_reach(*reach, arguments.text(0)); !allowed) return std::unexpected(allowed.error());
  }
  auto written = write_binary_file(arguments.text(0), arguments.bytes(1));
  if (!written) return std::unexpected(written.error());
  return null_result();
}

BodyResult write_temp_print_html_body(DecodedArguments& arguments, AppHandle&) {
  auto page = write_temp_print_html(arguments.text(0));
  if (!page) return std::unexpected(page.error());
  return json_result(core::Json(std::move(*page)));
}

BodyResult write_zip_archive_body(DecodedArguments& arguments, AppHandle& app) {
  // Entries are decoded before the reach check, so the loop below can rewrite them in place.
  auto entries = arguments.records<ZipArchiveEntry>(1);
  if (auto reach = file_reach(app)) {
    if (auto allowed = check_write_reach(*reach, arguments.text(0)); !allowed) return std::unexpected(allowed.error());
    // Each file is read where the program may reach, and packed as the bytes read.
    for (ZipArchiveEntry& entry : entries) {
      // An entry with no disk path, or with a blank one, keeps whatever content it already
      // carries.
      if (!entry.disk_path || trimmed_zip_field(*entry.disk_path).empty()) continue;
      auto bytes = read_reached_file(*reach, trimmed_zip_field(*entry.disk_path));
      if (!bytes) return std::unexpected("读取文件失败 (" + *entry.disk_path + "): " + bytes.error());
      // Once the disk path is cleared, the writer packs the bytes just read and does not open the
      // path again.
      entry.disk_path.reset();
      entry.text_content = std::move(*bytes);
    }
  }
  auto written = write_zip_archive(arguments.text(0), entries);
  if (!written) return std::unexpected(written.error());
  return null_result();
}

}  // namespace

std::expected<void, std::string> register_file_output_commands(CommandRegistry& registry) {
  // The record reader for write_zip_archive's entries is added before any of the commands.
  if (auto record = registry.add_record("ZipArchiveEntry", read_zip_archive_entry); !record) return record;
  const std::pair<const char*, CommandBody> bodies[] = {
      {"copy_image_to_vault", copy_image_to_vault_body},
      {"write_binary_file", write_binary_file_body},
      {"write_temp_print_html", write_temp_print_html_body},
      {"write_zip_archive", write_zip_archive_body},
  };
  for (const auto& [name, body] : bodies) {
    // Stops at the first command the registry refuses; the commands added before it stay
    // registered.
    if (auto added = registry.add(name, body); !added) return added;
  }
  return {};
}

}  // namespace qvl::app
