#pragma once

#include <optional>
#include <string_view>

namespace qvl::shell {

// The page set built from app/web and embedded at build time, by path ("/index.html").
std::optional<std::string_view> page_file(std::string_view path);

}  // namespace qvl::shell
