/*
 * Copies an outside image into a note's assets folder inside a vault, and offers the two steps
 * that copy is built on to other callers. copy_image_to_vault resolves the vault and checks that
 * the source is a regular file with a supported extension. It then guards and creates the assets
 * folder below the open vault folder, reads the source, and stores it with store_image_copy.
 * store_image_copy writes a temporary file and renames it to the first free numbered name.
 * same_image_copy walks the same name sequence to find an existing copy with identical bytes.
 */
#include "vault/image_copy.h"


#include <cerrno>

#include "beneath_writes.h"
#include "directory_handle.h"
#include "entry_status.h"
#include "vault/image_naming.h"
#include "regular_file.h"
#include "vault/write_atomic.h"
#include "vault/vault_guards.h"

namespace qvl::app {
namespace {

std::string copy_failure(const sys::OsError& error) { return "复制图片失败: " + sys::describe(error); }

}  // namespace

core::Result<std::string> copy_image_to_vault(std::string_view vault, std::string_view source,
                                            std::string_view note_relative) {
  auto root = resolve_vault_root(vault);
  if (!root) return std::unexpected(root.error());

  std::string source_text(source);
  // A source holding a NUL is treated as absent and refused as a missing image, without any
  // file-system call.
  auto kind = source_text.find('\0') == std::string::npos
                  ? sys::entry_kind(source_text, sys::LinkAtName::kFollow)
                  : sys::SysResult<std::optional<sys::EntryKind>>(std::nullopt);
  if (!kind || *kind != sys::EntryKind::regular) {
    return core::refuse("图片不存在", source_text);
  }
  // The type comes from the name alone; the file's bytes are not inspected.
  auto type = supported_image_extension(source);
  if (!type) return core::refuse("不支持的图片格式");

  auto assets_relative = guarded_assets_folder(*root, note_relative);
  if (!assets_relative) return std::unexpected(assets_relative.error());

  // The folders are made through the handle of the root resolved above, so creation stays below
  // that folder.
  auto vault_dir = sys::DirectoryHandle::open(root->path());
  if (!vault_dir) return core::refuse("创建 assets 目录失败", sys::describe(vault_dir.error()));
  if (auto made = sys::make_folders_beneath(*vault_dir, *assets_relative, 0755); !made) {
    return core::refuse("创建 assets 目录失败", sys::describe(made.error()));
  }

  // Read again through an O_NONBLOCK open checked with fstat: the name may have become a
  // FIFO since the look above, and that must not hang the copy.
  std::string bytes;
  auto read = sys::read_regular_file(std::filesystem::path(source_text), bytes);
  if (!read) return core::refuse(copy_failure(read.error()));
  if (!*read) return core::refuse("图片不存在", source_text);

  // For example, "/tmp/My:Pic.JPEG" gives the stem "MyPic" and the type "jpg", so it is stored
  // first as "MyPic.jpg".
  auto name = store_image_copy(*vault_dir, *assets_relative, copied_image_stem(source), *type, bytes);
  if (!name) return core::refuse(copy_failure(name.error()));
  return "assets/" + *name;
}

core::Result<std::string> guarded_assets_folder(const core::CanonicalVault& root, std::string_view note_relative) {
  // The assets path is built as text under the vault's canonical text, and the guard resolves any
  // ".." parts in note_relative.
  auto assets = resolve_target_in_vault(root.text(), root.text() + "/" + note_assets_relative(note_relative));
  if (!assets) return std::unexpected(assets.error());
  std::string assets_relative = assets->lexically_relative(root.path()).generic_string();
  // The result must name a folder strictly below the root: empty, "." or a leading ".." means the
  // note path led to the vault itself or out of it.
  if (assets_relative.empty() || assets_relative == "." || assets_relative.starts_with("..")) {
    return core::refuse(kOutsideVault);
  }
  return assets_relative;
}

sys::SysResult<std::string> store_image_copy(const sys::DirectoryHandle& vault_dir, std::string_view assets_relative,
                                             std::string_view stem, std::string_view type, std::string_view bytes) {
  std::string folder(assets_relative);
  std::string temp = folder + "/" + core::new_write_temp_name();
  if (auto written = sys::write_file_beneath(vault_dir, temp, core::new_write_temp_name(), bytes, 0644); !written) {
    return std::unexpected(written.error());
  }
  // The loop ends only on success or on an error other than EEXIST. For example, with "a.png" and
  // "a-1.png" taken, the copy lands on "a-2.png".
  for (unsigned counter = 0;; ++counter) {
    std::string name = copied_image_name(stem, type, counter);
    auto claimed = sys::rename_beneath_no_replace(vault_dir, temp, folder + "/" + name);
    if (claimed) return name;
    if (claimed.error().code != EEXIST) {
      (void)sys::remove_file_beneath(vault_dir, temp);
      return std::unexpected(claimed.error());
    }
  }
}

std::optional<std::string> same_image_copy(const sys::DirectoryHandle& vault_dir, std::string_view assets_relative,
                                           std::string_view stem, std::string_view type, std::string_view bytes) {
  const std::string folder(assets_relative);
  std::string held;
  for (unsigned counter = 0;; ++counter) {
    std::string name = copied_image_name(stem, type, counter);
    // Any read error ends the walk with none. A name that is not a regular file, or that holds
    // other bytes, moves the walk to the next counter.
    auto read = sys::read_regular_file_beneath(vault_dir, folder + "/" + name, held);
    if (!read) return std::nullopt;
    if (*read && held == bytes) return name;
  }
}

}  // namespace qvl::app
