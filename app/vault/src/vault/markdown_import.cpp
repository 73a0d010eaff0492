#include "vault/markdown_import.h"

#include <glib.h>

#include <cerrno>
#include <thread>

#include "base/ascii_case.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "markdown/markdown_path.h"
#include "vault/note_text_limits.h"
#include "beneath_writes.h"
#include "canonical_path.h"
#include "entry_status.h"
#include "vault/external_sync.h"
#include "vault/made_sync_links.h"
#include "vault/image_copy.h"
#include "vault/image_naming.h"
#include "images/image_validation.h"
#include "vault/in_flight_imports.h"
#include "vault/operation_lock.h"
#include "plans/reference_rewrite.h"
#include "regular_file.h"
#include "vault/unique_note_path.h"
#include "vault/write_atomic.h"
#include "vault/vault_guards.h"
#include "vault/vault_place.h"
#include "vault/vault_tree.h"

namespace qvl::app {
namespace {

namespace fs = std::filesystem;

std::string_view strip_all(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// The local file a "file://" URI names; none for another host or a URI that does not
// convert, which then is read as a plain path.
std::optional<std::string> local_file_of_uri(std::string_view uri) {
  if (uri.find('\0') != std::string_view::npos) return std::nullopt;
  std::string text(uri);
  gchar* host = nullptr;
  gchar* file = g_filename_from_uri(text.c_str(), &host, nullptr);
  std::optional<std::string> path;
  if (file && (!host || std::string_view(host) == "localhost")) path = file;
  g_free(file);
  g_free(host);
  return path;
}

// The path text a reference names, or none when it names nothing to copy. Drive letters
// and network paths mean nothing here: such a text is a relative name like any other.
std::optional<std::string> reference_path_text(std::string_view key) {
  std::string_view v = strip_all(strip_all(key, '"'), '\'');
  if (v.size() > 2 && v.front() == '<' && v.back() == '>') {
    v = core::trim_unicode_whitespace(v.substr(1, v.size() - 2));
  }
  if (v.size() >= 7 && v.starts_with("file://")) {
    if (auto path = local_file_of_uri(v)) return path;
  }
  std::string path;
  for (std::size_t at = 0; at < v.size();) {
    if (v.substr(at, 3) == "%20") {
      path += ' ';
      at += 3;
    } else {
      path += v[at++];
    }
  }
  if (path.empty()) return std::nullopt;
  return path;
}

// The bytes of an image the import copies, or none: only a regular file is opened (never a
// FIFO or device, which could block), and a raster image must decode completely within the
// decoders' limits. There is no size rule of its own: the person's images are copied
// whatever their size, as copy_image_to_vault copies a dropped one.
std::optional<std::string> accepted_image_bytes(const fs::path& file, std::string_view type) {
  std::string bytes;
  auto read = sys::read_regular_file(file, bytes);
  if (!read || !*read) return std::nullopt;
  if (type == "svg") return bytes;
  auto format = core::detect_image_format(bytes);
  if (!format || !core::is_accepted_image_format(*format)) return std::nullopt;
  if (!core::decode_image(*format, bytes, core::ImageLimits{})) return std::nullopt;
  return bytes;
}

// Removes the key of an admitted import however the import ends.
struct AdmittedImport {
  std::string key;
  ~AdmittedImport() { in_flight_imports().remove(key); }
};

}  // namespace

std::string import_key(std::string_view vault_path, const fs::path& source) {
  return windows_path_key(vault_path) + "|" + windows_path_key(source.native());
}

std::optional<std::string> copy_image_into_assets(std::string_view reference, const fs::path& source_folder,
                                                  const AssetsFolder& assets, ImageCopyMemo& memo) {
  const std::string key(core::trim_unicode_whitespace(reference));
  if (auto seen = memo.find(key); seen != memo.end()) return seen->second;
  const std::string lower = core::ascii_lower(key);
  for (std::string_view remote : {"http://", "https://", "data:", "blob:", "asset://"}) {
    if (lower.starts_with(remote)) return std::nullopt;
  }
  auto path_text = reference_path_text(key);
  if (!path_text || path_text->find('\0') != std::string::npos) return std::nullopt;

  fs::path candidate(*path_text);
  if (!candidate.is_absolute()) candidate = source_folder / candidate;
  if (auto canonical = sys::canonical_path(candidate)) candidate = std::move(*canonical);
  auto type = supported_image_extension(candidate.filename().native());
  if (!type) return std::nullopt;
  auto bytes = accepted_image_bytes(candidate, *type);
  if (!bytes) return std::nullopt;

  if (!sys::make_folders_beneath(assets.vault, assets.relative, 0755)) return std::nullopt;
  const std::string stem = copied_image_stem(candidate.filename().native());
  auto name = same_image_copy(assets.vault, assets.relative, stem, *type, *bytes);
  if (!name) {
    auto stored = store_image_copy(assets.vault, assets.relative, stem, *type, *bytes);
    if (stored) name = std::move(*stored);
  }
  if (!name) return std::nullopt;
  std::string rewritten = "assets/" + *name;
  memo.emplace(key, rewritten);
  return rewritten;
}

core::Result<std::string> import_markdown_file(const core::CanonicalVault& root, std::string_view vault_path,
                                             const fs::path& source, std::string_view target_folder) {
  std::string note_path;
  std::optional<VaultPlace> note;
  if (auto linked = find_external_sync_link(vault_path, source.native())) {
    note_path = linked->native();
    auto relative = note_relative_path(vault_path, note_path);
    if (!relative) return std::unexpected(relative.error());
    auto place = place_in_vault(vault_path, note_path);
    if (!place) return std::unexpected(place.error());
    note = std::move(*place);
  } else {
    std::string stem = source.stem().native();
    if (!core::is_valid_utf8(stem)) stem = kUntitledNoteName;
    auto listed = list_vault_files(vault_path);
    if (!listed) return std::unexpected(listed.error());
    std::string relative = unique_note_path(root, listed->files, stem, target_folder);
    auto place = place_in_vault(vault_path, (root.path() / relative).native());
    if (!place) return std::unexpected(place.error());
    note = std::move(*place);
    note_path = note->path().native();
    std::string folder = fs::path(note->place.relative).parent_path().native();
    if (!folder.empty()) {
      if (auto made = sys::make_folders_beneath(note->place.root, folder, 0755); !made) {
        return core::refuse("创建目录失败", sys::describe(made.error()));
      }
    }
  }
  const std::string& relative = note->place.relative;

  std::string text;
  auto read = sys::read_regular_file(source, text, kNoteByteLimit + 1);
  if (!read) return core::refuse("读取源文件失败", sys::describe(read.error()));
  if (!*read) return core::refuse("读取源文件失败", "不是普通文件");
  if (auto refusal = note_text_refusal(text)) return core::refuse("无法导入：" + *refusal);
  if (!core::is_valid_utf8(text)) return core::refuse("读取源文件失败", "不是有效的 UTF-8 文本");

  // A note path whose assets folder the guards refuse keeps every reference as written.
  auto assets_relative = guarded_assets_folder(root, relative);
  std::optional<AssetsFolder> assets;
  if (assets_relative) assets.emplace(AssetsFolder{note->place.root, std::move(*assets_relative)});
  const fs::path source_folder = source.has_parent_path() ? source.parent_path() : fs::path(".");
  // A Markdown target is percent-encoded where a character would end or change it (a
  // space, a parenthesis); an HTML attribute takes the name as it is.
  ImageCopier copier = [&](std::string_view reference, ImageReferenceForm form,
                           ImageCopyMemo& memo) -> std::optional<std::string> {
    if (!assets) return std::nullopt;
    auto copy = copy_image_into_assets(reference, source_folder, *assets, memo);
    if (!copy || form == ImageReferenceForm::html) return copy;
    return core::encode_reference_path(*copy);
  };
  std::string body = rewrite_html_images(rewrite_markdown_images(clean_imported_markdown(text), copier), copier);

  if (auto written = sys::write_file_beneath(note->place.root, relative, core::new_write_temp_name(), body, 0644);
      !written) {
    return core::refuse("复制到笔记库失败", sys::describe(written.error()));
  }

  ExternalSyncLinks links = load_external_sync(vault_path);
  links[relative] = source.native();
  if (auto saved = save_external_sync(vault_path, links); !saved) return std::unexpected(saved.error());
  return note_path;
}

core::Result<std::string> import_external_markdown(const std::optional<fs::path>& config_dir,
                                                 std::string_view vault_path, std::string_view source_path,
                                                 const std::optional<std::string>& target_folder,
                                                 const ImportWait& wait) {
  auto lock = lock_vault_operation(config_dir, vault_path);
  if (!lock) return std::unexpected(lock.error());
  auto root = resolve_vault_root(vault_path);
  if (!root) return std::unexpected(root.error());

  const std::string asked(source_path);
  auto source = asked.find('\0') == std::string::npos
                    ? sys::canonical_path(asked)
                    : sys::SysResult<fs::path>(std::unexpected(sys::OsError::from_errno(EINVAL)));
  if (!source) return core::refuse("源文件无效", sys::describe(source.error()));
  // The path is recorded in the links file and keyed as text: a name that is not UTF-8
  // would have to be changed to be stored, and two such names could then become one.
  if (!core::is_valid_utf8(source->native())) return core::refuse("源文件无效", sys::os_error_text(EILSEQ));
  if (!core::is_markdown_path(*source)) return core::refuse("只能导入 Markdown 文件");
  auto kind = sys::entry_kind(*source, sys::LinkAtName::kFollow);
  if (!kind || *kind == sys::EntryKind::directory) return core::refuse("文件不存在", asked);
  // A pipe or a device would block the import or never end: it is there, only no file.
  if (*kind != sys::EntryKind::regular) return core::refuse("源文件无效", asked + " 不是普通文件");
  if (path_within(root->path(), *source)) return source->native();

  const std::string key = import_key(vault_path, *source);
  const auto deadline = std::chrono::steady_clock::now() + wait.limit;
  while (!in_flight_imports().try_add(key)) {
    if (auto linked = find_external_sync_link(vault_path, source->native())) {
      in_flight_imports().remove(key);
      return linked->native();
    }
    if (std::chrono::steady_clock::now() >= deadline) return core::refuse(kImportLockUnavailable);
    std::this_thread::sleep_for(wait.step);
  }
  AdmittedImport admitted{key};
  auto note = import_markdown_file(*root, vault_path, *source, target_folder.value_or(""));
  if (!note || !config_dir) return note;
  // The link is this program's own from now on, so saves write back without asking. Were
  // it not recorded, the first save would ask the person, which is safe.
  if (auto relative = note_relative_path(vault_path, *note)) {
    (void)remember_sync_link(*config_dir, *root, *relative, source->native());
  }
  return note;
}

}  // namespace qvl::app
