#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qvl::shell {

inline constexpr std::string_view kStartRefusalMessage =
    "Quorvel正在更新，或 App 与 MCP 不配套。请完成完整安装包的安装后再打开。";
inline constexpr std::string_view kStartRefusalCaption = "Quorvel";

// Whether the install around the program at `executable` forbids starting now: an
// update lease that is live or cannot be read, or a program, launcher and tool server
// that do not belong together. Without the program's own path (or its folder) nothing
// can be checked and the program starts. The reason is not kept: every refusal shows
// the same message.
bool start_refused(const std::optional<std::filesystem::path>& executable);

}  // namespace qvl::shell
