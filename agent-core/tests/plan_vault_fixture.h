#pragma once

// A vault for plan-builder tests: real folders for the vault, the configuration folder,
// an authorised image folder and an authorised outside folder for external-sync sources,
// with a saved grant that allows writes and management.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vault/access.h"
#include "base/base64.h"
#include "vault/canonical_vault.h"
#include "base/json.h"
#include "plans/note_revision.h"
#include "plans/plan.h"
#include "plans/plan_builder.h"
#include "temp_dir.h"

namespace qvl::testing {

class PlanVault {
 public:
  PlanVault() {
    for (const char* folder : {"vault", "config", "images", "outside", "elsewhere"}) {
      std::filesystem::create_directories(dir_ / folder);
    }
    auto vault = core::canonical_vault(dir_ / "vault");
    if (!vault) throw std::runtime_error("no vault");
    vault_.emplace(*vault);
    core::Access wanted = core::default_access();
    wanted.enabled = true;
    wanted.vault_path = vault_->text();
    wanted.write = true;
    wanted.manage = true;
    wanted.image_directories = {(dir_ / "images").string()};
    wanted.external_directories = {(dir_ / "outside").string()};
    auto saved = core::save_access(config(), wanted);
    if (!saved) throw std::runtime_error("grant not saved: " + saved.error().message);
    access = *saved;
  }

  const core::CanonicalVault& vault() const { return *vault_; }
  std::filesystem::path config() const { return dir_ / "config"; }
  std::filesystem::path root() const { return dir_.path(); }

  // A file in the vault.
  std::filesystem::path write(std::string_view relative, std::string_view bytes) const {
    return dir_.write("vault/" + std::string(relative), bytes);
  }
  // A file anywhere under the test folder ("images/...", "outside/...").
  std::filesystem::path write_outside(std::string_view relative, std::string_view bytes) const {
    return dir_.write(relative, bytes);
  }
  std::string read(std::string_view relative) const { return dir_.read("vault/" + std::string(relative)); }

  // The revision an assistant would have read for the note as it is now.
  std::string revision(std::string_view relative) const {
    return core::note_revision(vault_->path(), relative, read(relative));
  }

  core::Result<core::Plan> build(const std::vector<core::Json>& actions, std::string_view id = "",
                                 std::string_view operation = "batch") const {
    return core::build_plan(config(), access, *vault_, actions, id, operation);
  }

  core::Access access;

 private:
  TempDir dir_;
  std::optional<core::CanonicalVault> vault_;
};

// The bytes of a change's side, or "<absent>".
inline std::string side_bytes(const std::optional<std::string>& side) {
  if (!side) return "<absent>";
  auto bytes = core::base64_decode(*side);
  return bytes ? *bytes : "<not base64>";
}

inline const core::Change* find_change(const core::Plan& plan, std::string_view path) {
  for (const auto& change : plan.changes) {
    if (change.path == path) return &change;
  }
  return nullptr;
}

inline std::vector<std::string> change_paths(const core::Plan& plan) {
  std::vector<std::string> paths;
  for (const auto& change : plan.changes) paths.push_back(change.path);
  return paths;
}

}  // namespace qvl::testing
