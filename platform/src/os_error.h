#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qvl::sys {

// An operating-system failure as the layer above needs it: the errno value, and
// for failures the layer detects itself (a short write, a refused name) a text of its own.
struct OsError {
  int code = 0;          // errno value; 0 when the failure is the layer's own
  std::string text;      // set only when code is 0

  static OsError from_errno(int code) { return OsError{code, {}}; }
  static OsError own(std::string text) { return OsError{0, std::move(text)}; }
  static OsError last();  // from the current errno
};

template <class T>
using SysResult = std::expected<T, OsError>;

// The system's message for `code` in the C locale, then " (os error N)":
// the same text whatever locale the user runs, so it can be compared and logged.
std::string os_error_text(int code);

// The kind of an errno value as the programs' failure lines name it ("NotFound",
// "PermissionDenied", ...; "Uncategorized" for a value without a kind of its own).
std::string_view os_error_kind(int code);

// The display text of an OsError: os_error_text for errno values, else its own text.
std::string describe(const OsError& error);

}  // namespace qvl::sys
