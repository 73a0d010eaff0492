/*
 * Registers the four commands that write the page's files to disk, stopping at the first
 * registration that fails. Each body unwraps its argument record, calls one vault helper, and
 * turns the helper's error into the command's error, or its result into a JSON string (or null for
 * the two writes). The two bodies that write to a caller-given path first build the program's file
 * reach and check the destination against it. When there is no reach, because the agent state is
 * absent, they write without that check. The cache folder and clock are copied into the registered
 * lambdas, so each call sees the ones given at registration.
 */
#include "vault/file_output_commands.h"

#include "vault/binary_file.h"
#include "vault/file_reach.h"
#include "vault/image_copy.h"
#include "vault/print_pages.h"
#include "vault/zip_archive.h"

namespace qvl::app {
namespace {

// Answers the note's reference "assets/{name}" as a JSON string. copy_image_to_vault does every
// check and refusal itself.
BodyResult copy_image_to_vault_body(CopyImageToVaultArgs& arguments, AppHandle&) {
  auto reference = copy_image_to_vault(arguments.vault_path, arguments.source_path, arguments.note_relative);
  if (!reference) return std::unexpected(reference.error());
  return json_result(core::Json(std::move(*reference)));
}

BodyResult write_binary_file_body(WriteBinaryFileArgs& arguments, AppHandle& app, const CacheFolder& cache) {
  // The write check runs only when a reach exists; without the agent state the path is written as
  // given.
  if (auto reach = file_reach(app, cache)) {
    if (auto allowed = check_write_reach(*reach, arguments.path); !allowed) return std::unexpected(allowed.error());
  }
  auto written = write_binary_file(arguments.path, arguments.data);
  if (!written) return std::unexpected(written.error());
  return null_result();
}

BodyResult write_temp_print_html_body(WriteTempPrintHtmlArgs& arguments, const CacheFolder& cache,
                                      const WallClock& clock) {
  // The clock is read once for each request, so each print page is named from the time of its own
  // call.
  auto page = write_temp_print_html(cache, arguments.content, clock());
  if (!page) return std::unexpected(page.error());
  return json_result(core::Json(std::move(*page)));
}

BodyResult write_zip_archive_body(WriteZipArchiveArgs& arguments, AppHandle& app, const CacheFolder& cache) {
  auto& entries = arguments.entries;
  if (auto reach = file_reach(app, cache)) {
    // The archive's destination is checked before any entry is read, so a refused destination
    // reads no file.
    if (auto allowed = check_write_reach(*reach, arguments.dest_path); !allowed)
      return std::unexpected(allowed.error());
    // Each file is read where the program may reach, and packed as the bytes read.
    for (ZipArchiveEntry& entry : entries) {
      // An entry with no disk path, or one that trims to empty, keeps whatever text content it
      // already carries.
      if (!entry.disk_path || trimmed_zip_field(*entry.disk_path).empty()) continue;
      auto bytes = read_reached_file(*reach, trimmed_zip_field(*entry.disk_path));
      if (!bytes) return core::refuse("读取文件失败 (" + *entry.disk_path + ")", bytes.error());
      // Dropping the disk path once the bytes are stored leaves the entry holding only the bytes
      // read through the reach.
      entry.disk_path.reset();
      entry.text_content = std::move(*bytes);
    }
  }
  // Without a reach, entries still carrying a disk path reach write_zip_archive unread and
  // unchecked.
  auto written = write_zip_archive(arguments.dest_path, entries);
  if (!written) return std::unexpected(written.error());
  return null_result();
}

}  // namespace

std::expected<void, std::string> register_file_output_commands(CommandRegistry& registry, const CacheFolder& cache,
                                                               const WallClock& clock) {
  // A failed registration is returned at once, and the commands registered before it stay in the
  // registry.
  if (auto added = registry.add<CopyImageToVaultArgs>("copy_image_to_vault", copy_image_to_vault_body); !added) {
    return added;
  }
  auto write_binary = [cache](WriteBinaryFileArgs& arguments, AppHandle& app) {
    return write_binary_file_body(arguments, app, cache);
  };
  if (auto added = registry.add<WriteBinaryFileArgs>("write_binary_file", write_binary); !added) return added;
  auto print = [cache, clock](WriteTempPrintHtmlArgs& arguments, AppHandle&) {
    return write_temp_print_html_body(arguments, cache, clock);
  };
  if (auto added = registry.add<WriteTempPrintHtmlArgs>("write_temp_print_html", print); !added) return added;
  auto zip = [cache](WriteZipArchiveArgs& arguments, AppHandle& app) { return write_zip_archive_body(arguments, app, cache); };
  return registry.add<WriteZipArchiveArgs>("write_zip_archive", zip);
}

}  // namespace qvl::app
