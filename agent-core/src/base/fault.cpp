/*
 * Builds Fault values and turns them into the text form and the JSON form and back. Only
 * fault_to_string includes the context, so fault_to_json and the two parsers carry code and
 * message alone.
 */
#include "base/fault.h"

namespace qvl::core {

Fault new_fault(std::string_view code, std::string_view message) {
  return Fault{std::string(code), std::string(message)};
}

Fault text_fault(std::string_view message) { return Fault{"", std::string(message)}; }

Fault context_fault(std::string_view context, std::string_view message) {
  return Fault{"", std::string(message), std::string(context)};
}

Fault in_context(std::string_view context, Fault cause) {
  // Contexts nest outermost first: in_context("a", a fault with context "b") gives context "a: b".
  cause.context = cause.context.empty() ? std::string(context) : std::string(context) + ": " + cause.context;
  return cause;
}

std::string fault_to_string(const Fault& fault) {
  std::string text;
  if (!fault.context.empty()) text += fault.context + ": ";
  if (!fault.code.empty()) text += fault.code + ": ";
  return text + fault.message;
}

std::optional<Fault> fault_from_string(std::string_view text) {
  // The first ": " decides: "ctx: CODE: msg" comes back with code "ctx" and message "CODE: msg",
  // so a context is read back as the code.
  auto at = text.find(": ");
  if (at == std::string_view::npos) return std::nullopt;
  return new_fault(text.substr(0, at), text.substr(at + 2));
}

OrderedJson fault_to_json(const Fault& fault) {
  OrderedJson out = OrderedJson::object();
  out["code"] = fault.code;
  out["message"] = fault.message;
  return out;
}

std::optional<Fault> fault_from_json(const Json& value) {
  if (value.is_object()) {
    auto code = value.find("code");
    auto message = value.find("message");
    if (code == value.end() || message == value.end() || !code->is_string() ||
        !message->is_string()) {
      return std::nullopt;
    }
    return new_fault(code->get_ref<const std::string&>(), message->get_ref<const std::string&>());
  }
  if (value.is_array() && value.size() == 2 && value[0].is_string() && value[1].is_string()) {
    return new_fault(value[0].get_ref<const std::string&>(), value[1].get_ref<const std::string&>());
  }
  return std::nullopt;
}

Fault io_fault(int errno_code) { return new_fault(kIoError, sys::os_error_text(errno_code)); }

Fault io_fault(const sys::OsError& error) { return new_fault(kIoError, sys::describe(error)); }

Fault io_fault(const std::error_code& error) {
  // Values of the system and generic categories go through the errno overload and get the same
  // os_error_text; other categories keep their own message().
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return io_fault(error.value());
  }
  return new_fault(kIoError, error.message());
}

Fault io_fault_text(std::string_view text) { return new_fault(kIoError, text); }

}  // namespace qvl::core
