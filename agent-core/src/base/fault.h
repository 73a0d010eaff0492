#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/json.h"
#include "base/fault_codes.h"
#include "os_error.h"

namespace qvl::core {

// The outcome of a failed operation: a code every program shares, the detail for the
// user or the assistant (`message`), and what was being done when it failed (`context`).
// agent-core's own faults always carry a code and never a context; the desktop program's
// refusals often carry a context such as "写入失败" and no code. Only the text form joins
// the three, so a caller can still tell a VERSION_CONFLICT behind a context by its code.
struct Fault {
  std::string code;
  std::string message;
  std::string context = {};

  bool operator==(const Fault&) const = default;
};

template <class T>
using Result = std::expected<T, Fault>;

Fault new_fault(std::string_view code, std::string_view message);
// A fault with no code: its text is `message` alone.
Fault text_fault(std::string_view message);
// A fault with no code: its text is "{context}: {message}".
Fault context_fault(std::string_view context, std::string_view message);
// `cause` seen from the operation `context`: its text gains "{context}: " in front.
Fault in_context(std::string_view context, Fault cause);

// The one text form, as the page, logs and the console read it: "{context}: {code}:
// {message}", where an empty context or code is left out with its ": ". An agent-core
// fault reads "CODE: message".
std::string fault_to_string(const Fault& fault);

// Splits a text form back at its first ": "; none when the text holds no ": ".
std::optional<Fault> fault_from_string(std::string_view text);

// {"code": ..., "message": ...} in that order.
OrderedJson fault_to_json(const Fault& fault);

// Reads an object with string members "code" and "message" (others ignored), or an
// array of exactly two strings. None for anything else.
std::optional<Fault> fault_from_json(const Json& value);

// IO_ERROR carrying the system's text for an errno value: "No such file or directory (os error 2)".
Fault io_fault(int errno_code);
Fault io_fault(const sys::OsError& error);
// For std::filesystem failures: the code's system text, never filesystem_error::what(),
// whose wording (and embedded paths) differ between library versions.
Fault io_fault(const std::error_code& error);
// IO_ERROR with the I/O layer's own text, e.g. "failed to write whole buffer".
Fault io_fault_text(std::string_view text);

// std::unexpected shorthand for returning a fault from a Result<T> function.
inline std::unexpected<Fault> fail(std::string_view code, std::string_view message) {
  return std::unexpected(new_fault(code, message));
}
// The same for faults with no code, as text_fault, context_fault and in_context make them.
inline std::unexpected<Fault> refuse(std::string_view message) { return std::unexpected(text_fault(message)); }
inline std::unexpected<Fault> refuse(std::string_view context, std::string_view message) {
  return std::unexpected(context_fault(context, message));
}
inline std::unexpected<Fault> refuse(std::string_view context, Fault cause) {
  return std::unexpected(in_context(context, std::move(cause)));
}

}  // namespace qvl::core
