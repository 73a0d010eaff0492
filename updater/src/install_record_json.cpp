#include "install_record_json.h"

#include "base/json_writer.h"

namespace qvl::update {
namespace {

// A JSON string of a text: the hashes are hex digits and a version name is digits and
// dots before it reaches a record, but an escape costs nothing and keeps any text valid.
void put_string(const std::string& text, std::string& out) {
  out += core::compact_json(core::Json(text));
}

}  // namespace

void serialize_bundle(const core::Bundle& bundle, std::string& out) {
  out += "{\"version\":";
  put_string(bundle.version, out);
  out += ",\"serverSha256\":";
  put_string(bundle.serverSha256, out);
  out += ",\"appSha256\":";
  put_string(bundle.appSha256, out);
  out += ",\"launcherSha256\":";
  put_string(bundle.launcherSha256, out);
  out += '}';
}

std::string bundle_json(const core::Bundle& bundle) {
  std::string out;
  out.reserve(128);
  serialize_bundle(bundle, out);
  return out;
}

std::string pair_json(const core::Pair& pair) {
  std::string out;
  out.reserve(128);
  out += "{\"app\":";
  put_string(pair.app, out);
  out += ",\"mcp\":";
  put_string(pair.mcp, out);
  if (pair.server) {
    out += ",\"server\":";
    serialize_bundle(*pair.server, out);
  }
  out += '}';
  return out;
}

}  // namespace qvl::update
