/*
 * Returns a required non-empty string argument; non-object arguments and a member that is missing,
 * not a string or empty all get the same refusal.
 */
#include "base/required_string_arg.h"

namespace qvl::core {

Result<std::string> required_string_arg(const Json& args, std::string_view key) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      return it->get<std::string>();
    }
  }
  return fail(kInvalidArgument, "缺少 " + std::string(key));
}

}  // namespace qvl::core
