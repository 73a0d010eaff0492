#pragma once

#include <string_view>

namespace qvl::shell {

// Whether a window of the program may go from the page it shows (`current`, empty before
// its first page) to `target`. A window shows only pages of the program's own set
// ("quorvel://app/..."): a remote page, a local file through asset:// or any other scheme
// would keep the window's powers without being the program's code. The frames those
// pages make themselves ("about:blank", "about:srcdoc") may load as well. A navigation the
// page itself starts by a followed link or a sent form (`followed`) never leaves the
// document it came from, only moves to another of its fragments: the program's pages
// never change page by a link, and a note's link to the print page with a PDF target of
// its own would otherwise print over any file the note names.
bool navigation_allowed(std::string_view target, std::string_view current, bool followed);

}  // namespace qvl::shell
