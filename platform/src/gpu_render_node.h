#pragma once

#include <filesystem>

namespace qvl::sys {

// Whether `dri_folder` (the system's "/dev/dri" by default) holds a GPU render node
// ("renderD…"). Without one, any OpenGL this process gets is drawn by the CPU.
bool has_gpu_render_node(const std::filesystem::path& dri_folder = "/dev/dri");

}  // namespace qvl::sys
