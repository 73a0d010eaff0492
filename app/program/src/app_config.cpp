/*
 * Converts AppConfig to and from JSON, with errors carried as text in std::expected rather than
 * thrown. On the reading side, app_config_from_text parses text into a value, and
 * app_config_from_value accepts either an object keyed by field name or a positional array of two
 * or three elements. Both shapes go through read_fields, which fills only the fields it is handed.
 * On the writing side, app_config_to_value always emits all three keys in a fixed order, and
 * app_config_file_bytes checks every string for UTF-8 before pretty-printing.
 */
#include "app_config.h"

#include <fmt/format.h>

#include "argument_decoding.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/utf8.h"

namespace qvl::app {
namespace {

using core::Json;

std::expected<std::optional<std::string>, std::string> read_optional_text(const Json& value) {
  // Null is an explicit absence and yields an empty optional, distinct from a type error; a
  // missing key never reaches here because read_fields skips null pointers.
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

// Unlike the optional fields, null is refused here: recent_files must be an array, empty allowed,
// and the first non-string item aborts the whole read with that item's own type in the message.
std::expected<std::vector<std::string>, std::string> read_texts(const Json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::string> texts;
  for (const auto& item : value) {
    if (!item.is_string()) return std::unexpected(invalid_type(item, "a string"));
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

// Fills the three fields from whatever values are given (nullptr for an absent one).
std::expected<AppConfig, std::string> read_fields(const Json* vault, const Json* last, const Json* recent) {
  // Starts from the default record, so any field whose pointer is null keeps its default: no
  // vault, no last file, an empty list.
  AppConfig config;
  if (vault) {
    auto read = read_optional_text(*vault);
    if (!read) return std::unexpected(read.error());
    config.vault_path = std::move(*read);
  }
  if (last) {
    auto read = read_optional_text(*last);
    if (!read) return std::unexpected(read.error());
    config.last_opened_file = std::move(*read);
  }
  if (recent) {
    auto read = read_texts(*recent);
    if (!read) return std::unexpected(read.error());
    config.recent_files = std::move(*read);
  }
  return config;
}

// Returns a pointer into object rather than a copy, so it is valid only while that value lives;
// each caller here uses it within the same expression.
const Json* member(const Json& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::expected<AppConfig, std::string> app_config_from_value(const Json& value) {
  if (value.is_object()) {
    return read_fields(member(value, "vault_path"), member(value, "last_opened_file"),
                       member(value, "recent_files"));
  }
  if (value.is_array()) {
    // Two elements is the minimum because recent_files may be left off; for example ["/v", null]
    // reads as vault "/v" with no last file and an empty list, while ["/v"] fails with length 1.
    if (value.size() < 2 || value.size() > 3) {
      return std::unexpected(
          fmt::format("invalid length {}, expected struct AppConfig with 2 or 3 elements", value.size()));
    }
    return read_fields(&value[0], &value[1], value.size() == 3 ? &value[2] : nullptr);
  }
  return std::unexpected(invalid_type(value, "struct AppConfig"));
}

std::expected<AppConfig, std::string> app_config_from_text(std::string_view text) {
  auto value = core::read_json(text);
  if (!value) return std::unexpected(value.error());
  return app_config_from_value(*value);
}

core::OrderedJson app_config_to_value(const AppConfig& config) {
  core::OrderedJson value = core::OrderedJson::object();
  // An empty optional is written as JSON null rather than omitted, so the reader's null handling
  // restores it exactly.
  value["vault_path"] = config.vault_path ? core::OrderedJson(*config.vault_path) : core::OrderedJson();
  value["last_opened_file"] =
      config.last_opened_file ? core::OrderedJson(*config.last_opened_file) : core::OrderedJson();
  value["recent_files"] = core::OrderedJson::array();
  for (const auto& file : config.recent_files) value["recent_files"].push_back(file);
  return value;
}

std::expected<std::string, std::string> app_config_file_bytes(const AppConfig& config) {
  // An absent text counts as valid; only present strings are checked.
  auto valid = [](const std::optional<std::string>& text) { return !text || core::is_valid_utf8(*text); };
  bool all_valid = valid(config.vault_path) && valid(config.last_opened_file);
  for (const auto& file : config.recent_files) all_valid = all_valid && core::is_valid_utf8(file);
  if (!all_valid) return std::unexpected(std::string("文本不是有效的 UTF-8"));
  return core::pretty_json(app_config_to_value(config));
}

}  // namespace qvl::app
