/*
 * Turns errno values into the fixed text and kind names that the programs report, and picks the
 * display text of an OsError.
 */
#include "os_error.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>

namespace qvl::sys {

OsError OsError::last() { return from_errno(errno); }

std::string os_error_text(int code) {
  // The C locale is made once per process and kept; if newlocale fails, every code reads "Unknown
  // error".
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  std::string text = c_locale ? strerror_l(code, c_locale) : "Unknown error";
  // Trailing blanks and line ends are trimmed so the suffix follows the message directly, as in
  // "... (os error 2)".
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' ||
                           text.back() == '\t')) {
    text.pop_back();
  }
  return text + " (os error " + std::to_string(code) + ")";
}

std::string_view os_error_kind(int code) {
  switch (code) {
    case ENOENT: return "NotFound";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case EEXIST: return "AlreadyExists";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case ELOOP: return "FilesystemLoop";
    case ENAMETOOLONG: return "InvalidFilename";
    case EPIPE: return "BrokenPipe";
    case ENOMEM: return "OutOfMemory";
    case EINTR: return "Interrupted";
    default: return "Uncategorized";
  }
}

// Code 0 marks the layer's own failure, so its stored text is shown.
std::string describe(const OsError& error) {
  return error.code != 0 ? os_error_text(error.code) : error.text;
}

}  // namespace qvl::sys
