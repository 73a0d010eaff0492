/*
 * Reads one optional string argument from JSON arguments: a missing key gives an empty optional,
 * while a present key must hold a non-empty string or fails with kInvalidArgument.
 */
#include "base/optional_string_arg.h"

namespace qvl::core {

Result<std::optional<std::string>> optional_string_arg(const Json& args, std::string_view key) {
  // Arguments that are not an object count as lacking the key rather than as an error.
  if (!args.is_object()) return std::optional<std::string>();
  auto it = args.find(key);
  if (it == args.end()) return std::optional<std::string>();
  if (!it->is_string() || it->get_ref<const std::string&>().empty()) {
    return fail(kInvalidArgument, std::string(key) + " 必须为非空字符串");
  }
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace qvl::core
