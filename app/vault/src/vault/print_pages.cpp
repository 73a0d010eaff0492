/*
 * Writes HTML pages for printing into a private "print" cache folder and removes earlier pages.
 * write_temp_print_html gets the folder from print_folder and prunes pages older than a day. It
 * then stages the content under a temporary name with mode 0600. Finally it claims a free
 * "print-{ms}.html" name without replacing anything, retrying with a counter on EEXIST.
 */
#include "vault/print_pages.h"

#include <cerrno>

#include "atomic_replace.h"
#include "directory_handle.h"
#include "entry_status.h"
#include "permission_bits.h"
#include "remove_entry.h"
#include "rename_no_replace.h"
#include "vault/write_atomic.h"

namespace qvl::app {
namespace {

constexpr std::string_view kPrintFolderName = "print";
constexpr auto kPageLifetime = std::chrono::hours(24);

// Only names of this form are pruned; other files in the folder are left alone.
bool is_print_page_name(std::string_view name) { return name.starts_with("print-") && name.ends_with(".html"); }

// Pages are only for the print run that wrote them; a day later none is still needed.
void remove_old_pages(const std::filesystem::path& folder, std::chrono::system_clock::time_point now) {
  auto dir = sys::DirectoryHandle::open(folder);
  // Pruning is best effort: a folder that cannot be opened or listed is skipped.
  if (!dir) return;
  auto entries = dir->entries();
  if (!entries) return;
  const auto oldest = now - kPageLifetime;
  for (const auto& entry : *entries) {
    if (entry.kind != sys::EntryKind::regular || !is_print_page_name(entry.name)) continue;
    std::filesystem::path page = folder / entry.name;
    auto changed = sys::modified_time(page);
    // Pages whose time cannot be read, or that changed within the last 24 hours, stay; a failed
    // removal is ignored.
    if (!changed || std::chrono::file_clock::to_sys(*changed) >= oldest) continue;
    (void)sys::remove_entry(page);
  }
}

}  // namespace

core::Result<std::filesystem::path> print_folder(const CacheFolder& cache) {
  auto print = cache.private_subfolder(kPrintFolderName);
  if (!print) return core::refuse("创建临时目录失败", sys::describe(print.error()));
  return *print;
}

core::Result<std::string> write_temp_print_html(const CacheFolder& cache, std::string_view content,
                                                std::chrono::system_clock::time_point now) {
  auto folder = print_folder(cache);
  if (!folder) return std::unexpected(folder.error());
  auto since_epoch = now.time_since_epoch();
  if (since_epoch.count() < 0) return core::refuse("系统时间错误", "second time provided was later than self");
  auto ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  // Pruning runs before the new page is staged, so the new page is never among those removed.
  remove_old_pages(*folder, now);

  std::filesystem::path temp = *folder / core::new_write_temp_name();
  if (auto staged = sys::atomic_replace(temp, core::new_write_temp_name(), content, 0600); !staged) {
    return core::refuse("写入临时文件失败", sys::describe(staged.error()));
  }
  // The umask may have taken bits away, never added any; the page is ours alone either way.
  (void)sys::set_permission_bits(temp, 0600);
  for (unsigned counter = 0;; ++counter) {
    std::string name = "print-" + std::to_string(ms) + (counter ? "-" + std::to_string(counter) : "") + ".html";
    std::filesystem::path page = *folder / name;
    auto claimed = sys::claim_file_name(temp, page);
    if (claimed) return page.native();
    // Counter 0 gives "print-{ms}.html", then "-1", "-2" and on after EEXIST; any other failure
    // removes the staged file and refuses.
    if (claimed.error().code != EEXIST) {
      (void)sys::remove_entry(temp);
      return core::refuse("写入临时文件失败", sys::describe(claimed.error()));
    }
  }
}

}  // namespace qvl::app
