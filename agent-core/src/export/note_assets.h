#pragma once

#include <string_view>

#include "vault/access.h"
#include "vault/canonical_vault.h"
#include "base/fault.h"

namespace qvl::core {

// The check run before a note's text (the whole note or a dated section of it) goes to an
// export that the desktop program carries out. `text` must pass check_body_images with
// the grant's image folders and no previous text (its fault is the answer), and then every
// media reference of it, inline images aside, must name an existing regular file (links
// followed): the file an absolute reference names, or the one a relative reference names
// from the note's folder. Otherwise ASSET_NOT_FOUND "引用图片不存在，未执行导出".
// Nothing is written.
Result<void> resolve_note_assets(const Access& access, const CanonicalVault& vault, std::string_view note_path,
                                 std::string_view text);

}  // namespace qvl::core
