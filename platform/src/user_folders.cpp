/*
 * Finds the home, configuration, cache and XDG user folders from environment variables, the
 * password database and the text of user-dirs.dirs. Environment values that are not absolute are
 * ignored. read_user_dir only parses text. xdg_user_folder reads the file and feeds it in, and
 * falls back to a fixed name in the home.
 */
#include "user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qvl::sys {

namespace {

// Only a non-null value starting with '/' counts, so an unset or empty variable is treated like a
// relative one.
bool absolute_text(const char* value) { return value != nullptr && value[0] == '/'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

}  // namespace

SysResult<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); absolute_text(home)) return std::filesystem::path(home);

  long size_hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it knows no limit; 16384 bytes is then the starting size.
  std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // ERANGE means the entry did not fit, so the buffer doubles until it does, e.g. 16384 then
  // 32768.
  while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  // found stays null when the user has no entry or the lookup fails with another error.
  if (found != nullptr && absolute_text(found->pw_dir)) return std::filesystem::path(found->pw_dir);
  return std::unexpected(OsError::own("unknown path"));
}

SysResult<std::filesystem::path> user_config_base() {
  if (const char* base = std::getenv("XDG_CONFIG_HOME"); absolute_text(base)) {
    return std::filesystem::path(base);
  }
  auto home = home_folder();
  if (!home) return home;
  return *home / ".config";
}

SysResult<std::filesystem::path> user_cache_base() {
  if (const char* base = std::getenv("XDG_CACHE_HOME"); absolute_text(base)) {
    return std::filesystem::path(base);
  }
  auto home = home_folder();
  if (!home) return home;
  return *home / ".cache";
}

std::filesystem::path read_user_dir(std::string_view file_text, std::string_view key,
                                    const std::filesystem::path& home) {
  std::filesystem::path found;
  std::istringstream lines{std::string(file_text)};
  for (std::string raw; std::getline(lines, raw);) {
    std::string_view line = trim_blanks(raw);
    // A longer key that merely starts with this one, such as KEYX=, is skipped by the '=' check
    // below.
    if (!line.starts_with(key)) continue;
    line = trim_blanks(line.substr(key.size()));
    if (!line.starts_with('=')) continue;
    line = trim_blanks(line.substr(1));
    if (!line.starts_with('"')) continue;
    line.remove_prefix(1);

    bool relative_to_home = false;
    if (line.starts_with("$HOME")) {
      std::string_view after = line.substr(5);
      // "$HOME" must be followed by '/' or the closing quote, so "$HOMEX/a" is skipped.
      if (!after.starts_with('/') && !after.starts_with('"')) continue;
      relative_to_home = true;
      line = after;
    } else if (!line.starts_with('/')) {
      continue;
    }

    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (c == '"') {
        closed = true;
        break;
      }
      // A backslash takes the next character literally; a backslash at the very end stays as
      // itself.
      if (c == '\\' && i + 1 < line.size()) c = line[++i];
      value.push_back(c);
    }
    // A value without its closing quote is malformed and leaves any earlier match in place.
    if (!closed) continue;
    if (relative_to_home) {
      while (value.starts_with('/')) value.erase(0, 1);
      found = value.empty() ? home : home / value;
    } else {
      found = value;
    }
    // A later line for the same key wins, as for a shell reading the file.
  }
  return found;
}

namespace {

// XDG user folder `key` from "user-dirs.dirs" in the configuration base, else the home
// joined with `fallback`.
SysResult<std::filesystem::path> xdg_user_folder(std::string_view key, std::string_view fallback) {
  // A failing home fails the whole lookup, even when the file would name an absolute folder.
  auto home = home_folder();
  if (!home) return home;
  if (auto base = user_config_base()) {
    std::ifstream in(*base / "user-dirs.dirs", std::ios::binary);
    // A missing or unreadable file, or a failing configuration base, falls through to the fallback
    // name.
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      auto folder = read_user_dir(text.str(), key, *home);
      if (!folder.empty()) return folder;
    }
  }
  return *home / fallback;
}

}  // namespace

SysResult<std::filesystem::path> documents_folder() {
  return xdg_user_folder("XDG_DOCUMENTS_DIR", "Documents");
}

SysResult<std::filesystem::path> desktop_folder() { return xdg_user_folder("XDG_DESKTOP_DIR", "Desktop"); }

SysResult<std::filesystem::path> pictures_folder() {
  return xdg_user_folder("XDG_PICTURES_DIR", "Pictures");
}

}  // namespace qvl::sys
