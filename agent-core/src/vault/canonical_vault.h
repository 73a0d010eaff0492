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

  // The canonical configuration folder when it lies inside the vault (a vault at the
  // home folder, say), else empty. Its grant, locks and history are no notes: the path
  // rules refuse every path into it.
  const std::filesystem::path& config_folder() const { return config_folder_; }

  // This vault, knowing `config_dir`; a folder that cannot be resolved or lies outside
  // the vault leaves the vault as it was.
  CanonicalVault with_config_folder(const std::filesystem::path& config_dir) const;

  // One vault is one folder, whatever the caller knows of the configuration folder.
  bool operator==(const CanonicalVault& other) const { return path_ == other.path_; }

 private:
  friend Result<CanonicalVault> canonical_vault(const std::filesystem::path& vault);
  explicit CanonicalVault(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;
  std::filesystem::path config_folder_;
};

// Resolves `vault` (any spelling of an existing path) to its canonical form. A path that
// cannot be resolved (it does not exist, a part cannot be searched) gives IO_ERROR with
// the system's message. Whether it is a folder is not tested here.
Result<CanonicalVault> canonical_vault(const std::filesystem::path& vault);

}  // namespace qvl::core
