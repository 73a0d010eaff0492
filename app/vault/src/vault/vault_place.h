#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "plans/plan_file_steps.h"
#include "base/fault.h"
#include "vault/canonical_vault.h"

namespace qvl::app {

// Where a page command creates, writes, moves or removes something: the vault's open
// folder and the plain names below it. Every change goes through that descriptor without
// following a link on the way (the beneath-the-vault calls the agent core's commits use),
// so a folder swapped for a link after the guard looked makes the change fail instead of
// landing outside the vault.
struct VaultPlace {
  core::CanonicalVault vault;
  core::ChangePlace place;

  // The vault joined with the names: where the place is, as the page is answered.
  std::filesystem::path path() const;
};

// The place of `target` as resolve_target_in_vault answers it (links at existing names
// resolved, so a write reaches the note a link inside the vault leads to). Refusals: the
// guard's texts; "笔记目录无效: {system text}" when the vault cannot be opened.
core::Result<VaultPlace> place_in_vault(std::string_view vault, std::string_view target);

// The place of the entry named `target` itself: the guard judges the whole target first
// (its refusals), then the folder holding it, and the last name is kept as it is, so a
// rename or removal of a link acts on the link and never on what it leads to. A target
// whose last name is "." or ".." (or that is the vault itself) is placed as place_in_vault does.
core::Result<VaultPlace> entry_in_vault(std::string_view vault, std::string_view target);

// The names of `place` joined with `name` ("" stays the place itself).
std::string join_names(std::string_view relative, std::string_view name);

}  // namespace qvl::app
