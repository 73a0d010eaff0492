/*
 * Writes a byte buffer to the chosen file. It first creates any missing parent folders, then
 * replaces the file atomically under a fresh temporary name.
 */
#include "vault/binary_file.h"

#include <filesystem>
#include <string>

#include "atomic_replace.h"
#include "create_folders.h"
#include "vault/write_atomic.h"

namespace qvl::app {

core::Result<void> write_binary_file(std::string_view path, const std::vector<std::uint8_t>& data) {
  std::filesystem::path target{std::string(path)};
  std::filesystem::path parent = target.parent_path();
  // A bare file name such as "out.bin" has an empty parent path, so no folder is created and the
  // write lands relative to the working folder.
  if (!parent.empty()) {
    if (auto made = sys::create_folders(parent, 0755); !made) return core::refuse("创建目录失败", sys::describe(made.error()));
  }
  std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  if (auto written = sys::atomic_replace(target, core::new_write_temp_name(), bytes, 0644); !written) {
    return core::refuse("写入失败", sys::describe(written.error()));
  }
  return {};
}

}  // namespace qvl::app
