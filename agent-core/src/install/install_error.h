#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "os_error.h"

namespace qvl::core {

// What went wrong reading the install state. Not a Fault: the install checks answer I/O
// errors, and the programs that run them decide what an error means (the desktop program
// refuses to start on any of them, the launcher shows the text).
enum class InstallErrorKind {
  NotFound,       // the system reported the file missing (ENOENT, or ENOTDIR for a file on the way)
  InvalidData,    // the bytes are not the record (the JSON reader's message)
  UnexpectedEof,  // the text ended before the record did (an empty or truncated file)
  Other,          // a check failed; the text is the message as the user sees it
  Os,             // any other operating-system error; `os_code` holds the errno value
};

struct InstallError {
  InstallErrorKind kind = InstallErrorKind::Other;
  int os_code = 0;   // errno for NotFound and Os, else 0
  std::string text;  // the display text

  bool operator==(const InstallError&) const = default;
};

template <class T>
using InstallResult = std::expected<T, InstallError>;

// NotFound for ENOENT and ENOTDIR, Os for every other errno value; a platform error that carries its
// own text (no errno) becomes Other with that text.
InstallError install_os_error(const sys::OsError& error);

// Other with exactly `text`.
InstallError install_check_error(std::string_view text);

// A record that did not read from `bytes`: UnexpectedEof when nothing but white space was
// there or the JSON text stops before its value is complete, else InvalidData; `message` (the reader's) is the text either way.
InstallError install_data_error(std::string_view bytes, std::string message);

}  // namespace qvl::core
