#include "base/json_writer.h"

#include <array>
#include <charconv>
#include <cstring>

#include "base/fast_utf8_check.h"

namespace qvl::core {
namespace {

template <class BasicJson>
std::string dump(const BasicJson& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

// How many bytes each byte takes inside a JSON string: 1 as it is, 2 for the short
// escapes, 6 for \u00xx.
constexpr std::array<unsigned char, 256> kEscapedWidth = [] {
  std::array<unsigned char, 256> width{};
  for (int c = 0; c < 256; ++c) width[c] = c < 0x20 ? 6 : 1;
  for (unsigned char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) width[c] = 2;
  return width;
}();

// The compact writer for big values. nlohmann's serializer decodes every byte of a string
// and appends through a small buffer to a string that grows as it goes, which made a
// read_note answer of a few MiB cost far more than its bytes. Here the whole text is
// measured first (each string checked once with the fast UTF-8 scan), one buffer of that
// size is made, and every byte is put in place through a cursor: no append, no regrowth.
template <class BasicJson>
class CompactWriter {
 public:
  static std::string write(const BasicJson& value) {
    std::string out;
    // `measure` is exact for everything but integers, for which it leaves room enough.
    out.resize_and_overwrite(measure(value), [&](char* data, std::size_t) {
      CompactWriter writer{data};
      writer.put(value);
      return static_cast<std::size_t>(writer.at_ - data);
    });
    return out;
  }

 private:
  explicit CompactWriter(char* at) : at_(at) {}

  static std::size_t string_size(const std::string& text) {
    // Text that is not UTF-8 goes through the library, which writes U+FFFD for each bad
    // byte; it is measured the same way.
    if (!is_valid_utf8_fast(text)) return dump(BasicJson(text), -1).size();
    std::size_t size = 2;
    for (unsigned char c : text) size += kEscapedWidth[c];
    return size;
  }

  static std::size_t measure(const BasicJson& value) {
    switch (value.type()) {
      case nlohmann::json::value_t::string: return string_size(value.template get_ref<const std::string&>());
      case nlohmann::json::value_t::array: {
        std::size_t size = 2 + (value.empty() ? 0 : value.size() - 1);
        for (const auto& item : value) size += measure(item);
        return size;
      }
      case nlohmann::json::value_t::object: {
        std::size_t size = 2 + (value.empty() ? 0 : value.size() - 1);
        for (auto it = value.begin(); it != value.end(); ++it) size += string_size(it.key()) + 1 + measure(it.value());
        return size;
      }
      case nlohmann::json::value_t::null: return 4;
      case nlohmann::json::value_t::boolean: return value.template get<bool>() ? 4 : 5;
      case nlohmann::json::value_t::number_integer:
      case nlohmann::json::value_t::number_unsigned: return 20;  // the longest 64-bit integer
      default: return dump(value, -1).size();
    }
  }

  void put_raw(std::string_view bytes) {
    std::memcpy(at_, bytes.data(), bytes.size());
    at_ += bytes.size();
  }

  void put_string(const std::string& text) {
    if (!is_valid_utf8_fast(text)) {
      put_raw(dump(BasicJson(text), -1));
      return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    char* at = at_;
    *at++ = '"';
    for (char byte : text) {
      auto c = static_cast<unsigned char>(byte);
      if (kEscapedWidth[c] == 1) {
        *at++ = byte;
        continue;
      }
      *at++ = '\\';
      switch (c) {
        case '"': *at++ = '"'; break;
        case '\\': *at++ = '\\'; break;
        case '\b': *at++ = 'b'; break;
        case '\f': *at++ = 'f'; break;
        case '\n': *at++ = 'n'; break;
        case '\r': *at++ = 'r'; break;
        case '\t': *at++ = 't'; break;
        default:
          *at++ = 'u';
          *at++ = '0';
          *at++ = '0';
          *at++ = kHex[c >> 4];
          *at++ = kHex[c & 0xF];
      }
    }
    *at++ = '"';
    at_ = at;
  }

  template <class Number>
  void put_integer(Number number) {
    at_ = std::to_chars(at_, at_ + 20, number).ptr;
  }

  void put(const BasicJson& value) {
    switch (value.type()) {
      case nlohmann::json::value_t::string: put_string(value.template get_ref<const std::string&>()); return;
      case nlohmann::json::value_t::array: {
        *at_++ = '[';
        bool first = true;
        for (const auto& item : value) {
          if (!first) *at_++ = ',';
          first = false;
          put(item);
        }
        *at_++ = ']';
        return;
      }
      case nlohmann::json::value_t::object: {
        *at_++ = '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
          if (!first) *at_++ = ',';
          first = false;
          put_string(it.key());
          *at_++ = ':';
          put(it.value());
        }
        *at_++ = '}';
        return;
      }
      case nlohmann::json::value_t::null: put_raw("null"); return;
      case nlohmann::json::value_t::boolean: put_raw(value.template get<bool>() ? "true" : "false"); return;
      case nlohmann::json::value_t::number_integer: put_integer(value.template get<std::int64_t>()); return;
      case nlohmann::json::value_t::number_unsigned: put_integer(value.template get<std::uint64_t>()); return;
      default: put_raw(dump(value, -1)); return;  // floats, binary, discarded: the library's form
    }
  }

  char* at_;
};

}  // namespace

std::string compact_json(const Json& value) { return CompactWriter<Json>::write(value); }
std::string compact_json(const OrderedJson& value) { return CompactWriter<OrderedJson>::write(value); }
std::string pretty_json(const Json& value) { return dump(value, 2); }
std::string pretty_json(const OrderedJson& value) { return dump(value, 2); }

// nlohmann converts between its specialisations member by member; Json's object type is
// a byte-ordered map, so the conversion is the sort.
Json sorted_json(const OrderedJson& value) { return Json(value); }

}  // namespace qvl::core
