#pragma once

#include <string_view>

namespace qvl::sys {

// Opens `relative` ("/"-separated plain names, no "." or "..") below the folder open as
// `base`, with open(2) `flags` (O_CLOEXEC is added), without following any link on the way
// or at the end and without leaving `base`: openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS)
// where the kernel offers it, else one openat(O_NOFOLLOW) per component. Answers the new
// descriptor, or -1 with errno set (ELOOP for a link, EXDEV for a name that would leave
// `base`, EINVAL for an empty path or one holding U+0000).
int open_beneath(int base, std::string_view relative, int flags);

}  // namespace qvl::sys
