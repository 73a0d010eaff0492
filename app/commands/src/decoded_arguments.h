#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"

namespace qvl::app {

// Category key to its entry names in order.
using OrderMap = std::map<std::string, std::vector<std::string>>;

using ArgumentValue = std::variant<std::string,                 // text
                                   std::optional<std::string>,  // optional text
                                   std::optional<std::uint64_t>,
                                   std::vector<std::uint8_t>,   // byte list
                                   OrderMap,
                                   core::Json,                  // any JSON value
                                   std::any,                    // a record, as its reader made it
                                   std::vector<std::any>>;      // a list of records

// The page-sent arguments of one call, decoded in the order of the command's table row.
// Bodies take them by position; asking for the wrong kind is a programming error that
// throws std::bad_variant_access.
class DecodedArguments {
 public:
  void push(ArgumentValue value) { values_.push_back(std::move(value)); }
  std::size_t size() const { return values_.size(); }

  std::string& text(std::size_t i) { return std::get<std::string>(values_.at(i)); }
  std::optional<std::string>& optional_text(std::size_t i) {
    return std::get<std::optional<std::string>>(values_.at(i));
  }
  std::optional<std::uint64_t> optional_u64(std::size_t i) const {
    return std::get<std::optional<std::uint64_t>>(values_.at(i));
  }
  std::vector<std::uint8_t>& bytes(std::size_t i) { return std::get<std::vector<std::uint8_t>>(values_.at(i)); }
  OrderMap& order_map(std::size_t i) { return std::get<OrderMap>(values_.at(i)); }
  core::Json& json(std::size_t i) { return std::get<core::Json>(values_.at(i)); }
  template <class Record>
  Record& record(std::size_t i) {
    return std::any_cast<Record&>(std::get<std::any>(values_.at(i)));
  }
  // An optional record: none when the page left it out.
  template <class Record>
  std::optional<Record> optional_record(std::size_t i) {
    auto& value = std::get<std::any>(values_.at(i));
    if (!value.has_value()) return std::nullopt;
    return std::any_cast<Record&>(value);
  }
  template <class Record>
  std::vector<Record> records(std::size_t i) {
    std::vector<Record> out;
    for (auto& item : std::get<std::vector<std::any>>(values_.at(i))) out.push_back(std::any_cast<Record&>(item));
    return out;
  }

 private:
  std::vector<ArgumentValue> values_;
};

}  // namespace qvl::app
