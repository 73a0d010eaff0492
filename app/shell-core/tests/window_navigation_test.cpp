/*
 * One table drives navigation_allowed through the program's own pages, the blank frames, followed
 * links within and out of the print page, and targets of other schemes and hosts.
 */
#include "shell-core/window_navigation.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace qvl::shell {
namespace {

TEST(WindowNavigation, StaysOnThePagesOfTheProgram) {
  // The print page's query names what it prints. A followed link that adds its own pdf argument
  // differs from this URI after the fragment is cut, so it is refused.
  const std::string print = "quorvel://app/print.html?label=print-1&page=%2Fv%2Fp.html";
  for (auto [target, current, followed, allowed] : std::vector<std::tuple<std::string, std::string, bool, bool>>{
           {"quorvel://app/index.html", "", false, true},
           {"quorvel://app/index.html", "quorvel://app/index.html", false, true},
           {"quorvel://app/print.html", "quorvel://app/index.html", false, true},
           {"about:srcdoc", "quorvel://app/index.html", false, true},
           {"about:blank", "quorvel://app/index.html", true, true},
           // Links and forms of a page move within it only.
           {print + "#第二节", print, true, true},
           {print + "#a", print + "#b", true, true},
           {"quorvel://app/print.html?label=print-1&page=%2Fv%2Fp.html&pdf=%2Fhome%2Fu%2F.bashrc", print, true, false},
           {"quorvel://app/index.html", print, true, false},
           // Nothing from elsewhere, however it comes.
           {"http://127.0.0.1:8080/", "quorvel://app/index.html", false, false},
           {"https://example.com/", "quorvel://app/index.html", true, false},
           {"asset://localhost/home/u/vault/evil.svg", "quorvel://app/index.html", false, false},
           {"file:///etc/passwd", "quorvel://app/index.html", false, false},
           {"data:text/html,<script>1</script>", "quorvel://app/index.html", true, false},
           {"quorvel://other/index.html", "quorvel://app/index.html", false, false},
           {"QUORVEL://app/index.html", "quorvel://app/index.html", false, false}}) {
    // The scheme and host prefix compare byte for byte, so an uppercase scheme or another host is
    // refused, although URI schemes are otherwise case-insensitive.
    EXPECT_EQ(navigation_allowed(target, current, followed), allowed) << target << " from " << current;
  }
}

}  // namespace
}  // namespace qvl::shell
