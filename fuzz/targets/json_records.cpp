// The strict JSON reader and every record reader built on it: plans and changes, the
// access grant (also as the file load_access reads), the install records, the order file
// and the metadata rename. The same bytes go to all of them, so a seed of one record
// teaches the fuzzer the others' shapes too.

#include <cstddef>
#include <cstdint>
#include <string>

#include "vault/access.h"
#include "fuzz_support.h"
#include "install/install_records.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "vault/order_file.h"
#include "plans/plan.h"
#include "plans/rename_paths_in_json.h"

namespace {

using namespace qvl::core;

// The reader's own promises about a text it accepted, and the record readers on its value.
void check_value(const Json& value, std::string_view text) {
  // The canonical writers never throw, and what they write reads back as the same value.
  std::string compact = compact_json(value);
  auto again = read_json(compact);
  QVL_FUZZ_CHECK(again.has_value());
  QVL_FUZZ_CHECK(*again == value);
  (void)pretty_json(value);

  auto ordered = read_ordered_json(text);
  QVL_FUZZ_CHECK(ordered.has_value());
  QVL_FUZZ_CHECK(sorted_json(*ordered) == value);

  if (auto plan = plan_from_json(value)) {
    // A record written from a plan reads back as that plan.
    auto back = parse_plan(plan_record_text(*plan));
    QVL_FUZZ_CHECK(back.has_value());
    QVL_FUZZ_CHECK(*back == *plan);
    (void)compact_change_list(plan->changes);
  }
  if (auto change = change_from_json(value)) {
    auto back = change_from_json(change_value(*change));
    QVL_FUZZ_CHECK(back.has_value());
    QVL_FUZZ_CHECK(*back == *change);
    (void)compact_json(change_record_json(*change));
  }
  if (auto access = access_from_value(value)) {
    QVL_FUZZ_CHECK(!access->generation.empty() && !access->token.empty());
    auto back = access_from_value(sorted_json(access_to_value(*access)));
    QVL_FUZZ_CHECK(back.has_value());
    QVL_FUZZ_CHECK(*back == *access);
  }
  if (auto bundle = bundle_from_json(value)) {
    Json array = Json::array({bundle->version, bundle->serverSha256, bundle->appSha256, bundle->launcherSha256});
    auto back = bundle_from_json(array);
    QVL_FUZZ_CHECK(back.has_value());
    QVL_FUZZ_CHECK(*back == *bundle);
  }

  // The metadata files: the order file and the rename of moved paths inside any value.
  // The moves name the strings most likely to occur, so that both do real work.
  PathMap moves{{"a.md", "b/a.md"}, {"b.md", "a.md"}, {"x/y.md", "y.md"}, {"", "z.md"}};
  if (value.is_object() && value.contains("order") && value["order"].is_object()) {
    for (const auto& [category, entries] : value["order"].items()) {
      if (!entries.is_array()) continue;
      for (const auto& entry : entries) {
        if (!entry.is_string()) continue;
        std::string old_path = category.empty() ? entry.get<std::string>() : category + "/" + entry.get<std::string>();
        moves.emplace(old_path, "moved/" + old_path);
        if (moves.size() > 16) break;
      }
    }
  }
  Json order = value;
  update_order_file(order, moves);
  (void)compact_json(order);
  Json renamed = value;
  rename_paths_in_json(renamed, moves);
  (void)compact_json(renamed);
}

qvl::fuzz::FixtureFolder& config_folder() {
  static qvl::fuzz::FixtureFolder folder;
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = qvl::fuzz::as_text(data, size);

  auto value = read_json(text);
  if (value) {
    check_value(*value, text);
  } else {
    QVL_FUZZ_CHECK(value.error().find(" at line ") != std::string::npos);
    QVL_FUZZ_CHECK(!read_ordered_json(text).has_value());
  }
  // The readers that take the text themselves must agree with the value readers.
  auto plan = parse_plan(text);
  QVL_FUZZ_CHECK(plan.has_value() == (value && plan_from_json(*value).has_value()));
  auto change = parse_change(text);
  QVL_FUZZ_CHECK(change.has_value() == (value && change_from_json(*value).has_value()));
  auto bundle = parse_bundle(text);
  QVL_FUZZ_CHECK(bundle.has_value() == (value && bundle_from_json(*value).has_value()));
  (void)parse_pair(text);
  (void)parse_lease(text);

  // The grant as its file: the same verdict as the value reader, with the fault codes
  // the header names.
  config_folder().write(std::string(kAccessFileName), text);
  auto loaded = load_access(config_folder().path());
  if (loaded) {
    QVL_FUZZ_CHECK(value && access_from_value(*value).has_value());
  } else {
    QVL_FUZZ_CHECK(loaded.error().code == "CONFIG_ERROR");
  }
  return 0;
}
