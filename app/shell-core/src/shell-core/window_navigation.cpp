/*
 * Allows the two blank frame URIs, then only targets under the own prefix, compared
 * case-sensitively. A followed navigation must equal the current page once each is cut at '#'.
 */
#include "shell-core/window_navigation.h"

namespace qvl::shell {
namespace {

constexpr std::string_view kOwnPages = "quorvel://app/";

std::string_view without_fragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

}  // namespace

bool navigation_allowed(std::string_view target, std::string_view current, bool followed) {
  if (target == "about:blank" || target == "about:srcdoc") return true;
  if (!target.starts_with(kOwnPages)) return false;
  return !followed || without_fragment(target) == without_fragment(current);
}

}  // namespace qvl::shell
