/*
 * Registers check_for_update. It compares the page's first text argument with the manifest at the
 * built-in address, then answers the result record as JSON or passes on the check's error.
 */
#include "update_commands.h"

#include "update_check.h"
#include "update_sites.h"

namespace qvl::app {

std::expected<void, std::string> register_update_commands(CommandRegistry& registry) {
  return registry.add("check_for_update", [](DecodedArguments& arguments, AppHandle&) -> BodyResult {
    auto result = check_for_update(update_sites().manifest_url, arguments.text(0));
    if (!result) return std::unexpected(result.error());
    return json_result(update_result_to_value(*result));
  });
}

}  // namespace qvl::app
