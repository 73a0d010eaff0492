#pragma once

#include "vault/canonical_vault.h"
#include "base/fault.h"
#include "base/json.h"

namespace qvl::core {

// The get_note_links tool: the argument "path" (required_string_arg), the note read with
// read_note (its failures are the answer), and
// - "outgoing": the note's wiki_link_targets as written, in order, duplicates kept;
// - "incoming": the notes of list_vault_notes, in that order, with a link that
//   resolve_link_target turns into exactly this note's path (a note linking to itself
//   included).
// The path is compared in its one normalised form, so "a//b.md", "a\b.md" and "a/b.md"
// find the same links. Notes that are not UTF-8 are passed over; a note that cannot be
// read fails the query with IO_ERROR.
Result<Json> get_note_links(const CanonicalVault& vault, const Json& args);

}  // namespace qvl::core
