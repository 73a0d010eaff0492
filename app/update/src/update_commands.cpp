/*
 * Registers two page commands. check_for_update compares the manifest at the built-in address with
 * the version the page passes as its first argument. get_update_sites returns the site address and
 * download host fixed at build time.
 */
#include "update_commands.h"

#include "update_check.h"
#include "update_sites.h"

namespace qvl::app {

std::expected<void, std::string> register_update_commands(CommandRegistry& registry) {
  auto check = [](DecodedArguments& arguments, AppHandle&) -> BodyResult {
    auto result = check_for_update(update_sites().manifest_url, arguments.text(0));
    if (!result) return std::unexpected(result.error());
    return json_result(update_result_to_value(*result));
  };
  auto sites = [](DecodedArguments&, AppHandle&) -> BodyResult {
    core::OrderedJson value = core::OrderedJson::object();
    value["site_url"] = update_sites().site_url;
    value["download_host"] = update_sites().download_host;
    return json_result(value);
  };
  // Registration stops at the first refusal, so get_update_sites is added only after
  // check_for_update succeeded.
  if (auto added = registry.add("check_for_update", std::move(check)); !added) return added;
  return registry.add("get_update_sites", std::move(sites));
}

}  // namespace qvl::app
