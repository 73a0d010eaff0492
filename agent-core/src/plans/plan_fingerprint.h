#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "plans/plan.h"

namespace qvl::core {

// The fingerprints are sha256_hex of canonical compact JSON (json_writer.h): the same
// inputs give the same text in every program, so a record written by the desktop program
// is recognised by the tool server and the other way round.

// A built plan's effect: the object {"changes", "directories", "moves", "observed"},
// every object in it with sorted keys (so each change reads "after", "before", "path").
std::string plan_builder_fingerprint(const std::vector<Change>& changes,
                                     const std::vector<std::string>& directories,
                                     const PathMap& moves, const PathMap& observed);

// An inverse plan's effect: the compact change list, each change in field order
// ("path", "before", "after").
std::string inverse_plan_fingerprint(const std::vector<Change>& changes);

// A single-note tool request: the object {"args": args exactly as received, "name"},
// keys sorted at every level. Arguments held in an OrderedJson go through sorted_json.
std::string tool_request_fingerprint(std::string_view name, const Json& args);

}  // namespace qvl::core
