#pragma once

#include <nlohmann/json.hpp>

namespace qvl::core {

// Objects keep their members in byte order of the keys: the form of every value the
// agent core builds (tool results, fingerprint inputs, rewritten metadata files).
using Json = nlohmann::json;

// Objects keep insertion order: for records whose key order is fixed.
using OrderedJson = nlohmann::ordered_json;

}  // namespace qvl::core
