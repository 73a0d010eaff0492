#pragma once

#include <filesystem>

namespace qvl::core {

// Whether the name's extension (after its last '.') is "md" or "markdown" in any ASCII
// letter case. A name without an extension, a bare trailing '.', a dot file such as
// ".md", or an extension that is not UTF-8 is not Markdown. Looks at the text only.
bool is_markdown_path(const std::filesystem::path& path);

}  // namespace qvl::core
