/*
 * Parses, reads and writes the vault's external sync file. read_external_sync_file reads the bytes
 * below an open folder and sorts them into missing, unreadable, damaged or read, using
 * parse_external_sync_file. write_external_sync_file reads the old file first, so damaged bytes
 * are backed up before external_sync_file_text's output replaces them through the plan's
 * CommitFiles.
 */
#include "vault/external_sync_file.h"

#include <cerrno>
#include <optional>
#include <utility>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "regular_file.h"
#include "vault/vault_file_member.h"

namespace qvl::core {

std::expected<ExternalSyncLinks, std::string> parse_external_sync_file(std::string_view text) {
  auto links = vault_file_member(text, "links");
  if (!links) return std::unexpected(links.error());
  ExternalSyncLinks out;
  // One link that is not a string refuses the whole file, and the error names its key; no partial
  // map is answered.
  for (const auto& [key, value] : links->items()) {
    if (!value.is_string()) {
      return std::unexpected("the link of \"" + key + "\" is " + json_type_name(value) + ", not a string");
    }
    out[key] = value.get<std::string>();
  }
  return out;
}

std::string external_sync_file_text(const ExternalSyncLinks& links) {
  Json file = Json::object();
  file["links"] = Json::object();
  for (const auto& [key, target] : links) file["links"][key] = target;
  return pretty_json(file);
}

ExternalSyncFile read_external_sync_file(const sys::DirectoryHandle& folder, std::string_view name) {
  ExternalSyncFile file;
  auto read = sys::read_regular_file_beneath(folder, name, file.bytes);
  if (!read) {
    // Only ENOENT counts as missing; any other error is unreadable.
    file.state = read.error().code == ENOENT ? ExternalSyncFileState::kMissing : ExternalSyncFileState::kUnreadable;
    return file;
  }
  // A read that succeeded but answered false leaves no bytes to judge, so the file is unreadable
  // rather than damaged.
  if (!*read) {
    file.state = ExternalSyncFileState::kUnreadable;
    return file;
  }
  auto links = parse_external_sync_file(file.bytes);
  if (!links) {
    file.state = ExternalSyncFileState::kDamaged;
    return file;
  }
  file.state = ExternalSyncFileState::kRead;
  file.links = std::move(*links);
  return file;
}

Result<void> write_external_sync_file(CommitFiles& files, const sys::DirectoryHandle& folder, std::string_view name,
                                      const ExternalSyncLinks& links) {
  ExternalSyncFile old = read_external_sync_file(folder, name);
  // Only damaged bytes are backed up. A failing backup returns before the file itself is touched,
  // so those bytes stay where they were.
  if (old.state == ExternalSyncFileState::kDamaged) {
    auto kept = files.write_atomic(folder, kExternalSyncBackupName, old.bytes, std::nullopt);
    if (!kept) return kept;
  }
  return files.write_atomic(folder, name, external_sync_file_text(links), std::nullopt);
}

const Json* external_sync_links_member(const Json& file) {
  if (!file.is_object()) return nullptr;
  auto links = file.find("links");
  if (links == file.end() || !links->is_object()) return nullptr;
  return &*links;
}

}  // namespace qvl::core
