/*
 * Keeps, for each vault, a private JSON record in the configuration folder that maps
 * vault-relative notes to the outside targets they were linked to. remember_sync_link reads,
 * updates and atomically rewrites the whole record, while made_sync_link scans its targets.
 */
#include "vault/made_sync_links.h"

#include "regular_file.h"
#include "vault/vault_hash.h"
#include "vault/write_atomic.h"

namespace qvl::app {
namespace {

std::filesystem::path record_path(const std::filesystem::path& config_dir, const core::CanonicalVault& vault) {
  return config_dir / "external-sync" / (core::vault_hash(vault) + ".json");
}

ExternalSyncLinks read_record(const std::filesystem::path& path) {
  std::string bytes;
  auto read = sys::read_regular_file(path, bytes);
  // A record that is missing, unreadable, not a regular file or unparsable reads as empty, so
  // remember_sync_link then writes a fresh record holding only the new link.
  if (!read || !*read) return {};
  auto links = core::parse_external_sync_file(bytes);
  return links ? std::move(*links) : ExternalSyncLinks{};
}

}  // namespace

core::Result<void> remember_sync_link(const std::filesystem::path& config_dir, const core::CanonicalVault& vault,
                                    std::string_view relative, std::string_view target) {
  const std::filesystem::path path = record_path(config_dir, vault);
  ExternalSyncLinks links = read_record(path);
  // A note linked again replaces its earlier target.
  links[std::string(relative)] = std::string(target);
  auto written = core::write_atomic(path, core::external_sync_file_text(links), core::FileMode::kPrivate);
  if (!written) return core::refuse("保存外部同步记录失败", written.error().message);
  return {};
}

bool made_sync_link(const std::filesystem::path& config_dir, const core::CanonicalVault& vault,
                    std::string_view target) {
  for (const auto& [relative, made] : read_record(record_path(config_dir, vault))) {
    if (made == target) return true;
  }
  return false;
}

}  // namespace qvl::app
