/*
 * Runs the asset check for desktop exports in two passes. First comes the body image policy, whose
 * fault is returned unchanged. Then each non-inline media reference is percent-decoded, resolved
 * (absolute as it is, relative from the note's folder) and checked on disk.
 */
#include "export/note_assets.h"

#include <system_error>

#include "entry_status.h"
#include "images/body_image_policy.h"
#include "markdown/html_media_refs.h"

namespace qvl::core {

Result<void> resolve_note_assets(const Access& access, const CanonicalVault& vault, std::string_view note_path,
                                 std::string_view text) {
  if (auto checked = check_body_images(access.image_directories, vault, note_path, text); !checked) {
    return checked;
  }
  for (const std::string& reference : html_media_refs(text)) {
    if (is_inline_image(reference)) continue;
    auto decoded = percent_decode_reference(reference);
    if (!decoded) return std::unexpected(decoded.error());
    std::filesystem::path file;
    if (is_absolute_reference(*decoded)) {
      file = *decoded;
    } else {
      auto resolved = resolve_note_reference(vault, note_path, *decoded);
      if (!resolved) return std::unexpected(resolved.error());
      file = std::move(*resolved);
    }
    // An error from entry_kind is refused the same way as a missing file, and so is a folder or
    // anything else that is not a regular file.
    auto kind = sys::entry_kind(file, sys::LinkAtName::kFollow);
    if (!kind || *kind != sys::EntryKind::regular) {
      return fail(kAssetNotFound, "引用图片不存在，未执行导出");
    }
  }
  return {};
}

}  // namespace qvl::core
