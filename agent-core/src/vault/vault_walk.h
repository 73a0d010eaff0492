#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/canonical_vault.h"
#include "directory_handle.h"
#include "base/fault.h"

namespace qvl::core {

// Names every walk of a vault passes over, in every program, for files and folders alike,
// compared exactly (case-sensitive): build output, image folders, package folders, and
// "src-app", the desktop shell's web-page source folder.
inline constexpr std::array<std::string_view, 4> kSkippedVaultNames = {"dist", "assets", "node_modules",
                                                                      "src-app"};

// Whether a walk passes over an entry of this name: one of kSkippedVaultNames, a name
// beginning with ".", and a name the path rules would refuse or misread (not UTF-8, or
// holding "\" or ":"), so that one odd file never breaks a listing of the whole vault.
bool is_skipped_vault_name(std::string_view name);

// Whether a file name ends in ".md", the extension in any ASCII letter case.
bool has_note_extension(std::string_view name);

// The notes of the vault: the vault-relative paths ("/" separators) of its regular files
// whose name ends in ".md" (any case), sorted in ascending byte order.
//
// The walk never follows a link (links to files and to folders are skipped, so no entry
// leads out of the vault), never reads a FIFO, device or socket, skips the names of
// is_skipped_vault_name, and visits each folder once by its device and inode, so a
// folder reached twice (a bind mount) is listed once and a cycle ends. A folder that
// cannot be opened or listed fails the whole listing with IO_ERROR.
// With `unaddressable`, it also gets, sorted, the paths (raw bytes) of the regular files
// with a note's extension that the walk passes over because no tool could name them
// (is_unaddressable_name), in the folders it enters.
Result<std::vector<std::string>> list_vault_notes(const CanonicalVault& vault,
                                                  std::vector<std::string>* unaddressable = nullptr);

// Whether a name is one the path rules refuse or misread: not UTF-8, holding "\", ":" or
// a control character.
bool is_unaddressable_name(std::string_view name);

using VisitedFolders = std::set<std::pair<std::uint64_t, std::uint64_t>>;

// Adds to `notes` the notes at and below `folder` (vault-relative, "" for the top level)
// of the vault open as `root`, unsorted, skipping folders already in `visited` and adding
// every folder it enters. Walks with a list of its own rather than by recursion, so no
// depth of folders exhausts the stack or the descriptors.
Result<void> walk_vault_dir(const sys::DirectoryHandle& root, std::string_view folder,
                            std::vector<std::string>& notes, VisitedFolders& visited,
                            std::vector<std::string>* unaddressable = nullptr);

}  // namespace qvl::core
