/*
 * Checks paths that an assistant or the page gives against the vault, in two stages.
 * normalise_relative_path works on the text alone: it rewrites "\" to "/", refuses forms that
 * could leave the vault, and collapses the segments. resolve_relative_path then climbs from the
 * joined target to the nearest entry that exists, canonicalises it, and requires it to lie inside
 * the vault and outside the configuration folder. The two helpers classify entries through
 * sys::entry_kind, with links followed or not.
 */
#include "vault/relative_path.h"

#include <cerrno>
#include <system_error>
#include <vector>

#include "canonical_path.h"
#include "entry_status.h"
#include "base/utf8.h"

namespace qvl::core {
namespace {

constexpr std::string_view kOnlyInsideVault = "仅允许笔记库内相对路径，不允许 .. 或设备路径";
constexpr std::string_view kLinkLeavesVault = "路径链接指向笔记库之外";
constexpr std::string_view kLinkUnresolvable = "路径链接无法解析";
constexpr std::string_view kConfigFolderNotInVault = "路径指向应用配置目录，不属于笔记库";

// An error from entry_kind counts as not existing, the same as an empty answer.
bool exists(const std::filesystem::path& path, sys::LinkAtName link) {
  auto kind = sys::entry_kind(path, link);
  return kind && kind->has_value();
}

// Links that lead to one another without end: no target at all, inside or outside.
bool ends_in_link_loop(const std::filesystem::path& path) {
  auto kind = sys::entry_kind(path, sys::LinkAtName::kFollow);
  // Only ELOOP marks a loop; a link to a missing target fails with another code and gives false.
  return !kind && kind.error().code == ELOOP;
}

}  // namespace

std::string_view folder_of(std::string_view relative) {
  // Both separators count: "notes/daily/x.md" gives "notes/daily", "a\\b.md" gives "a", and "x.md"
  // gives "".
  std::size_t slash = relative.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
}

Result<std::string> normalise_relative_path(std::string_view path) {
  if (path.empty()) return fail(kInvalidPath, "路径不能为空");
  if (path.find('\0') != std::string_view::npos || !is_valid_utf8(path)) {
    return fail(kInvalidPath, "无效路径");
  }
  std::string text(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  // Tested after the rewrite, so "\\\\server\\x" starts with "/" here and is refused.
  if (text.front() == '/' || text.find(':') != std::string::npos) {
    return fail(kInvalidPath, kOnlyInsideVault);
  }

  std::string normalised;
  bool first = true;
  std::size_t start = 0;
  // The test uses "<=" so the text after the last "/" is still read; start becomes size + 1 and
  // the loop ends. "a/./b.md" yields "a", ".", "b.md" and gives "a/b.md". The first segment is
  // never empty, because a leading "/" was refused, so the result is never empty.
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    std::string_view segment = std::string_view(text).substr(start, end - start);
    start = end + 1;
    // A "." is refused only as the first segment, so "./a" fails while "a/./b" passes.
    if (segment == ".." || (first && segment == ".")) return fail(kInvalidPath, kOnlyInsideVault);
    first = false;
    if (segment.empty() || segment == ".") continue;
    if (!normalised.empty()) normalised += '/';
    normalised += segment;
  }
  return normalised;
}

Result<ResolvedPath> resolve_relative_path(const CanonicalVault& vault, std::string_view path) {
  auto relative = normalise_relative_path(path);
  if (!relative) return std::unexpected(relative.error());
  std::filesystem::path full = vault.path() / *relative;

  // The walk stops at the vault: above it lies nothing a vault-relative path may name.
  std::filesystem::path nearest = full;
  // Example: vault /v, path "a/b/c.md", and only /v/a exists. The loop tests /v/a/b/c.md, then
  // /v/a/b, stops at /v/a, and that is what gets checked.
  for (;;) {
    if (exists(nearest, sys::LinkAtName::kFollow)) break;
    // A name that exists only when links are not followed is a link that leads nowhere, so where a
    // write would land cannot be known.
    if (exists(nearest, sys::LinkAtName::kAsIs)) {
      return fail(kPermissionDenied, ends_in_link_loop(nearest) ? kLinkUnresolvable : kLinkLeavesVault);
    }
    // Reaching the vault itself without finding it means the vault is gone; the second test stops
    // at the file system root.
    if (nearest == vault.path() || nearest == nearest.parent_path()) {
      return fail(kInvalidPath, "无效路径");
    }
    nearest = nearest.parent_path();
  }

  auto canonical = sys::canonical_path(nearest);
  if (!canonical) return std::unexpected(io_fault(canonical.error()));
  if (!sys::path_contains(vault.path(), *canonical)) {
    return fail(kPermissionDenied, kLinkLeavesVault);
  }
  // The nearest existing path decides, so a note not yet made inside the folder is
  // refused as surely as its grant file.
  if (!vault.config_folder().empty() && sys::path_contains(vault.config_folder(), *canonical)) {
    return fail(kPermissionDenied, kConfigFolderNotInVault);
  }
  // full is the plain join, not the canonical path, so callers act on the name within the vault.
  return ResolvedPath{std::move(*relative), std::move(full)};
}

}  // namespace qvl::core
