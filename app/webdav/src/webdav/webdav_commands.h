#pragma once

#include <expected>
#include <string>

#include "commands/command_registry.h"
#include "commands/wall_clock.h"
#include "webdav/webdav_config.h"
#include "webdav/webdav_config_store.h"

namespace qvl::app {

template <>
struct ArgumentRecord<WebDavConfig> {
  static constexpr std::string_view kName = "WebDavConfig";
  static std::expected<WebDavConfig, std::string> read(const core::Json& value) {
    return webdav_config_from_value(value, true);
  }
};

struct SaveWebDavConfigArgs {
  WebDavConfig config;
  static constexpr auto kArguments = std::tuple{argument("config", &SaveWebDavConfigArgs::config)};
};

// `test_webdav_connection`: the form's settings, or the stored ones when none is given.
struct TestWebDavConnectionArgs {
  std::optional<WebDavConfig> config;
  static constexpr auto kArguments = std::tuple{argument("config", &TestWebDavConnectionArgs::config)};
};

// load_webdav_config, save_webdav_config, clear_webdav_password, push_vault_to_webdav (the
// schedule's), backup_vault_to_webdav (asked for by hand) and test_webdav_connection (of
// the form's settings when given), all on the settings of the configuration folder `folder`;
// a push records `clock`'s time.
std::expected<void, std::string> register_webdav_commands(CommandRegistry& registry, const SettingsFolder& folder,
                                                          const FolderCredentials& credentials, const WallClock& clock);

}  // namespace qvl::app
