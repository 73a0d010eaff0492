/*
 * Reads the page's ZIP entries and packs them into a ZIP file. Each entry's trimmed name is
 * checked before anything touches the disk. The bytes come from a regular file, from text, or are
 * empty, and are added to an in-memory ZipWriter. The finished archive is then written through a
 * temporary file that replaces `dest`.
 */
#include "vault/zip_archive.h"

#include <cerrno>
#include <filesystem>

#include "atomic_replace.h"
#include "create_folders.h"
#include "entry_status.h"
#include "export/zip_writer.h"
#include "commands/record_reader.h"
#include "regular_file.h"
#include "vault/write_atomic.h"

namespace qvl::app {

// Maps the page's keys onto ZipArchiveEntry for read_record: "zipPath" is required, while
// "diskPath" and "textContent" are optional fields.
template <>
struct RecordLayout<ZipArchiveEntry> {
  static constexpr RecordShape kShape{"ZipArchiveEntry", 3, 3};
  static constexpr auto kFields =
      std::tuple{required_field("zipPath", &ZipArchiveEntry::zip_path), field("diskPath", &ZipArchiveEntry::disk_path),
                 field("textContent", &ZipArchiveEntry::text_content)};
};

namespace {

// The writer's settings: Deflate level 6 and mode 0644 for every entry.
constexpr int kDeflateLevel = 6;
constexpr unsigned kEntryMode = 0644;

// Follows links; any failure to read the kind counts as not a folder.
bool is_folder(const std::string& path) {
  auto kind = sys::entry_kind(path, sys::LinkAtName::kFollow);
  return kind && *kind == sys::EntryKind::directory;
}

}  // namespace

// "  a/b.md\n" gives "a/b.md"; a text of blanks only gives "".
std::string trimmed_zip_field(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(kBlank);
  return std::string(text.substr(first, last - first + 1));
}

namespace {

// Whether an unpacker puts the entry inside its target folder whatever system it runs on:
// relative, every "/" segment a real name. A "\\" is refused rather than kept, since
// unpackers on Windows read it as a separator ("..\\..\\x" would climb there).
bool is_plain_entry_name(std::string_view name) {
  // "/x", "a\\b" and a name holding NUL are refused before the segments are looked at.
  if (name.starts_with('/') || name.find('\\') != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = name.find('/', start);
    std::string_view segment = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Refused segments come from "a//b", "a/" (empty last segment), "./a" and "a/../b". For "a/b",
    // segment "a" passes, then "b" has no slash after it and the name is accepted.
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace

std::expected<ZipArchiveEntry, std::string> read_zip_archive_entry(const core::Json& value) {
  return read_record<ZipArchiveEntry>(value);
}

core::Result<void> write_zip_archive(std::string_view dest, const std::vector<ZipArchiveEntry>& entries) {
  // Only an empty vector is refused here; entries whose names are blank pass and are skipped in
  // the loop below.
  if (entries.empty()) return core::refuse("ZIP 中没有可打包的文件");
  // Every name is checked before any folder is created or file read, so a bad name leaves the disk
  // untouched.
  for (const ZipArchiveEntry& entry : entries) {
    std::string name = trimmed_zip_field(entry.zip_path);
    if (!name.empty() && !is_plain_entry_name(name)) return core::refuse("ZIP 条目名无效", name);
  }
  std::filesystem::path target{std::string(dest)};
  std::filesystem::path parent = target.parent_path();
  // A bare file name such as "out.zip" has an empty parent, so no folder is created.
  if (!parent.empty()) {
    if (auto made = sys::create_folders(parent, 0755); !made) return core::refuse("创建目录失败", sys::describe(made.error()));
  }

  auto writer = core::ZipWriter::create({kDeflateLevel, kEntryMode});
  if (!writer) return core::refuse("创建 ZIP 失败", writer.error().message);
  for (const ZipArchiveEntry& entry : entries) {
    std::string name = trimmed_zip_field(entry.zip_path);
    if (name.empty()) continue;

    std::string bytes;
    // A blank disk_path counts as absent, so the entry falls back to text_content, or to no bytes
    // at all.
    bool from_file = entry.disk_path && !trimmed_zip_field(*entry.disk_path).empty();
    if (from_file) {
      auto read = sys::read_regular_file(std::filesystem::path(trimmed_zip_field(*entry.disk_path)), bytes);
      // The read answers false for something that is not a regular file; the reason is then the
      // system's EISDIR text for a folder, or "不是普通文件". The refusal shows disk_path untrimmed.
      if (!read || !*read) {
        // A FIFO or device is never opened for reading: it could block the command for good.
        std::string why = !read ? sys::describe(read.error())
                          : is_folder(trimmed_zip_field(*entry.disk_path)) ? sys::os_error_text(EISDIR)
                                                                                   : std::string("不是普通文件");
        return core::refuse("读取文件失败 (" + *entry.disk_path + ")", why);
      }
    } else if (entry.text_content) {
      bytes = *entry.text_content;
    }
    if (auto added = writer->add(name, std::move(bytes)); !added) {
      return core::refuse("写入 ZIP 条目失败 (" + name + ")", added.error().message);
    }
  }
  auto archive = writer->finish();
  if (!archive) return core::refuse("完成 ZIP 失败", archive.error().message);
  // The archive goes under a fresh temporary name, which then replaces `target` with mode 0644.
  if (auto written = sys::atomic_replace(target, core::new_write_temp_name(), *archive, 0644); !written) {
    return core::refuse("创建 ZIP 失败", sys::describe(written.error()));
  }
  return {};
}

}  // namespace qvl::app
