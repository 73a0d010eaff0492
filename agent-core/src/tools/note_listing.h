#pragma once

#include "vault/canonical_vault.h"
#include "base/fault.h"
#include "base/json.h"
#include "vault/note_verdict_cache.h"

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
// Notes are read one at a time, so memory holds one note and the page, however large the
// vault. A note that is not UTF-8 is passed over: it is neither listed nor counted, and it
// never fails the whole listing. A note that cannot be read fails it with IO_ERROR, as a
// failure of list_vault_notes does.
//
// A note whose text the answer needs (one on the page, or one a query must search) is
// always read. Any other note is only judged UTF-8 or not, and that verdict comes from the
// process's NoteVerdictCache when the note's stamp is unchanged since it was read: one
// fstatat instead of reading it. The answer is the same as with every note read.
Result<Json> list_notes(const CanonicalVault& vault, const Json& args);

// The same with the verdicts of `cache`; with no cache every note is read.
Result<Json> list_notes(const CanonicalVault& vault, const Json& args, NoteVerdictCache* cache);

}  // namespace qvl::core
