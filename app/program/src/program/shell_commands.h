/*
 * Lets the registry read an AppConfig argument by delegating to app_config_from_value, and
 * declares save_config's one argument through the same mechanism.
 */
#pragma once

#include <expected>
#include <string>

#include "program/app_config.h"
#include "commands/command_registry.h"

namespace qvl::app {

template <>
struct ArgumentRecord<AppConfig> {
  static constexpr std::string_view kName = "AppConfig";
  static std::expected<AppConfig, std::string> read(const core::Json& value) { return app_config_from_value(value); }
};

struct SaveConfigArgs {
  AppConfig config;
  // The argument key is "config", so the record arrives under that name.
  static constexpr auto kArguments = std::tuple{argument("config", &SaveConfigArgs::config)};
};

// Registers the shell's own commands, `exit_app`, `load_config` and `save_config`.
std::expected<void, std::string> register_shell_commands(CommandRegistry& registry);

}  // namespace qvl::app
