#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fault.h"

namespace qvl::app {

// A file the push may send: its vault-relative path ("/" separators) and where it is.
struct VaultFile {
  std::string relative;
  std::filesystem::path absolute;
};

// Appends every file below the canonical vault folder `vault_root`, depth first in the
// order the file system lists each folder, each once under its own path. Passed over:
// folders whose names start with "." (but for the program's own ".quorvel" at the root)
// and the folders "dist" and "node_modules"; names that are not UTF-8; the atomic
// writer's temporary files; FIFOs, sockets and devices; links, which are never followed:
// what they lead to inside the vault is listed where it really lies, and nothing outside
// it is the vault's. A link that cannot be resolved at all (a loop) is listed, so that
// reading it fails visibly. No folder is walked twice (a bind mount), so the walk always
// ends. Files whose names start with "." are listed.
// Faults, by their contexts, with the system's reason: "读取目录失败", "读取目录项失败".
core::Result<void> collect_vault_files(const std::filesystem::path& vault_root, std::vector<VaultFile>& files);

// The file's size plus 31 times its last-write time in nanoseconds since 1970 (wrapping
// modulo 2^64); the size alone for a time before 1970; 0 when the metadata cannot be read.
std::uint64_t file_fingerprint(const std::filesystem::path& path);

}  // namespace qvl::app
