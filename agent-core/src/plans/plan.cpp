/*
 * Reads and writes the Plan and Change records. Each reader is a FieldRead closure that checks one
 * JSON value's type and stores it into a member of the Plan or Change being filled. read_fields
 * hands the list of name, required flag and closure to read_record_fields, which accepts the
 * object or the array form and reports the first fault. The writers build OrderedJson in field
 * order, while change_value builds a Json object whose keys come out sorted. One status table
 * serves both the reader and the writer, so the two name a status the same way.
 */
#include "plans/plan.h"

#include <array>

#include "base/base64.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/record_fields.h"

namespace qvl::core {
namespace {

// One table for both directions: status_into matches record text against it exactly, so "Pending"
// or "rolled-back" is refused, and plan_status_text writes these same texts.
constexpr std::array<std::pair<PlanStatus, std::string_view>, 4> kStatusTexts{{
    {PlanStatus::Planned, "planned"},
    {PlanStatus::Pending, "pending"},
    {PlanStatus::Committed, "committed"},
    {PlanStatus::RolledBack, "rolled_back"},
}};


// The part of a type fault after the location, e.g. "invalid type: <JSON type name>, expected a
// string"; json_type_name supplies the type name.
std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + json_type_name(value) + ", expected " + std::string(expected);
}

// Where a value sits, for messages: "changes[2].path".
std::string at(std::string_view context, std::string_view key) {
  // At the top level the context is empty, so at("", "id") gives "id" with no leading dot.
  return context.empty() ? std::string(key) : std::string(context) + "." + std::string(key);
}

// Puts the location first, in backticks: "`changes[0].path`: invalid type: ..., expected a
// string".
std::string field_error(std::string_view where, std::string message) {
  return "`" + std::string(where) + "`: " + message;
}

// A record of the plans folder, in object or array form: the array holds exactly all the
// fields. Type errors come first, as a streaming reader meets them; a missing field is
// known only once the whole object has been seen.
std::optional<std::string> read_fields(const Json& value, std::string_view record,
                                       const std::vector<RecordField>& fields,
                                       const std::string& context) {
  // The minimum and maximum length both equal the field count, so the array form must hold every
  // field, the optional ones included: 14 elements for a plan, 3 for a change.
  const RecordForm form{.name = record,
                        .min_length = fields.size(),
                        .max_length = fields.size(),
                        .missing = MissingFields::kLast,
                        .context = context};
  return read_record_fields(value, form, fields);
}

// Each closure keeps a reference to the member it fills, so it must run while that Plan or Change
// is alive; read_fields uses them within the one call.
FieldRead string_into(std::string& slot) {
  return [&slot](const Json& v, const std::string& where) -> std::optional<std::string> {
    if (!v.is_string()) return field_error(where, invalid_type(v, "a string"));
    slot = v.get<std::string>();
    return std::nullopt;
  };
}

// A JSON null resets the side to none (file absent on that side); "" is kept as an empty file, not
// as none.
FieldRead optional_string_into(std::optional<std::string>& slot) {
  return [&slot](const Json& v, const std::string& where) -> std::optional<std::string> {
    if (v.is_null()) {
      slot.reset();
      return std::nullopt;
    }
    if (!v.is_string()) return field_error(where, invalid_type(v, "a string or null"));
    slot = v.get<std::string>();
    return std::nullopt;
  };
}

// Clears before filling, so the read replaces what the slot held; the first element that is no
// string is named with its index, e.g. "warnings[3]".
FieldRead strings_into(std::vector<std::string>& slot) {
  return [&slot](const Json& v, const std::string& where) -> std::optional<std::string> {
    if (!v.is_array()) return field_error(where, invalid_type(v, "an array of strings"));
    slot.clear();
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!v[i].is_string()) {
        return field_error(where + "[" + std::to_string(i) + "]", invalid_type(v[i], "a string"));
      }
      slot.push_back(v[i].get<std::string>());
    }
    return std::nullopt;
  };
}

// A value that is no string is named by its key, e.g. "moves.a/n.md"; the std::map then holds the
// keys in byte order.
FieldRead path_map_into(PathMap& slot) {
  return [&slot](const Json& v, const std::string& where) -> std::optional<std::string> {
    if (!v.is_object()) return field_error(where, invalid_type(v, "a map of strings"));
    slot.clear();
    for (const auto& [key, item] : v.items()) {
      if (!item.is_string()) return field_error(at(where, key), invalid_type(item, "a string"));
      slot.emplace(key, item.get<std::string>());
    }
    return std::nullopt;
  };
}

// Resets the change first, so a `before` or `after` missing from the object stays none instead of
// keeping an earlier value; only `path` is required.
std::optional<std::string> read_change(const Json& value, const std::string& context,
                                       Change& change) {
  change = Change{};
  return read_fields(value, "Change",
                     {{"path", true, string_into(change.path)},
                      {"before", false, optional_string_into(change.before)},
                      {"after", false, optional_string_into(change.after)}},
                     context);
}

// Each element is read into a fresh Change with its own context, so a fault in the third element
// is reported under "changes[2]".
FieldRead changes_into(std::vector<Change>& slot) {
  return [&slot](const Json& v, const std::string& where) -> std::optional<std::string> {
    if (!v.is_array()) return field_error(where, invalid_type(v, "an array of changes"));
    slot.clear();
    slot.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      Change change;
      if (auto error = read_change(v[i], where + "[" + std::to_string(i) + "]", change)) {
        return error;
      }
      slot.push_back(std::move(change));
    }
    return std::nullopt;
  };
}

// A byte-exact match against kStatusTexts; any other text gives a fault that lists the four
// accepted names.
FieldRead status_into(PlanStatus& slot) {
  return [&slot](const Json& v, const std::string& where) -> std::optional<std::string> {
    if (!v.is_string()) return field_error(where, invalid_type(v, "a string"));
    const auto& text = v.get_ref<const std::string&>();
    for (const auto& [status, name] : kStatusTexts) {
      if (text == name) {
        slot = status;
        return std::nullopt;
      }
    }
    return field_error(where, "unknown variant `" + text +
                                  "`, expected one of `planned`, `pending`, `committed`, "
                                  "`rolled_back`");
  };
}

// Takes any value unchecked, null included, which is how `result` holds null before a commit and
// the commit result after it.
FieldRead any_into(Json& slot) {
  return [&slot](const Json& v, const std::string&) -> std::optional<std::string> {
    slot = v;
    return std::nullopt;
  };
}

// An absent side is written as null, never left out, so every written change carries all three
// keys.
OrderedJson optional_text(const std::optional<std::string>& side) {
  return side ? OrderedJson(*side) : OrderedJson(nullptr);
}

// Iterates the std::map, so the keys come out in byte order whatever order the plan received them
// in.
OrderedJson path_map_json(const PathMap& map) {
  OrderedJson object = OrderedJson::object();
  for (const auto& [key, value] : map) object[key] = value;
  return object;
}

}  // namespace

// Only a present side is encoded; empty bytes give "", which stays distinct from none.
Change make_change(std::string path, std::optional<std::string_view> before_bytes,
                   std::optional<std::string_view> after_bytes) {
  Change change{std::move(path), std::nullopt, std::nullopt};
  if (before_bytes) change.before = base64_encode(*before_bytes);
  if (after_bytes) change.after = base64_encode(*after_bytes);
  return change;
}

std::string_view plan_status_text(PlanStatus status) {
  for (const auto& [value, name] : kStatusTexts) {
    if (value == status) return name;
  }
  // Reached only for a value outside the four in the table.
  return "planned";
}

std::expected<Plan, std::string> plan_from_json(const Json& value) {
  Plan plan;
  plan.result = nullptr;
  // The flag says whether the field must be present: the three marked false keep the empty value
  // Plan starts with when absent, and `result` is required though it may be null. This order is
  // also the array form's element order and decides which missing field is named first.
  if (auto error = read_fields(value, "Plan",
                               {{"id", true, string_into(plan.id)},
                                {"generation", true, string_into(plan.generation)},
                                {"vault", true, string_into(plan.vault)},
                                {"operation", true, string_into(plan.operation)},
                                {"changes", true, changes_into(plan.changes)},
                                {"directories", true, strings_into(plan.directories)},
                                {"remove_directories", false, strings_into(plan.remove_directories)},
                                {"warnings", true, strings_into(plan.warnings)},
                                {"moves", true, path_map_into(plan.moves)},
                                {"observed", false, path_map_into(plan.observed)},
                                {"fingerprint", true, string_into(plan.fingerprint)},
                                {"request_fingerprint", false, string_into(plan.request_fingerprint)},
                                {"status", true, status_into(plan.status)},
                                {"result", true, any_into(plan.result)}},
                               "")) {
    return std::unexpected(std::move(*error));
  }
  return plan;
}

std::expected<Change, std::string> change_from_json(const Json& value) {
  Change change;
  // The empty context makes a top-level change's faults name plain keys such as `path`.
  if (auto error = read_change(value, "", change)) return std::unexpected(std::move(*error));
  return change;
}

std::expected<Plan, std::string> parse_plan(std::string_view text) {
  auto value = read_json(text);
  // A syntax fault from read_json comes back as its own text; the field rules run only on a value
  // that parsed.
  if (!value) return std::unexpected(std::move(value.error()));
  return plan_from_json(*value);
}

std::expected<Change, std::string> parse_change(std::string_view text) {
  auto value = read_json(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return change_from_json(*value);
}

OrderedJson change_record_json(const Change& change) {
  OrderedJson object = OrderedJson::object();
  object["path"] = change.path;
  object["before"] = optional_text(change.before);
  object["after"] = optional_text(change.after);
  return object;
}

OrderedJson plan_record_json(const Plan& plan) {
  OrderedJson changes = OrderedJson::array();
  for (const auto& change : plan.changes) changes.push_back(change_record_json(change));
  OrderedJson record = OrderedJson::object();
  // Keys are added in field order, which is the order the record form lists them in.
  record["id"] = plan.id;
  record["generation"] = plan.generation;
  record["vault"] = plan.vault;
  record["operation"] = plan.operation;
  record["changes"] = std::move(changes);
  record["directories"] = plan.directories;
  record["remove_directories"] = plan.remove_directories;
  record["warnings"] = plan.warnings;
  record["moves"] = path_map_json(plan.moves);
  record["observed"] = path_map_json(plan.observed);
  record["fingerprint"] = plan.fingerprint;
  record["request_fingerprint"] = plan.request_fingerprint;
  record["status"] = plan_status_text(plan.status);
  // Json's objects iterate in byte order of their keys, so the copy is written sorted.
  record["result"] = OrderedJson(plan.result);
  return record;
}

std::string plan_record_text(const Plan& plan) { return pretty_json(plan_record_json(plan)); }

// Unlike change_value, each element keeps the keys in field order (path, before, after), since it
// comes from change_record_json.
std::string compact_change_list(const std::vector<Change>& changes) {
  OrderedJson list = OrderedJson::array();
  for (const auto& change : changes) list.push_back(change_record_json(change));
  return compact_json(list);
}

// Built on Json rather than OrderedJson, so the keys come out as after, before, path; an absent
// side is null, as in the record form.
Json change_value(const Change& change) {
  Json object = Json::object();
  object["path"] = change.path;
  object["before"] = change.before ? Json(*change.before) : Json(nullptr);
  object["after"] = change.after ? Json(*change.after) : Json(nullptr);
  return object;
}

}  // namespace qvl::core
