/*
 * Tests read_record_fields, which reads a record given as an object by member names or as an array
 * in field order. It hands each value to its field's reader. A RecordForm sets the record's name,
 * the accepted array lengths, whether arrays are allowed, a context path that prefixes messages,
 * and whether missing fields are reported before or after wrong values.
 */
#include "base/record_fields.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "base/json_reader.h"

namespace qvl::core {
namespace {

// A small record: a required name, an optional count and an optional flag.
struct Sample {
  std::string name;
  std::optional<int> count;
  bool flag = false;
};

// Builds a field reader's refusal in the same "`path`: invalid type: X, expected Y" shape that the
// record reader uses; where is the field's path, prefixed by any context.
std::optional<std::string> wrong(const Json& found, std::string_view expected, const std::string& where) {
  return "`" + where + "`: invalid type: " + json_type_name(found) + ", expected " + std::string(expected);
}

// The boolean marks a field as required: name and flag must appear, while count may be absent and
// then stays nullopt. Each reader writes into out by reference, so out must outlive the returned
// array.
std::array<RecordField, 3> sample_fields(Sample& out) {
  return {{
      {"name", true,
       [&out](const Json& v, const std::string& where) -> std::optional<std::string> {
         if (!v.is_string()) return wrong(v, "a string", where);
         out.name = v.get<std::string>();
         return std::nullopt;
       }},
      {"count", false,
       [&out](const Json& v, const std::string& where) -> std::optional<std::string> {
         if (!v.is_number_integer()) return wrong(v, "an integer", where);
         out.count = v.get<int>();
         return std::nullopt;
       }},
      {"flag", true,
       [&out](const Json& v, const std::string& where) -> std::optional<std::string> {
         if (!v.is_boolean()) return wrong(v, "a boolean", where);
         out.flag = v.get<bool>();
         return std::nullopt;
       }},
  }};
}

struct Read {
  std::optional<std::string> refused;
  Sample sample;
};

// If the text is not JSON, the test is marked failed and the result holds no refusal and a default
// Sample.
Read read_sample(std::string_view text, const RecordForm& form) {
  Read read;
  auto value = read_json(text);
  EXPECT_TRUE(value) << text;
  if (!value) return read;
  auto fields = sample_fields(read.sample);
  read.refused = read_record_fields(*value, form, fields);
  return read;
}

TEST(RecordFields, ReadsTheObjectByNamesAndTheArrayInFieldOrder) {
  const RecordForm form{.name = "Sample", .min_length = 2, .max_length = 3};
  struct Case {
    std::string_view text;
    std::string name;
    std::optional<int> count;
    bool flag;
  };
  // Arrays of two or three elements are accepted; unknown object members are ignored, and member
  // order does not matter.
  for (const auto& c : {
           Case{R"({"name":"a","count":2,"flag":true})", "a", 2, true},
           Case{R"({"flag":true,"name":"b"})", "b", std::nullopt, true},
           Case{R"({"name":"c","flag":false,"other":[1,2],"count":5})", "c", 5, false},
           Case{R"(["d",7,true])", "d", 7, true},
       }) {
    Read read = read_sample(c.text, form);
    ASSERT_FALSE(read.refused) << c.text << ": " << *read.refused;
    EXPECT_EQ(read.sample.name, c.name) << c.text;
    EXPECT_EQ(read.sample.count, c.count) << c.text;
    EXPECT_EQ(read.sample.flag, c.flag) << c.text;
  }
}

TEST(RecordFields, RefusesWithTheFirstFaultOfItsForm) {
  const RecordForm in_order{.name = "Sample", .min_length = 2, .max_length = 3};
  const RecordForm exact{.name = "Sample", .min_length = 3, .max_length = 3};
  RecordForm first = in_order;
  // kFirst reports any missing required field before reading values. kLast reads every present
  // value first and reports a missing field only if all values were valid. The default walks the
  // fields in order and stops at the first fault.
  first.missing = MissingFields::kFirst;
  RecordForm last = in_order;
  last.missing = MissingFields::kLast;
  RecordForm objects_only = in_order;
  objects_only.array = false;
  RecordForm nested = in_order;
  // With a context, record-level messages start with the quoted context, and field paths become
  // context.field, as in `items[1].flag`.
  nested.context = "items[1]";
  struct Case {
    const RecordForm& form;
    std::string_view text;
    std::string refused;
  };
  // A JSON null in an array slot goes to the reader as a value and is not taken as absent, while a
  // short array leaves its trailing fields absent.
  for (const auto& c : {
           Case{in_order, R"("text")", "invalid type: a string, expected struct Sample"},
           Case{in_order, "null", "invalid type: null, expected struct Sample"},
           Case{objects_only, R"(["a",1,true])", "invalid type: an array, expected struct Sample"},
           Case{in_order, R"(["a"])", "invalid length 1, expected struct Sample with 2 or 3 elements"},
           Case{in_order, R"(["a",1,true,4])", "invalid length 4, expected struct Sample with 2 or 3 elements"},
           Case{exact, R"(["a",1])", "invalid length 2, expected struct Sample with 3 elements"},
           // An array too short for a required field at its end leaves that field absent.
           Case{in_order, R"(["a",1])", "missing field `flag`"},
           Case{in_order, R"({"count":1})", "missing field `name`"},
           Case{in_order, R"({"name":1})", "`name`: invalid type: an integer, expected a string"},
           // In field order a missing field before a wrong value is the answer; reported
           // first it wins over any value; reported last every value is read before it.
           Case{in_order, R"({"count":"x"})", "missing field `name`"},
           Case{in_order, R"({"name":"a","count":"x"})", "`count`: invalid type: a string, expected an integer"},
           Case{first, R"({"name":5})", "missing field `flag`"},
           Case{last, R"({"count":"x"})", "`count`: invalid type: a string, expected an integer"},
           Case{last, R"({"count":1})", "missing field `name`"},
           Case{in_order, R"(["a",null,true])", "`count`: invalid type: null, expected an integer"},
           Case{nested, R"({"name":"a"})", "`items[1]`: missing field `flag`"},
           Case{nested, R"({"name":"a","flag":0})", "`items[1].flag`: invalid type: an integer, expected a boolean"},
           Case{nested, "7", "`items[1]`: invalid type: an integer, expected struct Sample"},
       }) {
    Read read = read_sample(c.text, c.form);
    ASSERT_TRUE(read.refused) << c.text;
    EXPECT_EQ(*read.refused, c.refused) << c.text;
  }
}

TEST(RecordFields, NamesTheAcceptedLengths) {
  struct Case {
    std::size_t min;
    std::size_t max;
    std::string lengths;
  };
  // record_length_text names one length when min equals max, uses "at most" when min is zero, "or"
  // for two adjacent lengths, and "to" for a wider range.
  for (const auto& c : {Case{4, 4, "4"}, Case{0, 3, "at most 3"}, Case{2, 3, "2 or 3"}, Case{2, 5, "2 to 5"}}) {
    RecordForm form{.name = "R", .min_length = c.min, .max_length = c.max};
    EXPECT_EQ(record_length_text(9, form), "invalid length 9, expected struct R with " + c.lengths + " elements");
  }
}

}  // namespace
}  // namespace qvl::core
