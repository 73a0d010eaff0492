#pragma once

#include <map>
#include <string>

#include "base/json.h"

namespace qvl::core {

// Rewrites the vault-relative paths that a plan moves inside a JSON metadata value (the
// vault's order and external-sync files), in place. `moves` maps old paths to new ones.
//
// - A string that equals a key of `moves`, whole and byte for byte, becomes its new
//   path. Nothing else matches: "a.md#h" or a path inside a moved folder stays as it is
//   unless `moves` names it itself.
// - Arrays are walked element by element; numbers, booleans and null are left alone.
// - An object is walked member by member, values first, and a member whose name is a
//   key of `moves` is renamed. When a renamed member lands on the name of a member that
//   was not renamed, the renamed one wins whatever the order of the names: the entry
//   that stays must describe the note that now lives there, not the one that left. Of two
//   members renamed onto one name, the later in name order wins.
void rename_paths_in_json(Json& value, const std::map<std::string, std::string>& moves);

}  // namespace qvl::core
