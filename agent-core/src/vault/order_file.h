#pragma once

#include <string_view>

#include "base/json.h"
#include "plans/plan.h"

namespace qvl::core {

// The vault's manual order of notes and categories, kept by the desktop program: its
// member "order" maps a category path ("" for the vault's top level) to the entry names
// in the order the user arranged them.
inline constexpr std::string_view kOrderFileName = ".quorvel-order.json";

// Carries `moves` (old vault-relative note path to new) into the parsed order file, in
// place, so that a moved or renamed note keeps a place in its category's list. For each
// move in key order: every string equal to the old entry name leaves the old category's
// list, a missing new category gets an empty list, and the new entry name is appended to
// it unless it already holds it. A category is the path before its last "/", the entry
// name the part after it.
// A null value becomes an object and an object without "order" gains "order": null, as
// the desktop program reads them; an "order" that is not an object, a category value that
// is not a list, list elements that are not strings, and a top level that is neither an
// object nor null are left as they are. Never fails.
void update_order_file(Json& order_file, const PathMap& moves);

}  // namespace qvl::core
