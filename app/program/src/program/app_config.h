#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace qvl::app {

// The program's settings in "config.json": where the page left off. Only `vault_path`
// means anything to the program (it binds the agent bridge); the rest is the page's and
// is stored exactly as the page sent it.
struct AppConfig {
  std::optional<std::string> vault_path;
  std::optional<std::string> last_opened_file;
  std::vector<std::string> recent_files;

  bool operator==(const AppConfig&) const = default;
};

// Reads the record from an object by its snake_case keys (unknown keys ignored, null for
// none in the two optional fields, `recent_files` an array of strings and never null)
// or from an array of two or three fields in that order. The error is the reason.
std::expected<AppConfig, std::string> app_config_from_value(const core::Json& value);

// Reads "config.json" text: one JSON value with only blanks around it, read strictly
// (a repeated key, a byte-order mark, trailing text refused). The error is the reason.
std::expected<AppConfig, std::string> app_config_from_text(std::string_view text);

// The object with "vault_path", "last_opened_file", "recent_files" in that order, null
// for none.
core::OrderedJson app_config_to_value(const AppConfig& config);

// The bytes of "config.json": two-space pretty JSON, no final line break. Fails when a
// text is not UTF-8, which the file could not hold faithfully.
std::expected<std::string, std::string> app_config_file_bytes(const AppConfig& config);

}  // namespace qvl::app
