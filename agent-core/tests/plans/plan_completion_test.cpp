/*
 * Tests how a plan built from JSON actions on a `PlanVault` fixture is completed into its final
 * form. They check the per-path changes (`before`/`after`), the new folders, the moves, the
 * observed hashes, the warnings and the fingerprint. The `move` and `append` helpers read each
 * note's current revision when they are called, so they must follow any write to that note. Later
 * tests also pass a built plan to `commit_plan` and then commit `inverse_plan` of it, to check
 * that what the builder produces can be carried out and undone.
 */
#include "plans/plan_completion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/base64.h"
#include "plans/commit_plan.h"
#include "plans/inverse_plan.h"
#include "image_fixtures.h"
#include "base/json_writer.h"
#include "vault/order_file.h"
#include "plans/plan_builder.h"
#include "plans/plan_fingerprint.h"
#include "plan_vault_fixture.h"
#include "base/sha256.h"

namespace qvl::core {
namespace {

using testing::change_paths;
using testing::find_change;
using testing::PlanVault;
using testing::side_bytes;

// Builds a `move_note` action whose `expectedRevision` is the note's revision at call time;
// rebuilding after a rewrite needs a fresh call.
Json move(const PlanVault& v, std::string_view from, std::string_view to) {
  return Json{{"action", "move_note"}, {"path", from}, {"expectedRevision", v.revision(from)}, {"destination", to}};
}

// Builds an `append_note` action the same way; the tests below show appending "B" to "b\n" gives
// "b\n\nB\n\n".
Json append(const PlanVault& v, std::string_view path, std::string_view content) {
  return Json{{"action", "append_note"}, {"path", path}, {"expectedRevision", v.revision(path)}, {"content", content}};
}

// One move on a small vault, every pass visible: links in other notes and in the moved
// note, an ambiguous wiki link, the order file, the external-sync file and its copy,
// the folder, the observed hashes.
TEST(CompletePlan, GoldenMovePlan) {
  PlanVault v;
  const std::string png = testing::images::png(2, 2);
  // `[[guide]]` matches both `guide.md` and `team/guide.md`, so it stays and yields the warning
  // checked below. The relative link `guide.md` is rewritten to `arch/guide.md`.
  v.write("intro.md", "# Intro\n\nSee [[guide]], [[arch]] and [g](guide.md).\n");
  // The moved note goes one folder deeper, so its own relative links gain a `../` prefix, as
  // `moved_text` shows.
  v.write("guide.md", "# Guide\n\n![pic](assets/p.png)\n[back](intro.md)\n");
  v.write("team/guide.md", "team\n");
  // Has no links, yet its hash still lands in `observed` below, next to every other `.md` note the
  // plan read.
  v.write("other.md", "nothing to rewrite\n");
  v.write("assets/p.png", png);
  // After the move, `guide.md` leaves the root list and a new `arch` entry appears; the file comes
  // back with two-space indentation and sorted keys.
  v.write(".quorvel-order.json", R"({"order":{"":["intro.md","guide.md","other.md"],"team":["guide.md"]}})");
  const std::string outside = (v.root() / "outside" / "guide.md").string();
  v.write_outside("outside/guide.md", "as imported\n");
  // Maps the note to a file outside the vault. After the move the key becomes `arch/guide.md`, and
  // that outside file gets a change of its own.
  v.write(".quorvel-external-sync.json", R"({"links":{"guide.md":")" + outside + R"("}})");

  auto plan = v.build({move(v, "guide.md", "arch/guide.md")}, "golden", "move_note");
  ASSERT_TRUE(plan) << plan.error().code << ": " << plan.error().message;

  const std::string moved_text = "# Guide\n\n![pic](../assets/p.png)\n[back](../intro.md)\n";
  // Paths come back sorted byte-wise, so the dotted metadata files come first and the `@external:`
  // copy sorts before the plain note paths.
  EXPECT_EQ(change_paths(*plan),
            (std::vector<std::string>{".quorvel-external-sync.json", ".quorvel-order.json", "@external:" + outside,
                                      "arch/guide.md", "guide.md", "intro.md"}));
  EXPECT_EQ(side_bytes(find_change(*plan, "arch/guide.md")->after), moved_text);
  // A missing `before` marks a created file and a missing `after` a deleted one; a move shows up
  // as that pair of changes.
  EXPECT_EQ(find_change(*plan, "arch/guide.md")->before, std::nullopt);
  EXPECT_EQ(find_change(*plan, "guide.md")->after, std::nullopt);
  EXPECT_EQ(side_bytes(find_change(*plan, "intro.md")->after),
            "# Intro\n\nSee [[guide]], [[arch]] and [g](arch/guide.md).\n");
  EXPECT_EQ(side_bytes(find_change(*plan, ".quorvel-order.json")->after),
            "{\n  \"order\": {\n    \"\": [\n      \"intro.md\",\n      \"other.md\"\n    ],\n"
            "    \"arch\": [\n      \"guide.md\"\n    ],\n    \"team\": [\n      \"guide.md\"\n    ]\n  }\n}");
  EXPECT_EQ(side_bytes(find_change(*plan, ".quorvel-external-sync.json")->after),
            "{\n  \"links\": {\n    \"arch/guide.md\": \"" + outside + "\"\n  }\n}");
  // The copy's `before` is what the outside file holds now, and its `after` is the moved note's
  // new text.
  const Change* copy = find_change(*plan, "@external:" + outside);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(side_bytes(copy->before), "as imported\n");
  EXPECT_EQ(side_bytes(copy->after), moved_text);

  EXPECT_EQ(plan->warnings, std::vector<std::string>{"intro.md: [[guide]] 有歧义，未改写"});
  // Only `arch` is new; no listed folder exists on disk yet.
  EXPECT_EQ(plan->directories, std::vector<std::string>{"arch"});
  EXPECT_EQ(plan->moves, (PathMap{{"guide.md", "arch/guide.md"}}));
  EXPECT_EQ(plan->observed, (PathMap{{"guide.md", sha256_hex(v.read("guide.md"))},
                                     {"intro.md", sha256_hex(v.read("intro.md"))},
                                     {"other.md", sha256_hex(v.read("other.md"))},
                                     {"team/guide.md", sha256_hex(v.read("team/guide.md"))}}));
  // Recomputing from these four fields alone matches, so warnings, label and kind play no part in
  // the fingerprint.
  EXPECT_EQ(plan->fingerprint,
            plan_builder_fingerprint(plan->changes, plan->directories, plan->moves, plan->observed));
}

// The fingerprint covers only what the plan changes and relies on, in one canonical text
// that every program computes alike; the expected values were hashed from the text
// outside this code.
TEST(CompletePlan, FingerprintIsStableAndKnown) {
  PlanVault v;
  const Json action{{"action", "create_note"}, {"path", "n/a.md"}, {"content", "x"}};
  auto first = v.build({action}, "one", "create_note");
  // Different label and kind, identical fingerprint.
  auto second = v.build({action}, "two", "batch");
  ASSERT_TRUE(first && second);
  // {"changes":[{"after":"eA==","before":null,"path":"n/a.md"}],"directories":["n"],"moves":{},"observed":{}}
  EXPECT_EQ(first->fingerprint, "379e79d8bf5c07107e983835964700c3e06aef5e6338e5000f38633181c9360d");
  EXPECT_EQ(second->fingerprint, first->fingerprint);

  v.write("a.md", "a\n");
  auto moved = v.build({move(v, "a.md", "b.md")});
  ASSERT_TRUE(moved) << moved.error().message;
  // {"changes":[{"after":null,"before":"YQo=","path":"a.md"},{"after":"YQo=","before":null,"path":"b.md"}],
  //  "directories":[],"moves":{"a.md":"b.md"},"observed":{"a.md":sha256("a\n")}}
  EXPECT_EQ(moved->fingerprint, "ffc8f280c6a91be9b77dfb58390436e3839a02590b286cd973cfdee2208535a6");
  // A second build on the unchanged vault hashes to the same value.
  EXPECT_EQ(v.build({move(v, "a.md", "b.md")})->fingerprint, moved->fingerprint);

  // An inserted image has a new name each time.
  const Json image{{"action", "insert_image"}, {"path", "a.md"}, {"expectedRevision", v.revision("a.md")},
                   {"dataBase64", base64_encode(testing::images::png(1, 1))}};
  // Two builds of the same action differ, because each build gives the image a new name.
  EXPECT_NE(v.build({image})->fingerprint, v.build({image})->fingerprint);
}

TEST(CompletePlan, WithoutMovesOnlyExternalCopiesAreAdded) {
  PlanVault v;
  v.write("n.md", "n\n");
  v.write("m.md", "m\n");
  // The order file is present but untouched without a move; it does not appear in the change list.
  const std::string order = R"({"order":{"":["m.md","n.md"]}})";
  v.write(".quorvel-order.json", order);
  const std::string outside = (v.root() / "outside" / "n.md").string();
  v.write_outside("outside/n.md", "source\n");
  // A link of a note the plan does not write may hold anything.
  v.write(".quorvel-external-sync.json", R"({"links":{"m.md":5,"n.md":")" + outside + R"("}})");

  auto plan = v.build({append(v, "n.md", "more")});
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(change_paths(*plan), (std::vector<std::string>{"@external:" + outside, "n.md"}));
  EXPECT_EQ(side_bytes(plan->changes[0].before), "source\n");
  // The outside copy receives exactly the new bytes of `n.md`.
  EXPECT_EQ(plan->changes[0].after, plan->changes[1].after);
  // With no move there is no link pass, so nothing is observed and no warning arises.
  EXPECT_TRUE(plan->observed.empty());
  EXPECT_TRUE(plan->warnings.empty());
  EXPECT_TRUE(plan->moves.empty());

  // The same number is refused once the plan writes that note.
  auto numbered = v.build({append(v, "m.md", "more")});
  ASSERT_FALSE(numbered);
  // The same bad entry now fails the whole plan with `kBadExternalSyncMessage`.
  EXPECT_EQ(numbered.error(), new_fault("INVALID_CONTENT", kBadExternalSyncMessage));
}

TEST(CompletePlan, ExternalCopiesFollowTheFileOnDisk) {
  PlanVault v;
  v.write("a.md", "a\n");
  v.write("b.md", "b\n");
  const std::string shared = (v.root() / "outside" / "shared.md").string();
  v.write_outside("outside/shared.md", "shared\n");
  // Both notes name one source, with `b.md` listed first. The expected copy text is `b.md`'s,
  // because its key sorts after `a.md`.
  v.write(".quorvel-external-sync.json", R"({"links":{"b.md":")" + shared + R"(","a.md":")" + shared + R"("}})");
  // Two notes with one source: one copy, of the note whose key sorts last.
  auto plan = v.build({append(v, "b.md", "B"), append(v, "a.md", "A")});
  ASSERT_TRUE(plan) << plan.error().message;
  ASSERT_EQ(change_paths(*plan), (std::vector<std::string>{"@external:" + shared, "a.md", "b.md"}));
  EXPECT_EQ(side_bytes(plan->changes[0].after), "b\n\nB\n\n");

  // A source outside the grant's folders is never written.
  const std::string elsewhere = (v.root() / "elsewhere" / "a.md").string();
  v.write_outside("elsewhere/a.md", "x");
  // `elsewhere/` lies outside the folders this fixture grants, unlike `outside/`.
  v.write(".quorvel-external-sync.json", R"({"links":{"a.md":")" + elsewhere + R"("}})");
  auto refused = v.build({append(v, "a.md", "A")});
  ASSERT_FALSE(refused);
  // Refused with `EXTERNAL_SYNC_AUTH_REQUIRED` rather than being skipped silently.
  EXPECT_EQ(refused.error().code, "EXTERNAL_SYNC_AUTH_REQUIRED");
}

TEST(CompletePlan, DamagedMetadataFailsThePlan) {
  PlanVault v;
  v.write("a.md", "a\n");
  v.write("c.md", "c\n");
  // 200 nested empty arrays, deep enough to pass the JSON reader's nesting limit.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  struct Case {
    std::string file;
    std::string content;
    bool moving;
    std::string message;
  };
  // Each case fails with the message of the pass that reads the file first:
  // `kDamagedMetadataMessage` with a move, `kBadExternalSyncMessage` without one.
  for (const auto& c : std::vector<Case>{
           // The metadata pass runs first with a move, the copy pass without one.
           {".quorvel-external-sync.json", "{not json", true, std::string(kDamagedMetadataMessage)},
           {".quorvel-external-sync.json", "{not json", false, std::string(kBadExternalSyncMessage)},
           // Nesting past the reader's limit is damage, never a crash.
           {".quorvel-order.json", deep, true, std::string(kDamagedMetadataMessage)},
           {".quorvel-external-sync.json", R"({"links":)" + deep + "}", false, std::string(kBadExternalSyncMessage)},
       }) {
    // Both metadata files are cleared each round, so only the current case's damaged file exists.
    std::filesystem::remove(v.vault().path() / ".quorvel-order.json");
    std::filesystem::remove(v.vault().path() / ".quorvel-external-sync.json");
    v.write(c.file, c.content);
    auto plan = v.build({c.moving ? move(v, "a.md", "b.md") : append(v, "a.md", "x")});
    ASSERT_FALSE(plan) << c.file << " " << c.moving;
    EXPECT_EQ(plan.error(), new_fault("INVALID_CONTENT", c.message)) << c.file << " " << c.moving;
  }
}

TEST(CompletePlan, MetadataIsRewrittenInItsCanonicalLayout) {
  PlanVault v;
  v.write("a.md", "a\n");
  // Nothing in the file names the moved note, but its layout is not the canonical one.
  v.write(".quorvel-external-sync.json", R"({"links":{}})");
  auto plan = v.build({move(v, "a.md", "b.md")});
  ASSERT_TRUE(plan) << plan.error().message;
  const Change* sync = find_change(*plan, ".quorvel-external-sync.json");
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(side_bytes(sync->after), "{\n  \"links\": {}\n}");

  // Already in canonical layout, so a second move produces no change for the file.
  v.write(".quorvel-external-sync.json", "{\n  \"links\": {}\n}");
  auto unchanged = v.build({move(v, "a.md", "b.md")});
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(find_change(*unchanged, ".quorvel-external-sync.json"), nullptr);
}

TEST(CompletePlan, AMovedNotesEditAndItsLinkRewriteMeetInOneChange) {
  PlanVault v;
  v.write("g.md", "g\n");
  v.write("i.md", "[g](g.md)\n");
  for (bool edit_first : {true, false}) {
    // Both orders must give one change for `i.md`: the link is rewritten first and the appended
    // text follows.
    std::vector<Json> actions{append(v, "i.md", "added"), move(v, "g.md", "d/g.md")};
    if (!edit_first) std::swap(actions[0], actions[1]);
    auto plan = v.build(actions);
    ASSERT_TRUE(plan) << plan.error().message;
    EXPECT_EQ(change_paths(*plan), (std::vector<std::string>{"d/g.md", "g.md", "i.md"}));
    EXPECT_EQ(side_bytes(find_change(*plan, "i.md")->after), "[g](d/g.md)\n\nadded\n\n") << edit_first;
  }
}

// Notes no tool can name, and notes whose text is not UTF-8, are not examined for links;
// the plan says so, names them, and the move goes through.
TEST(CompletePlan, NotesItCannotExamineAreNamedAndNeverBlockAMove) {
  PlanVault v;
  v.write("a.md", "a\n");
  // The trailing bytes are not valid UTF-8, so this note's links are not examined and its text
  // stays as written.
  v.write("broken.md", "[a](a.md) \xc3\x28");
  // A colon in the name; like the backslash and the `0xFF` byte below, it makes the note one whose
  // links go unchecked.
  v.write("资料/b:c.md", "[a](../a.md)\n");
  v.write("d\\e.md", "[[a]]\n");
  v.write("\xff.md", "[[a]]\n");
  auto moved = v.build({move(v, "a.md", "b.md")});
  ASSERT_TRUE(moved) << moved.error().message;
  const std::string why = ": 文件名或内容无法处理，未检查其中的链接";
  std::vector<std::string> named;
  for (const auto& warning : moved->warnings) {
    // Strips the shared suffix so that only the named path remains.
    if (warning.ends_with(why)) named.push_back(warning.substr(0, warning.size() - why.size()));
  }
  // Warning order is not part of the contract, so names are sorted before comparing.
  std::sort(named.begin(), named.end());
  // The note written under a raw `0xFF` byte is named in the warning in a different, valid UTF-8
  // form.
  EXPECT_EQ(named, (std::vector<std::string>{"broken.md", "d\\e.md", "资料/b:c.md", "\xEF\xBF\xBD.md"}));
  EXPECT_EQ(v.read("broken.md"), "[a](a.md) \xc3\x28");
  EXPECT_EQ(find_change(*moved, "broken.md"), nullptr);
  // The skipped notes do not stop the commit from carrying out the move.
  auto committed = commit_plan(v.config(), v.access.generation, v.vault(), *moved);
  ASSERT_TRUE(committed) << committed.error().message;
  EXPECT_EQ(v.read("b.md"), "a\n");
}

TEST(CompletePlan, AddsTheFoldersWrittenFilesNeed) {
  PlanVault v;
  auto fresh = v.build({Json{{"action", "create_note"}, {"path", "a/b/c.md"}, {"content", ""}}});
  ASSERT_TRUE(fresh);
  // Every missing ancestor is listed, parent before child.
  EXPECT_EQ(fresh->directories, (std::vector<std::string>{"a", "a/b"}));
  std::filesystem::create_directories(v.vault().path() / "a");
  auto below = v.build({Json{{"action", "create_note"}, {"path", "a/b/c.md"}, {"content", ""}}});
  ASSERT_TRUE(below);
  // Once `a` exists, only `a/b` remains to create.
  EXPECT_EQ(below->directories, std::vector<std::string>{"a/b"});
}

TEST(CompletePlan, HoldsEveryWrittenBodyToTheImagePolicy) {
  PlanVault v;
  // The existing note already refers to a remote image.
  v.write("remote.md", "![r](https://example.com/r.png)\n");
  // The upper-case `.MD` extension is still held to the image policy.
  const Json remote_note{{"action", "create_note"}, {"path", "n.MD"}, {"content", "![r](https://example.com/r.png)"}};
  auto created = v.build({remote_note});
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().code, "EXTERNAL_ASSET_AUTH_REQUIRED");

  // References a note already had pass; a new one does not.
  EXPECT_TRUE(v.build({append(v, "remote.md", "more text")}));
  auto added = v.build({append(v, "remote.md", "![s](https://example.com/s.png)")});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().code, "EXTERNAL_ASSET_AUTH_REQUIRED");

  // A moved note is judged against its text at the old place.
  auto moved = v.build({move(v, "remote.md", "x/remote.md")});
  ASSERT_TRUE(moved) << moved.error().message;
}

// What the builder makes, the commit can carry out and the inverse undo: a folder named
// twice is created once and removed once.
TEST(CompletePlan, BuiltPlansCommitAndRestore) {
  PlanVault v;
  v.write("g.md", "g\n");
  v.write("i.md", "[g](g.md)\n");
  v.write(".quorvel-order.json", R"({"order":{"":["g.md","i.md"]}})");
  const std::string before_order = v.read(".quorvel-order.json");
  // `x` is named directly, as `x/.` and as the parent of `x/g.md`, yet `directories` lists it
  // once.
  auto plan = v.build({Json{{"action", "create_folder"}, {"path", "x"}}, Json{{"action", "create_folder"}, {"path", "z"}},
                       Json{{"action", "create_folder"}, {"path", "x/."}}, move(v, "g.md", "x/g.md")},
                      "commit-me");
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(plan->directories, (std::vector<std::string>{"x", "z"}));
  auto committed = commit_plan(v.config(), v.access.generation, v.vault(), *plan);
  ASSERT_TRUE(committed) << committed.error().code << ": " << committed.error().message;
  EXPECT_EQ(v.read("x/g.md"), "g\n");
  EXPECT_EQ(v.read("i.md"), "[g](x/g.md)\n");
  EXPECT_FALSE(std::filesystem::exists(v.vault().path() / "g.md"));

  Plan record = *plan;
  // `inverse_plan` is given the plan marked as committed.
  record.status = PlanStatus::Committed;
  auto restored = commit_plan(v.config(), v.access.generation, v.vault(),
                              inverse_plan(record, "restore-it", v.access.generation));
  ASSERT_TRUE(restored) << restored.error().code << ": " << restored.error().message;
  EXPECT_EQ(v.read("g.md"), "g\n");
  EXPECT_EQ(v.read("i.md"), "[g](g.md)\n");
  // The restore brings the order file back byte for byte.
  EXPECT_EQ(v.read(".quorvel-order.json"), before_order);
  // Folders the plan created are removed again, each once.
  EXPECT_FALSE(std::filesystem::exists(v.vault().path() / "x"));
  EXPECT_FALSE(std::filesystem::exists(v.vault().path() / "z"));
}

}  // namespace
}  // namespace qvl::core
