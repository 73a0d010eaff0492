/*
 * Parses JSON text into nlohmann values through a SAX handler that builds the tree itself, so it
 * can refuse duplicate keys, nesting past a limit and binary values; a leading UTF-8 byte-order
 * mark is refused before parsing starts. read_strict wires CountingIterator, StrictBuilder and
 * sax_parse in strict mode, so text after the value fails, and the public readers wrap it. Every
 * error message ends with a line and column taken from the furthest byte the lexer reached.
 */
#include "base/json_reader.h"

#include <cstddef>
#include <iterator>
#include <vector>

namespace qvl::core {
namespace {

// Lets the reader know how far nlohmann's lexer has consumed, so errors the SAX
// handler raises itself (duplicates, depth) can name a position too.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at = nullptr;
  // Points at one pointer shared by the first and last iterators and by every copy the lexer
  // makes, which keeps the furthest position any of them reached.
  const char** furthest = nullptr;

  reference operator*() const { return *at; }
  CountingIterator& operator++() {
    ++at;
    if (at > *furthest) *furthest = at;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  // Compares position only, so the lexer's end test against `last` works while `furthest` is
  // shared.
  bool operator==(const CountingIterator& other) const { return at == other.at; }
};

std::string position_text(std::string_view text, std::size_t consumed) {
  if (consumed > text.size()) consumed = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (text[i] == '\n' && i + 1 < consumed) {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = consumed - line_start;
  // Nothing consumed yet on a line reads as column 1.
  if (column == 0) column = 1;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

template <class BasicJson>
class StrictBuilder {
 public:
  using number_integer_t = typename BasicJson::number_integer_t;
  using number_unsigned_t = typename BasicJson::number_unsigned_t;
  using number_float_t = typename BasicJson::number_float_t;
  using string_t = typename BasicJson::string_t;
  using binary_t = typename BasicJson::binary_t;

  StrictBuilder(std::size_t max_depth, std::size_t text_size, RepeatedKeys repeated)
      : max_depth_(max_depth), text_size_(text_size), repeated_(repeated) {}

  bool null() { return put(BasicJson(nullptr)); }
  bool boolean(bool v) { return put(BasicJson(v)); }
  bool number_integer(number_integer_t v) { return put(BasicJson(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(BasicJson(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(BasicJson(v)); }
  bool string(string_t& v) { return put(BasicJson(std::move(v))); }
  bool binary(binary_t&) { return refuse("binary values are not JSON"); }

  // Counts open objects only, not arrays, so key() can tell an object that no other object
  // encloses: in [{"a":1,"a":2}] the count is 1.
  bool start_object(std::size_t) {
    ++objects_open_;
    return open(BasicJson::object());
  }
  bool start_array(std::size_t) { return open(BasicJson::array()); }
  bool end_object() {
    --objects_open_;
    return close();
  }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    BasicJson* object = stack_.back();
    const bool outermost = objects_open_ == 1;
    // With kRefused a duplicate fails anywhere. With any other RepeatedKeys value it fails only in
    // an object that no other object encloses, and deeper repeats overwrite the earlier member
    // through operator[].
    if (object->contains(k) && (repeated_ == RepeatedKeys::kRefused || outermost)) {
      return refuse("duplicate key `" + k + "`");
    }
    pending_key_ = std::move(k);
    return true;
  }

  // Only the first error counts: later calls leave error_ and ended_early_ as they were.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    // The lexer counts the end of input as one more character read: an error past the
    // last byte means the text stopped before its value did.
    if (error_.empty()) ended_early_ = position > text_size_;
    if (error_.empty()) {
      std::string what = e.what();
      // nlohmann writes "[json.exception.parse_error.101] parse error at line 1, column 2: reason"
      auto reason_at = what.find(": ", what.find(']'));
      // When no ": " follows the bracket, the whole what() text is kept.
      std::string reason = reason_at == std::string::npos ? what : what.substr(reason_at + 2);
      // "...; expected end of input" means a whole value was followed by more text
      // (not to be confused with "unexpected end of input", a truncated value).
      if (reason.ends_with("; expected end of input")) {
        // For the text "1 2" the lexer reports this, and the message becomes "trailing
        // characters".
        reason = "trailing characters";
      }
      error_ = reason;
    }
    // Returning false ends sax_parse, which then returns false to read_strict.
    return false;
  }

  bool refuse(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  const std::string& error() const { return error_; }
  bool ended_early() const { return ended_early_; }
  BasicJson take() { return std::move(root_); }

 private:
  bool put(BasicJson&& value) {
    if (stack_.empty()) {
      // A scalar with nothing open is the whole document.
      root_ = std::move(value);
      return true;
    }
    BasicJson* parent = stack_.back();
    if (parent->is_array()) {
      parent->push_back(std::move(value));
    } else {
      (*parent)[pending_key_] = std::move(value);
    }
    return true;
  }

  bool open(BasicJson&& empty) {
    // With max_depth 2, "[[]]" parses, and the third "[" of "[[[]]]" is refused.
    if (stack_.size() + 1 > max_depth_) {
      return refuse("nesting deeper than " + std::to_string(max_depth_) + " levels");
    }
    BasicJson* slot;
    if (stack_.empty()) {
      root_ = std::move(empty);
      slot = &root_;
    } else if (stack_.back()->is_array()) {
      stack_.back()->push_back(std::move(empty));
      // Pointers on stack_ stay valid: only the innermost container grows, and its earlier
      // children, which may move, have already been popped.
      slot = &stack_.back()->back();
    } else {
      // pending_key_ was set by key(); a permitted repeat replaces the old member here.
      slot = &(*stack_.back())[pending_key_];
      *slot = std::move(empty);
    }
    stack_.push_back(slot);
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  std::size_t max_depth_;
  std::size_t text_size_;
  RepeatedKeys repeated_;
  std::size_t objects_open_ = 0;
  bool ended_early_ = false;
  BasicJson root_;
  std::vector<BasicJson*> stack_;
  string_t pending_key_;
  std::string error_;
};

template <class BasicJson>
std::expected<BasicJson, std::string> read_strict(std::string_view text, std::size_t max_depth,
                                                 bool* ended_early = nullptr,
                                                 RepeatedKeys repeated = RepeatedKeys::kRefused) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    return std::unexpected("byte-order mark before the value" + position_text(text, 1));
  }
  const char* furthest = text.data();
  CountingIterator first{text.data(), &furthest};
  CountingIterator last{text.data() + text.size(), &furthest};
  StrictBuilder<BasicJson> builder(max_depth, text.size(), repeated);
  bool ok = false;
  try {
    // The fifth argument, strict, makes any text after the value an error.
    ok = BasicJson::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& e) {
    // Exceptions from the builder or the library become the message, unless a parse error was
    // already recorded.
    builder.refuse(e.what());
    ok = false;
  }
  if (!ok) {
    // ended_early is written only on failure, and only when the caller passed a place for it.
    if (ended_early) *ended_early = builder.ended_early();
    std::string message = builder.error().empty() ? "invalid JSON" : builder.error();
    return std::unexpected(message +
                           position_text(text, static_cast<std::size_t>(furthest - text.data())));
  }
  return builder.take();
}

}  // namespace

std::expected<Json, std::string> read_json(std::string_view text, std::size_t max_depth) {
  return read_strict<Json>(text, max_depth);
}

std::expected<Json, std::string> read_json(std::string_view text, RepeatedKeys repeated, std::size_t max_depth) {
  return read_strict<Json>(text, max_depth, nullptr, repeated);
}

std::expected<OrderedJson, std::string> read_ordered_json(std::string_view text,
                                                          std::size_t max_depth) {
  return read_strict<OrderedJson>(text, max_depth);
}

bool json_text_ends_early(std::string_view text) {
  bool ended_early = false;
  // True only for failures past the last byte: the text {"a": gives true, while {"a":} and any
  // valid text give false.
  return !read_strict<Json>(text, kJsonMaxDepth, &ended_early) && ended_early;
}

std::string json_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    // Signed and unsigned integers read alike; binary and discarded values fall to the default.
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a floating-point number";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "a value";
  }
}

}  // namespace qvl::core
