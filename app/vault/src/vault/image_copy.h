#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "directory_handle.h"
#include "os_error.h"
#include "base/fault.h"
#include "vault/canonical_vault.h"

namespace qvl::app {

// Copies the image file `source` into the assets folder of the note `note_relative` in
// the vault `vault` and answers the note's reference to the copy, "assets/{name}".
// The source may lie anywhere and is used as passed; nothing named by `note_relative`
// needs to exist. The assets folder is checked with the vault guards, so a
// `note_relative` that climbs out of the vault ("../../x/n.md") is refused, and it is
// made and written below the open vault folder, never through a link. The copy is
// written whole under a temporary name and then takes the first free name
// ("{stem}.{type}", "{stem}-1.{type}", ...) in one step that never replaces anything, so
// two copies at once never overwrite each other and a failure leaves no partial image.
// Refusals: resolve_vault_root's texts; "图片不存在: {source}" (missing, or no regular
// file: a FIFO is never opened for reading); "不支持的图片格式"; the guards' texts;
// "创建 assets 目录失败: {}" and "复制图片失败: {}" with the system's text.
core::Result<std::string> copy_image_to_vault(std::string_view vault, std::string_view source,
                                            std::string_view note_relative);

// The assets folder of the note `note_relative` in the resolved vault `root`, judged by
// the vault guards: its names below the vault ("/"-separated), never the vault itself nor
// anything outside it, so a note path that climbs out is refused. Refusals: the guards'
// texts.
core::Result<std::string> guarded_assets_folder(const core::CanonicalVault& root, std::string_view note_relative);

// Stores `bytes` as a new file in the existing folder `assets_relative` below the open
// vault `vault_dir` and answers its name: the first of copied_image_name's names for
// `stem` and `type` that is free. The bytes are written whole under a temporary name
// first, which then takes the name in one step that never replaces anything, so two
// copies at once never overwrite each other, and no temporary or partial file outlives a
// failure.
sys::SysResult<std::string> store_image_copy(const sys::DirectoryHandle& vault_dir, std::string_view assets_relative,
                                             std::string_view stem, std::string_view type, std::string_view bytes);

// The name of a copy already in the folder `assets_relative` below the open vault
// `vault_dir` that holds exactly `bytes`, among copied_image_name's names for `stem` and
// `type` in their order up to the first that is free; none when there is no such copy.
// So one picture brought in again, by a second reference or a second import, is copied
// once.
std::optional<std::string> same_image_copy(const sys::DirectoryHandle& vault_dir, std::string_view assets_relative,
                                           std::string_view stem, std::string_view type, std::string_view bytes);

}  // namespace qvl::app
