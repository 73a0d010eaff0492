#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json.h"

namespace qvl::app {

// Category key to its entry names in order.
using OrderMap = std::map<std::string, std::vector<std::string>>;

// How one argument is read out of the page's JSON object; follows from the type of the
// member it lands in (see argument_kind).
enum class ArgumentKind {
  kText,            // std::string: a JSON string, taken as is
  kOptionalText,    // std::optional<std::string>: a JSON string; absent or null gives none
  kOptionalU64,     // std::optional<std::uint64_t>: a non-negative JSON integer; absent or null gives none
  kByteList,        // std::vector<std::uint8_t>: an array of integers 0 to 255, or bytes sent beside the JSON
  kOrderMap,        // OrderMap: an object whose values are arrays of strings
  kAnyJson,         // core::Json: any value, null included; only a missing key fails
  kRecord,          // a record (ArgumentRecord): an object by field names or an array in field order
  kOptionalRecord,  // std::optional of a record; absent or null gives none
  kRecordList,      // std::vector of a record: an array of records
};

// Whether an absent (or null) key leaves the argument empty instead of failing.
constexpr bool is_optional_argument(ArgumentKind kind) {
  return kind == ArgumentKind::kOptionalText || kind == ArgumentKind::kOptionalU64 ||
         kind == ArgumentKind::kOptionalRecord;
}

// One argument as the page sends it: what a command's row says about it.
struct ArgumentSpec {
  std::string_view key;
  ArgumentKind kind;
  // For the record kinds: the record's name ("AppConfig", "ZipArchiveEntry").
  std::string_view record = {};

  constexpr bool optional() const { return is_optional_argument(kind); }
  bool operator==(const ArgumentSpec&) const = default;
};

// A record a command reads, such as a settings form. Its library specializes this next
// to the type:
//   template <> struct ArgumentRecord<AppConfig> {
//     static constexpr std::string_view kName = "AppConfig";
//     static std::expected<AppConfig, std::string> read(const core::Json& value);
//   };
// `read` is given a JSON object or array only (every other type is refused before it);
// its error is the reason the page sees, such as "missing field `url`".
template <class T>
struct ArgumentRecord;

template <class T>
concept Record = requires(const core::Json& value) {
  { ArgumentRecord<T>::kName } -> std::convertible_to<std::string_view>;
  { ArgumentRecord<T>::read(value) } -> std::same_as<std::expected<T, std::string>>;
};

namespace argument_detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
  using Value = T;
};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
  using Value = T;
};
}  // namespace argument_detail

template <class T>
concept OptionalRecord = argument_detail::IsOptional<T>::value && Record<typename argument_detail::IsOptional<T>::Value>;
template <class T>
concept RecordList = argument_detail::IsVector<T>::value && Record<typename argument_detail::IsVector<T>::Value>;

// The member types an argument can land in (see ArgumentKind). Any other type is refused
// where the field table is written.
template <class T>
concept ArgumentValue = std::same_as<T, std::string> || std::same_as<T, std::optional<std::string>> ||
                        std::same_as<T, std::optional<std::uint64_t>> || std::same_as<T, std::vector<std::uint8_t>> ||
                        std::same_as<T, OrderMap> || std::same_as<T, core::Json> || Record<T> || OptionalRecord<T> ||
                        RecordList<T>;

template <ArgumentValue T>
constexpr ArgumentSpec argument_spec_of(std::string_view key) {
  using argument_detail::IsOptional;
  using argument_detail::IsVector;
  if constexpr (std::same_as<T, std::string>) {
    return {key, ArgumentKind::kText};
  } else if constexpr (std::same_as<T, std::optional<std::string>>) {
    return {key, ArgumentKind::kOptionalText};
  } else if constexpr (std::same_as<T, std::optional<std::uint64_t>>) {
    return {key, ArgumentKind::kOptionalU64};
  } else if constexpr (std::same_as<T, std::vector<std::uint8_t>>) {
    return {key, ArgumentKind::kByteList};
  } else if constexpr (std::same_as<T, OrderMap>) {
    return {key, ArgumentKind::kOrderMap};
  } else if constexpr (std::same_as<T, core::Json>) {
    return {key, ArgumentKind::kAnyJson};
  } else if constexpr (Record<T>) {
    return {key, ArgumentKind::kRecord, ArgumentRecord<T>::kName};
  } else if constexpr (IsOptional<T>::value) {
    return {key, ArgumentKind::kOptionalRecord, ArgumentRecord<typename IsOptional<T>::Value>::kName};
  } else {
    return {key, ArgumentKind::kRecordList, ArgumentRecord<typename IsVector<T>::Value>::kName};
  }
}

// One row of an argument struct's field table: the page's key and the member it fills.
template <class Args, ArgumentValue T>
struct ArgumentField {
  std::string_view key;
  T Args::*member;
};

template <class Args, ArgumentValue T>
constexpr ArgumentField<Args, T> argument(std::string_view key, T Args::*member) {
  return {key, member};
}

// A command's arguments: a struct with one member per page-sent argument and the static
// field table `kArguments`, a tuple of `argument(key, &Struct::member)` in reading order.
// The application handle and the managed state are never read from the payload.
//   struct MoveNoteArgs {
//     std::string vault_path;
//     std::string file_path;
//     static constexpr auto kArguments = std::tuple{argument("vaultPath", &MoveNoteArgs::vault_path),
//                                                   argument("filePath", &MoveNoteArgs::file_path)};
//   };
template <class Args>
concept CommandArguments = std::default_initializable<Args> && requires {
  std::tuple_size<decltype(Args::kArguments)>::value;
};

// The row's arguments, as the struct's field table gives them.
template <CommandArguments Args>
std::vector<ArgumentSpec> argument_specs() {
  return std::apply(
      [](const auto&... field) {
        return std::vector<ArgumentSpec>{
            argument_spec_of<std::remove_cvref_t<decltype(std::declval<Args&>().*field.member)>>(field.key)...};
      },
      Args::kArguments);
}

// The arguments of a command that reads nothing from the page.
struct NoArguments {
  static constexpr std::tuple<> kArguments{};
};

// The arguments of a command that names a vault and nothing else.
struct VaultPathArgs {
  std::string vault_path;
  static constexpr auto kArguments = std::tuple{argument("vaultPath", &VaultPathArgs::vault_path)};
};

}  // namespace qvl::app
