#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/fault.h"

namespace qvl::app {

// Writes `data` to the file `path` (used as passed: the page writes where its user chose),
// creating the missing folders above it first. The bytes go to a temporary file beside
// the target and are renamed over it, so a failure leaves the old file, or none, and
// never a part of the new one; an existing file keeps its permission bits, a new one is
// 0644 less the umask. A link at the name is refused, never followed.
// Refusals: "创建目录失败: {}" and "写入失败: {}" with the system's text.
core::Result<void> write_binary_file(std::string_view path, const std::vector<std::uint8_t>& data);

}  // namespace qvl::app
