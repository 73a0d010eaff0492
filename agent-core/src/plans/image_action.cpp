#include "plans/image_action.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "entry_status.h"
#include "base/base64.h"
#include "canonical_path.h"
#include "base/identifier.h"
#include "images/image_limits.h"
#include "images/image_validation.h"
#include "markdown/insert_at_heading.h"
#include "plans/note_actions.h"
#include "regular_file.h"
#include "base/required_string_arg.h"
#include "vault/reference_path.h"

namespace qvl::core {
namespace {

constexpr std::string_view kTooLarge = "图片超过 20 MiB";

bool is_absolute_text(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Reads at most kMaxImageBytes + 1 bytes of the regular file `file`: the size the file
// claims is checked first, but a file can grow between that look and the read, and the
// read must not follow it.
Result<std::string> read_image_file(const std::filesystem::path& file) {
  auto kind = sys::entry_kind(file, sys::LinkAtName::kFollow);
  if (!kind) return std::unexpected(io_fault(kind.error()));
  if (!*kind) return std::unexpected(io_fault(ENOENT));
  // A FIFO or a device would block the read or never end; neither is an image file.
  if (**kind == sys::EntryKind::directory) return std::unexpected(io_fault(EISDIR));
  if (**kind != sys::EntryKind::regular) return std::unexpected(io_fault(EINVAL));
  auto size = sys::file_size(file);
  if (!size) return std::unexpected(io_fault(size.error()));
  if (*size > kMaxImageBytes) return fail(kInvalidImage, kTooLarge);

  // Bounded by what may be accepted plus one byte that shows a file grown past it.
  std::string bytes;
  auto read = sys::read_regular_file(file, bytes, kMaxImageBytes + 1);
  if (!read) return std::unexpected(io_fault(read.error()));
  if (!*read) return std::unexpected(io_fault(EINVAL));  // swapped for a FIFO or device meanwhile
  if (bytes.size() > kMaxImageBytes) return fail(kInvalidImage, kTooLarge);
  return bytes;
}

Result<std::string> image_from_source(const Access& access, const Json& action) {
  auto source = required_string_arg(action, "sourcePath");
  if (!source) return std::unexpected(source.error());
  auto file = sys::canonical_path(std::filesystem::path(*source));
  if (!file) return std::unexpected(io_fault(file.error()));
  bool authorised = false;
  for (const std::string& directory : access.image_directories) {
    // A relative entry would name a different folder in each working folder.
    if (!is_absolute_text(directory)) continue;
    auto folder = sys::canonical_path(std::filesystem::path(directory));
    if (folder && sys::path_contains(*folder, *file)) {
      authorised = true;
      break;
    }
  }
  if (!authorised) return fail(kPermissionDenied, "图片来源目录未授权");
  return read_image_file(*file);
}

Result<std::string> image_bytes(const Access& access, const Json& action) {
  auto data = action.is_object() ? action.find("dataBase64") : action.end();
  if (!action.is_object() || data == action.end() || !data->is_string()) return image_from_source(access, action);
  const std::string& text = data->get_ref<const std::string&>();
  if (text.size() > kMaxImageBase64Bytes) return fail(kInvalidImage, kTooLarge);
  auto bytes = base64_decode(text);
  if (!bytes) return fail(kInvalidImage, "图片数据不是 base64");
  return std::move(*bytes);
}

}  // namespace

std::string image_alt_text(const Json& action) {
  std::string alt = "图片";
  if (action.is_object()) {
    auto it = action.find("alt");
    if (it != action.end() && it->is_string()) alt = it->get<std::string>();
  }
  for (char& c : alt) {
    if (c == '[' || c == ']' || c == '\\' || c == '\n' || c == '\r') c = ' ';
  }
  return alt;
}

Result<InsertedImage> insert_image_action(const Access& access, const Json& action, std::string_view note_path,
                                          std::string_view current) {
  auto bytes = image_bytes(access, action);
  if (!bytes) return std::unexpected(bytes.error());
  auto extension = validate_image(*bytes);
  if (!extension) return std::unexpected(extension.error());

  std::string file_name = "image-" + new_identifier() + "." + *extension;
  std::string folder(note_folder(note_path));
  std::string path = (folder.empty() ? std::string() : folder + "/") + "assets/" + file_name;
  std::string reference = "![" + image_alt_text(action) + "](assets/" + file_name + ")";

  auto heading = action_heading_id(action);
  auto text = insert_at_heading(current, reference,
                                heading ? std::optional<std::string_view>(*heading) : std::nullopt);
  if (!text) return std::unexpected(text.error());
  return InsertedImage{std::move(path), std::move(*bytes), std::move(*text)};
}

}  // namespace qvl::core
