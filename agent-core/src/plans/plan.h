#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace qvl::core {

// One file of a plan with its whole content before and after. The sides hold the Base64
// text of the bytes (standard alphabet, "=" padding), also in memory: a change is
// compared with a file on disk by encoding the file and comparing texts, and decoded only
// when written. None means the file is absent on that side; "" is an empty file.
struct Change {
  std::string path;  // vault-relative with "/", a metadata file name, or "@external:<abs path>"
  std::optional<std::string> before;
  std::optional<std::string> after;

  bool operator==(const Change&) const = default;
};

// A change from raw bytes; none for an absent side.
Change make_change(std::string path, std::optional<std::string_view> before_bytes,
                   std::optional<std::string_view> after_bytes);

enum class PlanStatus { Planned, Pending, Committed, RolledBack };

// "planned", "pending", "committed", "rolled_back".
std::string_view plan_status_text(PlanStatus status);

// Byte order of the keys, which is the order they are written and hashed in.
using PathMap = std::map<std::string, std::string>;

// A write plan and, once committed, the operation record. One type for four roles told
// apart by `status`: a preview waiting for consent, the write-ahead record of a commit
// under way, the history entry of a finished commit, the trace of an undone one.
// The members are the record's fields in record order.
struct Plan {
  std::string id;
  std::string generation;
  std::string vault;
  std::string operation;
  std::vector<Change> changes;  // in the order they are applied
  std::vector<std::string> directories;         // created, in this order
  std::vector<std::string> remove_directories;  // removed last to first
  std::vector<std::string> warnings;
  PathMap moves;     // old vault-relative path to new
  PathMap observed;  // every note of the vault to sha256_hex of its bytes, for plans with moves
  std::string fingerprint;
  std::string request_fingerprint;
  PlanStatus status = PlanStatus::Planned;
  Json result;  // null until committed, then the commit result; objects keep sorted keys

  bool operator==(const Plan&) const = default;
};

// Reading a record. Accepts the record form and any other layout of the same JSON:
// keys in any order; unknown keys skipped; `remove_directories`, `observed` and
// `request_fingerprint` (and a change's `before`/`after`) defaulted when absent; every
// other field required, the first one missing in field order named in the error; a
// value of the wrong JSON type refused (only `before`, `after` and `result` take null);
// also a JSON array of exactly all the field values in field order (14 for a plan, 3 for
// a change; "invalid length N, expected struct Plan with 14 elements" otherwise). The
// strict reader refuses a key given twice anywhere, nesting deeper than 128 levels (the
// record itself is level 1) and text after the value. The error is a text for the
// caller to wrap (INVALID_RECORD when a record file is loaded).
std::expected<Plan, std::string> parse_plan(std::string_view text);
std::expected<Change, std::string> parse_change(std::string_view text);

// The same rules on a value already read.
std::expected<Plan, std::string> plan_from_json(const Json& value);
std::expected<Change, std::string> change_from_json(const Json& value);

// The record form: all 14 fields in field order, each change as "path", "before",
// "after" (null for an absent side), `moves`, `observed` and the objects inside `result`
// with sorted keys. Keys not in the record are never written.
OrderedJson plan_record_json(const Plan& plan);
OrderedJson change_record_json(const Change& change);

// The record file's text: pretty JSON (two spaces, `": "`, `[]`/`{}` when empty, no final
// newline). Cannot fail.
std::string plan_record_text(const Plan& plan);

// The compact JSON array of the changes, each with its keys in field order.
std::string compact_change_list(const std::vector<Change>& changes);

// The value form of a change: an object with the keys "after", "before", "path" (sorted).
Json change_value(const Change& change);

}  // namespace qvl::core
