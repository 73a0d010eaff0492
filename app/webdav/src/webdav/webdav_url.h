#pragma once

#include <string>
#include <string_view>

#include "base/fault.h"

namespace qvl::app {

// The URL of a remote folder or file: the base address without its "/" at the end, then
// each non-empty "/"-separated part of `first` and then of `second` as one path segment,
// percent-encoded (controls, space, '"', '#', '<', '>', '?', '`', '{', '}', '/', '%', '\'
// and every non-ASCII byte), "." and ".." parts dropped. A folder's URL has no "/" at its
// end; with no part at all the base's own path is kept ("/" when it has none). A query or
// fragment of the base stays after the path.
// Faults: the context "WebDAV 地址无效" with the reason for a base that is no absolute
// URL with a host, "WebDAV 地址不能作为目录" for one that cannot hold paths (such as "mailto:x").
core::Result<std::string> webdav_file_url(std::string_view base, std::string_view first, std::string_view second);

}  // namespace qvl::app
