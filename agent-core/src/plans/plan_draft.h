#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "plans/plan.h"

namespace qvl::core {

// What the plan builder has worked out so far, owned by one build and dropped with it.
struct PlanDraft {
  // Every file the plan writes or removes, by its path text in byte order; each Change's
  // `path` equals its key. Note paths are the one normalised form of the vault-relative
  // path, so two spellings of one note meet under one key.
  std::map<std::string, Change> changes;
  // Moved and renamed notes: normalised old path to normalised new path.
  PathMap moves;
  // Folders to create, in the order they were added (repeats possible until completion).
  std::vector<std::string> directories;
};

// Whether a key of `changes` equals `path` when ASCII letter case is ignored: the rule of
// one change per file, kept case-blind so that a vault on a file system that ignores case
// never sees two changes land on one file.
bool has_change_ignoring_case(const PlanDraft& draft, std::string_view path);

}  // namespace qvl::core
