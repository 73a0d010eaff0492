#include "base/json_writer.h"

#include <array>
#include <charconv>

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
// read_note answer of a few MiB cost far more than its bytes; here every string is
// checked once with the fast UTF-8 scan, the whole text is measured first, and the escapes
// go into one buffer of exactly that size.
template <class BasicJson>
class CompactWriter {
 public:
  static std::string write(const BasicJson& value) {
    CompactWriter writer;
    writer.out_.reserve(measure(value));
    writer.put(value);
    return std::move(writer.out_);
  }

 private:
  static bool is_plain_utf8(const std::string& text) { return is_valid_utf8_fast(text); }

  static std::size_t string_size(const std::string& text) {
    // Text that is not UTF-8 goes through the library, which writes U+FFFD for each bad
    // byte; it is measured the same way.
    if (!is_plain_utf8(text)) return dump(BasicJson(text), -1).size();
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
      case nlohmann::json::value_t::number_unsigned: return 20;  // a room estimate, not exact
      default: return dump(value, -1).size();
    }
  }

  void put_string(const std::string& text) {
    if (!is_plain_utf8(text)) {
      out_ += dump(BasicJson(text), -1);
      return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out_.push_back('"');
    const char* run = text.data();
    const char* end = text.data() + text.size();
    for (const char* at = run; at != end; ++at) {
      auto c = static_cast<unsigned char>(*at);
      if (kEscapedWidth[c] == 1) continue;
      out_.append(run, static_cast<std::size_t>(at - run));
      run = at + 1;
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default: {
          char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          out_.append(escape, sizeof escape);
        }
      }
    }
    out_.append(run, static_cast<std::size_t>(end - run));
    out_.push_back('"');
  }

  template <class Number>
  void put_integer(Number number) {
    char digits[24];
    auto [last, error] = std::to_chars(digits, digits + sizeof digits, number);
    out_.append(digits, static_cast<std::size_t>(last - digits));
  }

  void put(const BasicJson& value) {
    switch (value.type()) {
      case nlohmann::json::value_t::string: put_string(value.template get_ref<const std::string&>()); return;
      case nlohmann::json::value_t::array: {
        out_.push_back('[');
        bool first = true;
        for (const auto& item : value) {
          if (!first) out_.push_back(',');
          first = false;
          put(item);
        }
        out_.push_back(']');
        return;
      }
      case nlohmann::json::value_t::object: {
        out_.push_back('{');
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
          if (!first) out_.push_back(',');
          first = false;
          put_string(it.key());
          out_.push_back(':');
          put(it.value());
        }
        out_.push_back('}');
        return;
      }
      case nlohmann::json::value_t::null: out_ += "null"; return;
      case nlohmann::json::value_t::boolean: out_ += value.template get<bool>() ? "true" : "false"; return;
      case nlohmann::json::value_t::number_integer: put_integer(value.template get<std::int64_t>()); return;
      case nlohmann::json::value_t::number_unsigned: put_integer(value.template get<std::uint64_t>()); return;
      default: out_ += dump(value, -1); return;  // floats, binary, discarded: the library's form
    }
  }

  std::string out_;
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
