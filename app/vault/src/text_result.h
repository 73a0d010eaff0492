#pragma once

#include <expected>
#include <string>

namespace qvl::app {

// What a page command answers: a value, or the one text the page shows as the error
// (a Chinese context text with the cause behind ": ", or a fault written "CODE: message").
template <class T>
using TextResult = std::expected<T, std::string>;

inline std::unexpected<std::string> refuse(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace qvl::app
