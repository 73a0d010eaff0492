#pragma once

#include <filesystem>
#include <string>

#include "base/fault.h"

namespace qvl::core {

// A vault path in its canonical form: absolute, every link, "." and ".." resolved, as
// the system names the existing folder. Only canonical_vault() makes one, so whatever
// takes a CanonicalVault (the vault lock, the vault hash) sees one text per vault,
// however the user or the caller spelled it.
class CanonicalVault {
 public:
  const std::filesystem::path& path() const { return path_; }
  const std::string& text() const { return path_.native(); }

  bool operator==(const CanonicalVault&) const = default;

 private:
  friend Result<CanonicalVault> canonical_vault(const std::filesystem::path& vault);
  explicit CanonicalVault(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;
};

// Resolves `vault` (any spelling of an existing path) to its canonical form. A path that
// cannot be resolved (it does not exist, a part cannot be searched) gives IO_ERROR with
// the system's message. Whether it is a folder is not tested here.
Result<CanonicalVault> canonical_vault(const std::filesystem::path& vault);

}  // namespace qvl::core
