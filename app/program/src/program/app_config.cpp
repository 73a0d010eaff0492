/*
 * Reads AppConfig through the generic record reader by declaring its layout, and writes it back as
 * ordered JSON and pretty-printed bytes. Parsing goes text, then value, then record; writing
 * builds the ordered object and checks UTF-8 before printing.
 */
#include "program/app_config.h"

#include <fmt/format.h>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/utf8.h"
#include "commands/record_reader.h"

namespace qvl::app {

template <>
struct RecordLayout<AppConfig> {
  // The shape names the record in error messages and bounds the positional form to two or three
  // elements, so recent_files may be omitted from an array.
  static constexpr RecordShape kShape{"AppConfig", 2, 3};
  // Field order here fixes the array positions: element 0 is vault_path, 1 last_opened_file, 2
  // recent_files.
  static constexpr auto kFields =
      std::tuple{field("vault_path", &AppConfig::vault_path), field("last_opened_file", &AppConfig::last_opened_file),
                 field("recent_files", &AppConfig::recent_files)};
};

using core::Json;

std::expected<AppConfig, std::string> app_config_from_value(const Json& value) { return read_record<AppConfig>(value); }

std::expected<AppConfig, std::string> app_config_from_text(std::string_view text) {
  auto value = core::read_json(text);
  if (!value) return std::unexpected(value.error());
  return app_config_from_value(*value);
}

core::OrderedJson app_config_to_value(const AppConfig& config) {
  core::OrderedJson value = core::OrderedJson::object();
  value["vault_path"] = config.vault_path ? core::OrderedJson(*config.vault_path) : core::OrderedJson();
  value["last_opened_file"] =
      config.last_opened_file ? core::OrderedJson(*config.last_opened_file) : core::OrderedJson();
  value["recent_files"] = core::OrderedJson::array();
  for (const auto& file : config.recent_files) value["recent_files"].push_back(file);
  return value;
}

std::expected<std::string, std::string> app_config_file_bytes(const AppConfig& config) {
  auto valid = [](const std::optional<std::string>& text) { return !text || core::is_valid_utf8(*text); };
  bool all_valid = valid(config.vault_path) && valid(config.last_opened_file);
  // Once all_valid is false the && short-circuits, so later files are no longer checked though the
  // loop still runs to the end.
  for (const auto& file : config.recent_files) all_valid = all_valid && core::is_valid_utf8(file);
  if (!all_valid) return std::unexpected(std::string("文本不是有效的 UTF-8"));
  return core::pretty_json(app_config_to_value(config));
}

}  // namespace qvl::app
