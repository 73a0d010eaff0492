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

// The outcome of a failed agent-core operation: a code every program shares and a
// message for the user or the assistant.
struct Fault {
  std::string code;
  std::string message;

  bool operator==(const Fault&) const = default;
};

template <class T>
using Result = std::expected<T, Fault>;

Fault new_fault(std::string_view code, std::string_view message);

// "CODE: message".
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

}  // namespace qvl::core
