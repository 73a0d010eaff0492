/*
 * Tests read_record against two records, Part and Form, declared here. Their RecordLayout
 * specialisations list fields in order and give a RecordShape with a name and bounds on the
 * element count. read_text flattens a read Form into "title|note|count|on|parts", or returns the
 * error text, so each case compares a single string. The cases cover object and array input,
 * defaults, nesting and the exact wording of each refusal. A second test checks how the length
 * bounds are phrased.
 */
#include "commands/record_reader.h"

#include <gtest/gtest.h>

namespace qvl::app {
namespace {

struct Part {
  std::string name;
  std::string kind;
};

struct Form {
  std::string title;
  std::optional<std::string> note;
  // When "count" is absent the default 7 shows through, as in the case `{"title": "t", "other": 1,
  // "note": null}` giving "t|-|7|off|".
  std::uint32_t count = 7;
  bool on = false;
  std::vector<Part> parts;
};

}  // namespace

template <>
struct RecordLayout<Part> {
  // Array form needs exactly 2 elements. The trailing `true` is the flag the later case relies on:
  // a missing "kind" is reported even though "name" holds a number.
  static constexpr RecordShape kShape{"Part", 2, 2, true};
  static constexpr auto kFields = std::tuple{required_field("name", &Part::name), required_field("kind", &Part::kind)};
};

template <>
struct RecordLayout<Form> {
  // "title" is the only required field, so arrays of 1 to 5 elements are accepted and `["t"]`
  // alone is enough.
  static constexpr RecordShape kShape{"Form", 1, 5};
  static constexpr auto kFields = std::tuple{required_field("title", &Form::title), field("note", &Form::note),
                                             field("count", &Form::count), field("on", &Form::on),
                                             field("parts", &Form::parts)};
};

namespace {

// When `allow_array` is false, array input is refused, as the last check in the first test shows.
std::string read_text(std::string_view json, bool allow_array = true) {
  auto form = read_record<Form>(core::Json::parse(json), allow_array);
  if (!form) return form.error();
  std::string parts;
  for (const Part& part : form->parts) parts += part.name + "=" + part.kind + ";";
  // An absent note prints "-", and each part adds "name=kind;".
  return form->title + "|" + form->note.value_or("-") + "|" + std::to_string(form->count) + "|" +
         (form->on ? "on" : "off") + "|" + parts;
}

TEST(ReadRecord, ReadsObjectsByNameAndArraysInFieldOrder) {
  for (auto [json, read] : std::vector<std::pair<std::string, std::string>>{
           // Other keys are ignored; absent fields keep their defaults; a null optional is none.
           {R"({"title": "t", "other": 1, "note": null})", "t|-|7|off|"},
           {R"({"parts": [{"kind": "k", "name": "n"}, ["m", "j"]], "title": "t", "on": true})", "t|-|7|on|n=k;m=j;"},
           {R"(["t", "n", 3])", "t|n|3|off|"},
           {R"(["t"])", "t|-|7|off|"},
           // The first refusal in field order answers.
           {R"({"note": 1})", "missing field `title`"},
           {R"({"title": 1, "count": -1})", "invalid type: integer `1`, expected a string"},
           {R"({"title": "t", "count": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
           {R"({"title": "t", "on": null})", "invalid type: null, expected a boolean"},
           {R"({"title": "t", "parts": {}})", "invalid type: map, expected a sequence"},
           {R"({"title": "t", "parts": ["p"]})", "invalid type: string \"p\", expected struct Part"},
           {R"({"title": "t", "parts": [["p"]]})", "invalid length 1, expected struct Part with 2 elements"},
           // A record that looks for its required fields first reports a missing one ahead of
           // a wrong value before it.
           {R"({"title": "t", "parts": [{"name": 5}]})", "missing field `kind`"},
           {R"([])", "invalid length 0, expected struct Form with 1 to 5 elements"},
           {R"("t")", "invalid type: string \"t\", expected struct Form"},
       }) {
    EXPECT_EQ(read_text(json), read) << json;
  }
  // The same `["t"]` that reads fine above is refused as a sequence once arrays are disallowed.
  EXPECT_EQ(read_text(R"(["t"])", false), "invalid type: sequence, expected struct Form");
}

TEST(ReadRecord, NamesTheArrayLengthsItTakes) {
  for (auto [min, max, phrase] : std::vector<std::tuple<std::size_t, std::size_t, std::string>>{
           {3, 3, "with 3 elements"}, {0, 7, "with at most 7 elements"}, {2, 3, "with 2 or 3 elements"},
           {1, 4, "with 1 to 4 elements"}}) {
    // Phrasing depends on the bounds. Equal bounds give "with N". A minimum of 0 gives "at most
    // max". Adjacent bounds give "min or max". Any other pair gives "min to max".
    EXPECT_EQ(invalid_record_length(9, RecordShape{"R", min, max}), "invalid length 9, expected struct R " + phrase);
  }
}

}  // namespace
}  // namespace qvl::app
