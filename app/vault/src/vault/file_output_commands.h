#pragma once

#include <expected>
#include <string>

#include "settings/cache_folder.h"
#include "commands/command_registry.h"
#include "commands/wall_clock.h"
#include "vault/zip_archive.h"

namespace qvl::app {

template <>
struct ArgumentRecord<ZipArchiveEntry> {
  static constexpr std::string_view kName = "ZipArchiveEntry";
  static std::expected<ZipArchiveEntry, std::string> read(const core::Json& value) {
    return read_zip_archive_entry(value);
  }
};

struct CopyImageToVaultArgs {
  std::string vault_path;
  std::string source_path;
  std::string note_relative;
  static constexpr auto kArguments = std::tuple{argument("vaultPath", &CopyImageToVaultArgs::vault_path),
                                                argument("sourcePath", &CopyImageToVaultArgs::source_path),
                                                argument("noteRelative", &CopyImageToVaultArgs::note_relative)};
};

struct WriteBinaryFileArgs {
  std::string path;
  std::vector<std::uint8_t> data;
  static constexpr auto kArguments =
      std::tuple{argument("path", &WriteBinaryFileArgs::path), argument("data", &WriteBinaryFileArgs::data)};
};

struct WriteTempPrintHtmlArgs {
  std::string content;
  static constexpr auto kArguments = std::tuple{argument("content", &WriteTempPrintHtmlArgs::content)};
};

struct WriteZipArchiveArgs {
  std::string dest_path;
  std::vector<ZipArchiveEntry> entries;
  static constexpr auto kArguments = std::tuple{argument("destPath", &WriteZipArchiveArgs::dest_path),
                                                argument("entries", &WriteZipArchiveArgs::entries)};
};

// Registers the commands that put the page's files on the disk: `copy_image_to_vault`,
// `write_binary_file`, `write_temp_print_html` and `write_zip_archive`. None of them takes the
// vault's operation lock. Print pages go to the cache folder `cache`, named by `clock`'s
// time; the paths outside the vault they may write are those of file_reach.
std::expected<void, std::string> register_file_output_commands(CommandRegistry& registry, const CacheFolder& cache,
                                                               const WallClock& clock);

}  // namespace qvl::app
