/*
 * Decides which local files the page may load through asset URLs, and with what MIME type.
 * asset_scope gathers the canonical candidate folders once. resolve_asset_path then decodes a URL
 * path, resolves its links and tests the real location in this order: the open vault and the
 * scope's folders, then the home's hidden entries, then the configuration folder. Only after those
 * tests does it require a regular file. mime_type_for looks only at the extension of the path it
 * is given.
 */
#include "shell-core/asset_scope.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/ascii_case.h"
#include "canonical_path.h"
#include "entry_status.h"
#include "user_folders.h"

namespace qvl::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

sys::SysResult<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // A '%' needs two characters after it. For "a%4" at i=1, i+2=3 is not below the size 3, so the
    // text is refused rather than read past its end.
    if (i + 2 >= text.size()) return std::unexpected(sys::OsError::own("malformed escape in asset path"));
    int high = hex_value(text[i + 1]);
    int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::unexpected(sys::OsError::own("malformed escape in asset path"));
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // This is tested after decoding, because "%00" only becomes a NUL here, and a path with an
  // embedded NUL cannot name a file.
  if (out.find('\0') != std::string::npos) return std::unexpected(sys::OsError::own("asset path holds a NUL byte"));
  return out;
}

std::filesystem::path canonical_or_empty(const sys::SysResult<std::filesystem::path>& folder) {
  if (!folder) return {};
  auto canonical = sys::canonical_path(*folder);
  return canonical ? *canonical : std::filesystem::path();
}

// The hidden entry of `home` that `path` lies in ("~/.ssh" for "~/.ssh/id_rsa"), else empty.
std::filesystem::path hidden_home_entry(const std::filesystem::path& home, const std::filesystem::path& path) {
  // Example: home /home/u and path /home/u/.ssh/id_rsa give the relative ".ssh/id_rsa". Its first
  // part ".ssh" starts with a dot, so /home/u/.ssh is answered. The home itself gives "." and so
  // nothing.
  if (home.empty() || !sys::path_contains(home, path)) return {};
  auto rest = path.lexically_relative(home);
  if (rest.empty() || rest == ".") return {};
  auto first = *rest.begin();
  return first.native().starts_with('.') ? home / first : std::filesystem::path();
}

bool serves(const std::filesystem::path& folder, const std::filesystem::path& file, const std::filesystem::path& home) {
  if (folder.empty() || !sys::path_contains(folder, file)) return false;
  auto hidden = hidden_home_entry(home, file);
  return hidden.empty() || sys::path_contains(hidden, folder);
}

}  // namespace

AssetScope asset_scope(const std::filesystem::path& config_dir, const std::vector<std::filesystem::path>& own_folders) {
  AssetScope scope;
  scope.home = canonical_or_empty(sys::home_folder());
  scope.config_folder = canonical_or_empty(config_dir);
  std::vector<sys::SysResult<std::filesystem::path>> candidates{sys::documents_folder(), sys::home_folder(),
                                                                sys::desktop_folder(), sys::pictures_folder()};
  for (const auto& folder : own_folders) candidates.emplace_back(folder);
  for (const auto& folder : candidates) {
    auto canonical = canonical_or_empty(folder);
    // Duplicates are dropped after canonicalising, so a Documents folder that links to the home,
    // or an own folder named twice, is listed once.
    if (!canonical.empty() && std::find(scope.folders.begin(), scope.folders.end(), canonical) == scope.folders.end()) {
      scope.folders.push_back(std::move(canonical));
    }
  }
  return scope;
}

sys::SysResult<std::filesystem::path> resolve_asset_path(std::string_view url_path, const AssetScope& scope,
                                                         const std::filesystem::path& vault) {
  auto decoded = percent_decode(url_path);
  if (!decoded) return std::unexpected(decoded.error());
  std::filesystem::path requested(*decoded);
  if (!requested.is_absolute()) return std::unexpected(sys::OsError::own("asset path is not absolute"));
  // Links are resolved before the scope test, so a link inside the home that points at
  // /etc is judged by where it leads.
  auto canonical = sys::canonical_path(requested);
  if (!canonical) return canonical;
  bool inside = serves(vault, *canonical, scope.home) ||
                std::any_of(scope.folders.begin(), scope.folders.end(),
                            [&](const auto& folder) { return serves(folder, *canonical, scope.home); });
  // This runs after the folder test so that it overrides it: a configuration folder inside the
  // home is refused even though the home serves it.
  if (!scope.config_folder.empty() && sys::path_contains(scope.config_folder, *canonical)) inside = false;
  if (!inside) return std::unexpected(sys::OsError::own("asset path is outside the allowed folders"));
  auto facts = sys::entry_facts(*canonical, sys::LinkAtName::kFollow);
  if (!facts) return std::unexpected(facts.error());
  if (facts->kind != sys::EntryKind::regular) return std::unexpected(sys::OsError::own("asset path is not a regular file"));
  return canonical;
}

std::string_view mime_type_for(const std::filesystem::path& path) {
  // The count 24 must equal the number of entries. Fewer entries would leave empty pairs, whose
  // empty extension matches a file without one and answers an empty type.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
      {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"},
      {".webp", "image/webp"}, {".bmp", "image/bmp"}, {".svg", "image/svg+xml"}, {".ico", "image/x-icon"},
      {".avif", "image/avif"}, {".md", "text/markdown; charset=utf-8"}, {".markdown", "text/markdown; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"}, {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"}, {".json", "application/json"},
      {".pdf", "application/pdf"}, {".mp4", "video/mp4"}, {".webm", "video/webm"}, {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"}, {".woff2", "font/woff2"}, {".woff", "font/woff"},
  }};
  // The extension is lowercased so "photo.PNG" matches ".png". A name without an extension gives
  // "" and falls through to the default. Only the last extension counts: "a.tar.gz" looks up
  // ".gz".
  std::string extension = core::ascii_lower(path.extension().native());
  for (auto [known, type] : kTypes) {
    if (extension == known) return type;
  }
  return "application/octet-stream";
}

}  // namespace qvl::shell
