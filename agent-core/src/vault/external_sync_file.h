#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "base/json.h"
#include "directory_handle.h"
#include "plans/commit_files.h"

namespace qvl::core {

// The vault's ".quorvel-external-sync.json": its member "links" maps a note's
// vault-relative path to the absolute path of the outside file the note was imported
// from, which receives the note's saves. The desktop program keeps it; a plan that moves
// notes rewrites it, and a plan that writes a linked note writes the outside file too.
inline constexpr std::string_view kExternalSyncFileName = ".quorvel-external-sync.json";
inline constexpr std::string_view kExternalSyncBackupName = ".quorvel-external-sync.json.bak";

// A note's vault-relative path to its outside file. Sorted, so where several links could
// answer the lowest key wins and the file comes out the same way each time.
using ExternalSyncLinks = std::map<std::string, std::string>;

// Reads the file's text: one JSON value (the strict reader: a repeated key anywhere is
// refused) that is an object with an object member "links" of texts, or a one-element
// array holding such an object; other members are ignored. The error text says what is
// wrong.
std::expected<ExternalSyncLinks, std::string> parse_external_sync_file(std::string_view text);

// The file's text for `links`: pretty JSON {"links": {...}}.
std::string external_sync_file_text(const ExternalSyncLinks& links);

// The file as read below an open folder. kDamaged: bytes were read and do not parse;
// kUnreadable: no bytes could be read.
enum class ExternalSyncFileState { kMissing, kRead, kDamaged, kUnreadable };
struct ExternalSyncFile {
  ExternalSyncFileState state = ExternalSyncFileState::kMissing;
  ExternalSyncLinks links;  // none unless kRead
  std::string bytes;        // as read, kept aside when they do not parse
};

// Reads the file `name` below the open folder `folder` without following a link at the
// name or on the way; never fails.
ExternalSyncFile read_external_sync_file(const sys::DirectoryHandle& folder, std::string_view name);

// Replaces the file `name` below `folder` with external_sync_file_text(links), atomically
// through `files` (a link at the name is refused, never written through). The bytes of a
// file that is there but does not parse are first kept as kExternalSyncBackupName beside
// it, so links someone could still recover are never lost to a save. The first write's
// fault is the answer.
Result<void> write_external_sync_file(CommitFiles& files, const sys::DirectoryHandle& folder, std::string_view name,
                                      const ExternalSyncLinks& links);

// The "links" member as a plan reads the file, a free JSON value (read_json's strict
// rules, a repeated key refused): the member when the value is an object whose "links"
// is an object, else none. Unlike parse_external_sync_file, a one-element array holds no
// links and a link that is not a text is left for the caller to judge, so that only the
// links of the notes a plan writes must be texts.
const Json* external_sync_links_member(const Json& file);

}  // namespace qvl::core
