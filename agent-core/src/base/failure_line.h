#pragma once

// The last words of a program that ends with status 1, as the launcher and the tool server
// write them to standard error.

#include <string>
#include <string_view>

namespace qvl::core {

// "Error: ", `form` (the failure's debug form: a quoted_text, an os_error_form, ...), "\n".
std::string failure_line(std::string_view form);

// The debug form of errno `code`: Os { code: 2, message: "No such file or directory" },
// with ", kind: <kind>" after the code when `kind` is given. The message is the system's
// in the C locale, without the " (os error N)" that os_error_text adds.
std::string os_error_form(int code, std::string_view kind = {});

}  // namespace qvl::core
