/*
 * Turns a plan's effect, an inverse plan's change list or a tool request into a SHA-256 hex
 * digest. Each builds a JSON value or change list, serialises it compactly, and hashes the text.
 */
#include "plans/plan_fingerprint.h"

#include "base/json_writer.h"
#include "base/sha256.h"

namespace qvl::core {

std::string plan_builder_fingerprint(const std::vector<Change>& changes,
                                     const std::vector<std::string>& directories,
                                     const PathMap& moves, const PathMap& observed) {
  Json change_values = Json::array();
  for (const auto& change : changes) change_values.push_back(change_value(change));
  Json effect = Json::object();
  effect["changes"] = std::move(change_values);
  effect["directories"] = directories;
  // The moves and the observed hashes go in as objects keyed by path. Two plans that differ only
  // in one note's observed hash therefore get different fingerprints.
  effect["moves"] = Json(moves);
  effect["observed"] = Json(observed);
  return sha256_hex(compact_json(effect));
}

std::string inverse_plan_fingerprint(const std::vector<Change>& changes) {
  return sha256_hex(compact_change_list(changes));
}

std::string tool_request_fingerprint(std::string_view name, const Json& args) {
  Json request = Json::object();
  request["args"] = args;
  request["name"] = std::string(name);
  return sha256_hex(compact_json(request));
}

}  // namespace qvl::core
