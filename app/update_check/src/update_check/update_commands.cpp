/*
 * Registers check_for_update, which compares the decoded currentVersion argument against the
 * manifest at the build-time address. A failed check becomes the command's failure; otherwise the
 * result goes out as JSON in its fixed key order.
 */
#include "update_check/update_commands.h"

#include "update_check/update_check.h"
#include "update_check/update_sites.h"

namespace qvl::app {

std::expected<void, std::string> register_update_commands(CommandRegistry& registry) {
  return registry.add<CheckForUpdateArgs>(
      "check_for_update", [](CheckForUpdateArgs& arguments, AppHandle&) -> BodyResult {
        auto result = check_for_update(update_sites().manifest_url, arguments.current_version);
        if (!result) return std::unexpected(result.error());
        return json_result(update_result_to_value(*result));
      });
}

}  // namespace qvl::app
