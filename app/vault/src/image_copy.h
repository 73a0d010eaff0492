#pragma once

#include <string>
#include <string_view>

#include "text_result.h"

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
TextResult<std::string> copy_image_to_vault(std::string_view vault, std::string_view source,
                                            std::string_view note_relative);

}  // namespace qvl::app
