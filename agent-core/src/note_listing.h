#pragma once

#include "canonical_vault.h"
#include "fault.h"
#include "json.h"

namespace qvl::core {

// The one operation behind the list_notes and search_notes tools.
//
// Arguments (an object; anything else, like a missing member, gives the defaults):
// - "query": a text, lower-cased with the full Unicode mapping; a note matches when its
//   lower-cased vault-relative path or else its lower-cased text contains it (a plain
//   substring). No text, or an empty one, matches every note.
// - "offset": a non-negative integer, else 0.
// - "limit": a non-negative integer capped at 100, else 30 (fractions, negatives and
//   other types take the default); 0 gives an empty page.
//
// Answers {"notes", "offset", "total"}: `total` matching notes in the order of
// list_vault_notes, and the page of them from `offset` on, each {"path", "revision",
// "snippet"} with the first 180 Unicode scalar values of the text as the snippet.
//
// Every note is read once, one at a time, so memory holds one note and the page, however
// large the vault. A note that is not UTF-8 is passed over: it is neither listed nor
// counted, and it never fails the whole listing. A note that cannot be read fails it with
// IO_ERROR, as a failure of list_vault_notes does.
Result<Json> list_notes(const CanonicalVault& vault, const Json& args);

}  // namespace qvl::core
