/*
 * Checks the three fingerprint functions against fixed SHA-256 digests of hand-written canonical
 * JSON. The plan builder hashes one effect object whose keys are sorted at every level, the
 * inverse hashes a change list whose objects keep path, before, after order, and a tool request
 * hashes its name beside args sorted at every depth. Each test also pins the empty input, so the
 * exact text of empty arrays and objects is fixed as well.
 */
#include "plans/plan_fingerprint.h"

#include <gtest/gtest.h>

#include "base/json_reader.h"

namespace qvl::core {
namespace {

// The expected digests are sha256sum of the canonical texts written out by hand
// (shown beside each), so a change in key order, escaping or number form shows here.

TEST(PlanFingerprint, BuilderHashesTheSortedEffectObject) {
  // The first change has no before text (null) and the second has an empty one (""), so the digest
  // tells an absent file from an empty one. Both texts appear encoded in the canonical comment,
  // not raw.
  std::vector<Change> changes{make_change("a.md", std::nullopt, "x"),
                              make_change("b/c.md", "", "é\n")};
  // Moves and observed are both given out of order ("z.md" first, "b/c.md" before "a.md"); the
  // canonical text lists them sorted, so insertion order must not reach the digest.
  PathMap moves;
  moves["z.md"] = "a.md";
  moves["b.md"] = "c.md";
  // {"changes":[{"after":"eA==","before":null,"path":"a.md"},{"after":"w6kK","before":"",
  // "path":"b/c.md"}],"directories":["b"],"moves":{"b.md":"c.md","z.md":"a.md"},
  // "observed":{"a.md":"h1","b/c.md":"h2"}}
  EXPECT_EQ(plan_builder_fingerprint(changes, {"b"}, moves, {{"b/c.md", "h2"}, {"a.md", "h1"}}),
            "3d952d6a90eb37ad1fd3afa4407fde4e9898335492650cdf4b952d53fdabc3f1");
  // {"changes":[],"directories":[],"moves":{},"observed":{}}
  EXPECT_EQ(plan_builder_fingerprint({}, {}, {}, {}),
            "1b99996a59fc198ccd08e0bb978bfa1ed0ffb509991e85ad2cc1066e829b0897");
}

// Unlike the builder's object, each change here keeps the path, before, after field order instead
// of sorted keys, and an empty list hashes as "[]".
TEST(PlanFingerprint, InverseHashesTheChangeListInFieldOrder) {
  // [{"path":"a.md","before":"eA==","after":null},{"path":"b/c.md","before":"w6kK","after":""}]
  EXPECT_EQ(inverse_plan_fingerprint({make_change("a.md", "x", std::nullopt),
                                      make_change("b/c.md", "é\n", "")}),
            "c423aa63f5ac31e5e7d14e6742892bd493ed175cdd6a96b321ce73fc10523bcd");
  // []
  EXPECT_EQ(inverse_plan_fingerprint({}),
            "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945");
}

TEST(PlanFingerprint, RequestHashesArgsAndNameSortedAtEveryLevel) {
  auto args = read_json(R"({"path": "日记/a.md", "operationId": "op-1",
      "nested": {"z": 1, "a": [true, null]}, "n": 1.5, "content": "line\n\t\"q\"/\u0001"})");
  ASSERT_TRUE(args) << args.error();
  // {"args":{"content":"line\n\t\"q\"/\u0001","n":1.5,"nested":{"a":[true,null],"z":1},
  // "operationId":"op-1","path":"日记/a.md"},"name":"append_note"}
  EXPECT_EQ(tool_request_fingerprint("append_note", *args),
            "d49af09d243e2c1ef52b7ad9c527b2c87de2bd9ea6726cf5189e9036c7fc4ec5");
  // {"args":{},"name":"create_folder"}
  EXPECT_EQ(tool_request_fingerprint("create_folder", Json::object()),
            "3330d5f45943a440a7f572ea1e09d0e0e7c34a6a98e0f09997f1174bb3ae23a1");
}

}  // namespace
}  // namespace qvl::core
