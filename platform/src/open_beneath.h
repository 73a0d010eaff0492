#pragma once

#include <string_view>

namespace qvl::sys {

// Opens `relative` ("/"-separated plain names) below the folder open as `base`, with
// open(2) `flags` (O_CLOEXEC is added), without following any link on the way or at the
// end, so it never leaves `base`: openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) where the
// kernel offers it, else one openat(O_NOFOLLOW) per component. Answers the new
// descriptor, or -1 with errno set: ELOOP (or ENOTDIR on the way) for a link, EINVAL for
// a path that is empty, holds U+0000, or has an empty, "." or ".." component.
int open_beneath(int base, std::string_view relative, int flags);

// The same rule by one openat(O_NOFOLLOW) per component, with the same answers: what
// open_beneath falls back to where openat2 is missing or filtered.
int open_beneath_portable(int base, std::string_view relative, int flags);

}  // namespace qvl::sys
