#pragma once

// A vault with an enabled grant for the tests of commit, rollback and recovery, plans
// built by hand, and whole-vault snapshots to prove that a vault is byte for byte what it
// was.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vault/access.h"
#include "base/base64.h"
#include "vault/canonical_vault.h"
#include "plans/commit_plan.h"
#include "plans/operation_history.h"
#include "plans/plan.h"
#include "plans/plan_fingerprint.h"
#include "fault_printing.h"
#include "faulty_commit_files.h"
#include "temp_dir.h"

namespace qvl::core::commit_testing {

namespace fs = std::filesystem;

// Every entry under a folder, hidden ones and temporary files included: a file as its
// bytes, a folder as "<folder>", anything else as "<other>".
using Snapshot = std::map<std::string, std::string>;

inline Snapshot snapshot_of(const fs::path& root) {
  Snapshot entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string relative = fs::relative(it->path(), root).generic_string();
    if (it->is_symlink()) {
      entries[relative] = "<other>";
    } else if (it->is_directory()) {
      entries[relative] = "<folder>";
    } else if (it->is_regular_file()) {
      entries[relative] = qvl::testing::TempDir::read_file(it->path());
    } else {
      entries[relative] = "<other>";
    }
  }
  return entries;
}

inline std::optional<std::string> b64(std::optional<std::string_view> bytes) {
  if (!bytes) return std::nullopt;
  return base64_encode(*bytes);
}

class CommitVault {
 public:
  CommitVault() {
    Access access = default_access();
    access.enabled = true;
    access.vault_path = vault.text();
    access.write = true;
    access.manage = true;
    auto saved = save_access(config, access);
    if (!saved) throw std::runtime_error(fault_to_string(saved.error()));
    generation = saved->generation;
  }
  // For a process that works on a vault another process set up.
  CommitVault(fs::path config_dir, CanonicalVault existing, std::string generation_text)
      : config(std::move(config_dir)),
        vault(std::move(existing)),
        generation(std::move(generation_text)) {}

  fs::path file(std::string_view relative) const { return vault.path() / relative; }
  void write(std::string_view relative, std::string_view bytes) const {
    auto target = file(relative);
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + target.string());
  }
  std::string read(std::string_view relative) const {
    return qvl::testing::TempDir::read_file(file(relative));
  }
  Snapshot snapshot() const { return snapshot_of(vault.path()); }

  // A plan as the plan builder would hand it over: made under the current grant for this
  // vault, "planned", with the builder's fingerprint.
  Plan plan(std::string id, std::vector<Change> changes, std::vector<std::string> directories = {},
            std::vector<std::string> remove_directories = {}, PathMap moves = {},
            PathMap observed = {}) const {
    Plan plan;
    plan.id = std::move(id);
    plan.generation = generation;
    plan.vault = vault.text();
    plan.operation = "batch";
    plan.changes = std::move(changes);
    plan.directories = std::move(directories);
    plan.remove_directories = std::move(remove_directories);
    plan.moves = std::move(moves);
    plan.observed = std::move(observed);
    plan.fingerprint =
        plan_builder_fingerprint(plan.changes, plan.directories, plan.moves, plan.observed);
    return plan;
  }

  Result<Json> commit(Plan plan, CommitFiles& files = system_commit_files()) const {
    return commit_plan(config, generation, vault, std::move(plan), files);
  }

  std::optional<Plan> record(std::string_view id) const {
    auto found = find_operation_record(config, vault, id);
    if (!found) throw std::runtime_error(fault_to_string(found.error()));
    return *found;
  }
  fs::path record_path(std::string_view id) const {
    return history_dir(config, vault) / (std::string(id) + ".json");
  }
  bool marked_pending(std::string_view id) const {
    return fs::exists(pending_marker_dir(config, vault) / (std::string(id) + ".pending"));
  }

  qvl::testing::TempDir dir;
  fs::path config = dir / "config";
  CanonicalVault vault = make_vault(dir);
  std::string generation;

 private:
  static CanonicalVault make_vault(const qvl::testing::TempDir& dir) {
    fs::create_directories(dir / "vault");
    return *canonical_vault(dir / "vault");
  }
};

// Five files of every kind a commit writes: a note rewritten, a note created in a new
// category, a note deleted, a note in a sub-folder rewritten, the vault's order file.
struct FiveFiles {
  static void seed(const CommitVault& v) {
    v.write("a.md", "# A\n");
    v.write("c.md", "# C\n");
    v.write("资料/d.md", "d 旧\n");
    v.write(".quorvel-order.json", "{}");
  }
  static Plan plan(const CommitVault& v, std::string id) {
    return v.plan(
        std::move(id),
        {make_change("a.md", "# A\n", "# A 改\n"),
         make_change("新分类/b.md", std::nullopt, "# B\n"),
         make_change("c.md", "# C\n", std::nullopt), make_change("资料/d.md", "d 旧\n", "d 新\n"),
         make_change(".quorvel-order.json", "{}", "{\"order\":[\"a.md\"]}")},
        {"新分类"});
  }
};

}  // namespace qvl::core::commit_testing
