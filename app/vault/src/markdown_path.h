#pragma once

#include <filesystem>

namespace qvl::app {

// Whether the path's extension is "md" or "markdown" in any ASCII letter case. A path
// without an extension, or with one that is not UTF-8, is not Markdown. Looks at the
// text only.
bool is_markdown_path(const std::filesystem::path& path);

}  // namespace qvl::app
