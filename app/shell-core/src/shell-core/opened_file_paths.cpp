/*
 * Turns command-line arguments into the Markdown files the page should open. path_from_argument
 * filters one argument: it trims it, then accepts a local file URL or a plain Markdown path.
 * opened_files applies that filter to each argument after the program path and canonicalises the
 * files that exist. The two public entry points differ only in how they keep a missing file.
 */
#include "shell-core/opened_file_paths.h"

#include <glib.h>

#include <memory>

#include "base/utf8.h"
#include "canonical_path.h"
#include "markdown/markdown_path.h"

namespace qvl::shell {
namespace {

// Spaces are trimmed before quotes, so '  "notes.md"\n' becomes notes.md. Spaces inside the quotes
// stay: '" a.md "' gives ' a.md '.
std::string_view trim_argument(std::string_view text) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// A URL scheme as RFC 3986 writes it: a letter, then letters, digits, '+', '-' or '.'.
bool starts_with_url_scheme(std::string_view text) {
  auto end = text.find("://");
  if (end == std::string_view::npos || end == 0 || !g_ascii_isalpha(text[0])) return false;
  for (char c : text.substr(0, end)) {
    if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::optional<std::filesystem::path> local_file_of_url(std::string_view url) {
  std::string text(url);
  gchar* host = nullptr;
  GError* error = nullptr;
  // The file name and the host are both GLib allocations, each owned by a unique_ptr that frees it
  // with g_free. The error is freed at once, since its text is unused.
  std::unique_ptr<gchar, decltype(&g_free)> file(g_filename_from_uri(text.c_str(), &host, &error), g_free);
  std::unique_ptr<gchar, decltype(&g_free)> owned_host(host, g_free);
  if (error) g_error_free(error);
  if (!file) return std::nullopt;
  // An empty host or "localhost" means this machine; any other host names a file elsewhere.
  if (host && *host && std::string_view(host) != "localhost") return std::nullopt;
  return std::filesystem::path(file.get());
}

std::vector<std::string> opened_files(const std::vector<std::string>& args, std::size_t first,
                                      const std::filesystem::path& working_folder, bool absolute_when_missing) {
  std::vector<std::string> result;
  for (std::size_t i = first; i < args.size(); ++i) {
    if (args[i].starts_with('-')) continue;
    auto path = path_from_argument(args[i]);
    if (!path) continue;
    auto absolute = path->is_absolute() ? *path : working_folder / *path;
    if (auto canonical = sys::canonical_path(absolute)) {
      result.push_back(core::lossy_utf8(canonical->native()));
    } else {
      // Example: with working folder /w, a missing "../n.md" gives "/n.md" when made absolute, and
      // "../n.md" otherwise.
      result.push_back(core::lossy_utf8((absolute_when_missing ? absolute.lexically_normal() : *path).native()));
    }
  }
  return result;
}

}  // namespace

std::optional<std::filesystem::path> path_from_argument(std::string_view argument) {
  std::string_view text = trim_argument(argument);
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
  if (starts_with_url_scheme(text)) {
    if (!text.starts_with("file://")) return std::nullopt;
    auto file = local_file_of_url(text);
    if (file && core::is_markdown_path(*file)) return file;
    return std::nullopt;
  }
  std::filesystem::path path{std::string(text)};
  if (!core::is_markdown_path(path)) return std::nullopt;
  return path;
}

std::vector<std::string> opened_files_from_args(const std::vector<std::string>& args,
                                                const std::filesystem::path& working_folder) {
  return opened_files(args, 1, working_folder, false);
}

std::vector<std::string> opened_files_from_argv(const std::vector<std::string>& args,
                                                const std::filesystem::path& working_folder) {
  // The program path that comes first is no Markdown path, so it drops out by itself;
  // it is skipped here all the same, in case the program was renamed "x.md".
  return opened_files(args, 1, working_folder, true);
}

}  // namespace qvl::shell
