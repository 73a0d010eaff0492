#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>

#include "base/json.h"

namespace qvl::app {

// The files the person chose in this run of the program: what its file dialogs answered
// and the files handed to it to import (its command line, a second launch, a drop). A
// page command may reach such a file wherever it lies; nothing else outside the vault and
// the grant's folders. Kept in memory only, so a choice never outlives the run.
// Thread-safe: the shell adds while commands ask.
class ChosenPaths {
 public:
  // Remembers the absolute path `path`, by where it resolves now (resolve_target_path:
  // links followed, a missing file by its folder), so another spelling of it is the same
  // choice. A path that cannot be resolved is not remembered.
  void remember(std::string_view path);

  // Remembers what a file dialog answered: a path text, or an array of them; anything
  // else (null for a cancelled dialog) remembers nothing.
  void remember_answer(const core::Json& answer);

  // Whether `resolved` (as resolve_target_path answers) is a remembered choice. A chosen
  // folder is that folder, not what lies below it.
  bool contains(const std::filesystem::path& resolved) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> paths_;
};

// The program's one store of choices.
ChosenPaths& chosen_paths();

}  // namespace qvl::app
