#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fault.h"
#include "base/json.h"
#include "directory_handle.h"
#include "plans/commit_files.h"
#include "plans/plan.h"

namespace qvl::core {

// The vault's manual order of notes and categories, kept by the desktop program: its
// member "order" maps a category path ("" for the vault's top level) to the entry names
// in the order the user arranged them. The page keeps the order and the desktop program
// stores it as sent; only a plan that moves notes reads meaning into it.
inline constexpr std::string_view kOrderFileName = ".quorvel-order.json";

// A category's vault-relative path to its entries' names in the user's order.
using VaultOrder = std::map<std::string, std::vector<std::string>>;

// Reads the file's text: one JSON value (the strict reader: a repeated key anywhere is
// refused) that is an object with an object member "order" whose values are lists of
// texts, or a one-element array holding such an object; other members are ignored. The
// error text says what is wrong.
std::expected<VaultOrder, std::string> parse_vault_order_file(std::string_view text);

// The order file in the open vault folder `root`; empty when the file is missing, not a
// regular file (a link at its name is not followed), unreadable, not UTF-8 or damaged.
// Nothing is reported.
VaultOrder read_vault_order(const sys::DirectoryHandle& root);

// The file's bytes for `order`: {"order": ...} pretty (two spaces, one member or name a
// line, no final newline) with the categories in byte order, so two saves of one order
// are the same bytes.
std::string vault_order_text(const VaultOrder& order);

// Replaces the file `name` below the open folder `folder` with vault_order_text(order),
// atomically (`files`' write_atomic, which never writes through a link at the name): a
// reader never sees a cut file, which would read as no order. The write's fault is the
// answer.
Result<void> write_vault_order(CommitFiles& files, const sys::DirectoryHandle& folder, std::string_view name,
                               const VaultOrder& order);

// Carries `moves` (old vault-relative note path to new) into the parsed order file, in
// place, so that a moved or renamed note keeps a place in its category's list. For each
// move in key order: every string equal to the old entry name leaves the old category's
// list, a missing new category gets an empty list, and the new entry name is appended to
// it unless it already holds it. A category is the path before its last "/", the entry
// name the part after it.
// This reads the file as a free JSON value, more leniently than parse_vault_order_file,
// so that a plan keeps whatever else the file holds:
// a null value becomes an object and an object without "order" gains "order": null, as
// the desktop program reads them; an "order" that is not an object, a category value that
// is not a list, list elements that are not strings, and a top level that is neither an
// object nor null are left as they are. Never fails.
void update_order_file(Json& order_file, const PathMap& moves);

}  // namespace qvl::core
