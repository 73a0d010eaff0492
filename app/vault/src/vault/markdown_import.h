#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "directory_handle.h"
#include "vault/markdown_import_text.h"
#include "base/fault.h"
#include "vault/canonical_vault.h"

namespace qvl::app {

inline constexpr std::string_view kImportLockUnavailable = "导入锁不可用";

// How long an import waits for another import of the same source into the same vault to
// end or to record its note, and how often it looks.
struct ImportWait {
  std::chrono::milliseconds limit = std::chrono::seconds(30);
  std::chrono::milliseconds step = std::chrono::milliseconds(25);
};

// The in-flight key of importing `source` (canonical) into the vault the page names
// `vault_path`: both through windows_path_key, joined by "|".
std::string import_key(std::string_view vault_path, const std::filesystem::path& source);

// The assets folder an import copies into: the vault's open folder and the folder's names
// below it, as guarded_assets_folder answers them. Made only once an image is copied.
struct AssetsFolder {
  const sys::DirectoryHandle& vault;
  std::string relative;
};

// Copies the image `reference` names (trimmed; relative to `source_folder`) into `assets`
// and answers "assets/{name}", or none when the reference stays as written: remote or
// inline ("http://", "https://", "data:", "blob:", "asset://"), a "file://" URI that is
// not of this host, nothing there, no regular file (a FIFO is never opened), a name
// without an image type, bytes the agent core's image validation refuses (an SVG only
// needs to be within the image size limit), or a failed copy. `memo` answers a reference
// seen before in this pass without a second copy.
std::optional<std::string> copy_image_into_assets(std::string_view reference, const std::filesystem::path& source_folder,
                                                  const AssetsFolder& assets, ImageCopyMemo& memo);

// Imports the canonical Markdown file `source` into the resolved vault `root` (which the
// page names `vault_path`): onto the note the source's external-sync link names, else as
// a new note "{stem}.md" made free by unique_note_path in `target_folder` ("" for the top
// level). The text is cleaned (clean_imported_markdown), its images copied beside the note
// (both rewriting passes) and written through the vault's open folder under a temporary
// name renamed over the note, so a failure leaves the old note or none; then the link is
// recorded. Answers the note's path. Refusals: note_relative_path's, the listing's and the
// guards' texts; "创建目录失败: {}", "读取源文件失败: {}", "无法导入：{note_text_refusal}"
// (a source the editor could not hold), "复制到笔记库失败: {}";
// save_external_sync's texts (the note is written by then).
core::Result<std::string> import_markdown_file(const core::CanonicalVault& root, std::string_view vault_path,
                                             const std::filesystem::path& source, std::string_view target_folder);

// The page command: takes the vault's operation lock (lock_vault_operation with
// `config_dir`), resolves the vault and the source, answers a source inside the vault
// with its own canonical path (nothing written), and otherwise imports it once at a time
// per vault and source: a second import of the same source waits until the first has
// recorded its note and answers that note, or ends; after `wait.limit` it gives up with
// kImportLockUnavailable. Refusals: the lock's and the vault's texts, "源文件无效: {}",
// "只能导入 Markdown 文件", "文件不存在: {sourcePath}", "源文件无效: {sourcePath} 不是普通文件"
// (a pipe, a device, a socket), and import_markdown_file's. With `config_dir`, the new link is
// remembered there as one this program made (remember_sync_link).
core::Result<std::string> import_external_markdown(const std::optional<std::filesystem::path>& config_dir,
                                                 std::string_view vault_path, std::string_view source_path,
                                                 const std::optional<std::string>& target_folder,
                                                 const ImportWait& wait = {});

}  // namespace qvl::app
