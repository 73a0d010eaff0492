#pragma once

#include <string>
#include <string_view>

namespace qvl::launcher {

// What the launcher says about itself. The update installer compares these answers byte
// for byte (the banner of the installed and of the new launcher, the protocol number of
// a running one), so they change only together with the installer.

inline constexpr std::string_view kLauncherVersion = "0.1.0";

// "2": this launcher stays connected through an update and starts the new tool server
// afterwards.
inline constexpr std::string_view kUpdateProtocol = "2";

#if defined(__x86_64__)
inline constexpr std::string_view kBuildArchitecture = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kBuildArchitecture = "aarch64";
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr std::string_view kBuildArchitecture = "riscv64";
#else
#error "name this processor architecture for the launcher banner"
#endif

// "qvl-mcp-launcher 0.1.0 x86_64", without a line feed. The installer only requires the
// start "qvl-mcp-launcher " but compares the whole line between two launchers.
inline std::string launcher_banner() {
  return "qvl-mcp-launcher " + std::string(kLauncherVersion) + " " +
         std::string(kBuildArchitecture);
}

}  // namespace qvl::launcher
