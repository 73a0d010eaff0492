/*
 * Checks how wiki-link targets resolve to notes in a vault, how a note's link context (outgoing
 * links and backlinks) is built from the link index, and how link suggestions are listed, each
 * test on a fresh TempDir. The two helpers wrap the commands: they record any failed Result as a
 * test failure and reduce the answers to relative paths. The tests show that a path match beats a
 * title match, and that the index file is written when absent. They also show the index is rebuilt
 * when damaged and reread whenever it changes on disk between calls.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "links/link_context.h"
#include "links/link_index.h"
#include "links/link_index_commands.h"
#include "temp_dir.h"

namespace qvl::app {
namespace {

using qvl::testing::TempDir;

// Returns nullopt both when resolution fails and when it succeeds without a note, so the tables
// below use nullopt to mean "no note"; only the first case also fails the test.
std::optional<std::string> resolved_relative(const TempDir& vault, const std::string& target) {
  auto note = resolve_wiki_target(vault.path().string(), target);
  EXPECT_TRUE(note) << core::fault_to_string(note.error());
  if (!note || !*note) return std::nullopt;
  return (*note)->relative;
}

// Keeps the order in which the context lists backlinks, so comparisons also check that order; a
// failed context gives an empty list after recording the failure.
std::vector<std::string> backlink_sources(const TempDir& vault, const std::string& relative) {
  auto context = get_note_link_context(vault.path().string(), relative);
  EXPECT_TRUE(context) << core::fault_to_string(context.error());
  std::vector<std::string> out;
  if (context) {
    for (const Backlink& source : context->backlinks) out.push_back(source.relative);
  }
  return out;
}

// With only a/Note.md and b/Note.md, "Note" has no path match and takes the first title met in
// walk order, a/ before b/; "b\\Note.md" shows that backslashes and a lowercase ".md" are
// accepted.
TEST(ResolveWikiTarget, MatchesPathsFirstThenTheFirstTitleInWalkOrder) {
  TempDir vault;
  vault.write("a/Note.md", "");
  vault.write("b/Note.md", "");
  const std::vector<std::pair<std::string, std::optional<std::string>>> before_root = {
      {"Note", "a/Note.md"}, {"b/Note", "b/Note.md"}, {"b\\Note.md", "b/Note.md"}, {"missing", std::nullopt}};
  for (const auto& [target, relative] : before_root) EXPECT_EQ(resolved_relative(vault, target), relative) << target;

  // Once a root Note.md exists, "Note" is a path match and wins over the earlier title match.
  // "Note.MD" keeps its upper-case extension, and "Note#Part" is not split at '#', so neither
  // names any note.
  vault.write("Note.md", "");
  const std::vector<std::pair<std::string, std::optional<std::string>>> with_root = {
      {"Note", "Note.md"},    {"note.md", "Note.md"},     {" NOTE ", "Note.md"},
      {"Note.MD", std::nullopt}, {"Note#Part", std::nullopt}, {"a/note", "a/Note.md"}};
  for (const auto& [target, relative] : with_root) EXPECT_EQ(resolved_relative(vault, target), relative) << target;

  auto note = resolve_wiki_target(vault.path().string(), "Note");
  ASSERT_TRUE(note && *note);
  // The JSON members come in the order path, relative, title, and the path is absolute under the
  // vault.
  EXPECT_EQ(resolved_note_to_json(**note).dump(),
            fmt::format(R"({{"path":"{}","relative":"Note.md","title":"Note"}})", (vault / "Note.md").string()));
}

TEST(GetNoteLinkContext, ResolvesOutgoingLinksWithEveryMember) {
  TempDir vault;
  vault.write("Note.md", "");
  vault.write("src.md", "[[Note|Shown]] [[gone#H]]");
  // The relative path is given with a leading ".\\" and comes back as "src.md" in the JSON.
  auto context = get_note_link_context(vault.path().string(), ".\\src.md");
  ASSERT_TRUE(context) << core::fault_to_string(context.error());
  // The index was absent: the context built and wrote it.
  EXPECT_TRUE(std::filesystem::exists(vault / kLinkIndexFileName));
  // The unresolved [[gone#H]] still keeps its target and heading, but path, relative and title are
  // null and resolved is false.
  EXPECT_EQ(note_link_context_to_json(*context).dump(),
            fmt::format(R"({{"relative":"src.md","outgoing":[)"
                        R"({{"raw":"[[Note|Shown]]","target":"Note","label":"Shown","embed":false,"heading":null,)"
                        R"("resolved":true,"path":"{}","relative":"Note.md","title":"Note"}},)"
                        R"({{"raw":"[[gone#H]]","target":"gone","label":null,"embed":false,"heading":"H",)"
                        R"("resolved":false,"path":null,"relative":null,"title":null}}],"backlinks":[]}})",
                        (vault / "Note.md").string()));

  // "SRC.md" differs from "src.md" only in case, and its context has no outgoing links, so this
  // lookup is case-sensitive.
  auto absent = get_note_link_context(vault.path().string(), "SRC.md");
  ASSERT_TRUE(absent);
  EXPECT_TRUE(absent->outgoing.empty());
}

// by-title.md links to Note.md twice ([[Note]] and [[note.md|again]]) yet appears once. Embeds
// (![[Note]], ![[a/Note]]) never count as backlinks. [[Target#Part]] reaches x/Target.md by title,
// and sources are listed by relative path.
TEST(GetNoteLinkContext, BacklinksAreTheLinksThatResolveToTheNote) {
  TempDir vault;
  vault.write("Note.md", "");
  vault.write("a/Note.md", "");
  vault.write("x/Target.md", "");
  vault.write("by-title.md", "[[Note]] [[note.md|again]]");
  vault.write("by-path.md", "[[a/Note]] [[x/Target]]");
  vault.write("by-heading.md", "[[Target#Part]] ![[Note]]");
  vault.write("embed-only.md", "![[a/Note]]");

  // [[Note]] means Note.md alone; a path link counts for the note it names.
  EXPECT_EQ(backlink_sources(vault, "Note.md"), std::vector<std::string>{"by-title.md"});
  EXPECT_EQ(backlink_sources(vault, "a/Note.md"), std::vector<std::string>{"by-path.md"});
  EXPECT_EQ(backlink_sources(vault, "x/Target.md"), (std::vector<std::string>{"by-heading.md", "by-path.md"}));
  EXPECT_EQ(backlink_sources(vault, "missing.md"), std::vector<std::string>{});

  auto context = get_note_link_context(vault.path().string(), "Note.md");
  ASSERT_TRUE(context);
  // A backlink is shown as a link built from the source note: raw and target come from the
  // source's name, relative is the source, and path is null.
  EXPECT_EQ(note_link_context_to_json(*context)["backlinks"].dump(),
            R"([{"raw":"[[by-title]]","target":"by-title.md","label":null,"embed":false,"heading":null,)"
            R"("resolved":true,"path":null,"relative":"by-title.md","title":"by-title"}])");
}

TEST(GetNoteLinkContext, RebuildsADamagedIndexAndReportsAnUnreadableOne) {
  TempDir vault;
  vault.write("a.md", "[[b]]");
  vault.write("b.md", "");
  // A truncated JSON document stands in for a damaged index; the context must rebuild it from the
  // notes, and the next load must succeed from the rewritten file.
  vault.write(kLinkIndexFileName, "{\"version\":");
  EXPECT_EQ(backlink_sources(vault, "b.md"), std::vector<std::string>{"a.md"});
  EXPECT_TRUE(load_link_index(vault.path()));

  std::filesystem::remove(vault / kLinkIndexFileName);
  // A directory at the index path cannot be read as a file, so this time the context fails and the
  // error carries the index-read prefix.
  std::filesystem::create_directory(vault / kLinkIndexFileName);
  auto context = get_note_link_context(vault.path().string(), "b.md");
  ASSERT_FALSE(context);
  EXPECT_TRUE(core::fault_to_string(context.error()).starts_with("读取链接索引失败: ")) << core::fault_to_string(context.error());
}

TEST(GetNoteLinkContext, SeesTheIndexFileChangedFromOutsideAndTheCommandsOwnUpdates) {
  TempDir vault;
  vault.write("a.md", "[[b]]");
  vault.write("b.md", "");
  EXPECT_EQ(backlink_sources(vault, "b.md"), std::vector<std::string>{"a.md"});

  // Rewritten in place by another program, to the same size: only its stamp tells.
  std::string text = vault.read(kLinkIndexFileName);
  std::string changed = text;
  // Every quoted "a.md" becomes "c.md"; both are six bytes, so the file keeps its size, as the
  // next assertion checks.
  for (std::size_t at; (at = changed.find("\"a.md\"")) != std::string::npos;) changed.replace(at, 6, "\"c.md\"");
  ASSERT_EQ(changed.size(), text.size());
  ASSERT_NE(changed, text);
  vault.write(kLinkIndexFileName, changed);
  // The answer follows the edited file and not an earlier in-memory copy, so each call checks
  // whether the index has changed.
  EXPECT_EQ(backlink_sources(vault, "b.md"), std::vector<std::string>{"c.md"});

  // The commands' own update reaches the next reader, and the file says the same.
  vault.write("a.md", "[[b]]");
  // a.md is rewritten with the same link, and the update adds it back as a source of b alongside
  // the c.md left by the outside edit.
  ASSERT_TRUE(update_link_index_for_file(vault.path().string(), "a.md"));
  EXPECT_EQ(backlink_sources(vault, "b.md"), (std::vector<std::string>{"a.md", "c.md"}));
  auto on_disk = load_link_index(vault.path());
  ASSERT_TRUE(on_disk);
  // The on-disk index keys backlinks by the normalized target "b", not by the note's file name.
  EXPECT_EQ(on_disk->backlinks.at("b"), (std::vector<std::string>{"a.md", "c.md"}));

  // Replaced whole (a new file renamed over it), then damaged: each seen by the next call.
  vault.write("new-index", text);
  std::filesystem::rename(vault / "new-index", vault / kLinkIndexFileName);
  // The renamed-in file holds the first snapshot, in which a.md alone links to b.
  EXPECT_EQ(backlink_sources(vault, "b.md"), std::vector<std::string>{"a.md"});
  vault.write("c.md", "[[b]]");
  // After c.md really links to b, the index is damaged again; the rebuild reads the notes and
  // finds both sources.
  vault.write(kLinkIndexFileName, "{\"version\":");
  EXPECT_EQ(backlink_sources(vault, "b.md"), (std::vector<std::string>{"a.md", "c.md"}));
}

TEST(ListWikiLinkSuggestions, CapsInWalkOrderThenSorts) {
  TempDir vault;
  // Writes z24 down to z00, so the write order differs from walk order.
  for (int i = 0; i < 25; ++i) vault.write(fmt::format("z{:02}.md", 24 - i), "");
  vault.write("Projects/plan.md.md", "");
  vault.write("Projects/Ärger.md", "");
  vault.write("b.md", "");

  // A blank query lists every note. Twenty are kept as met in walk order (three notes plus z00 to
  // z16) and then sorted; "plan.md.md" is offered as "Projects/plan".
  auto all = list_wiki_link_suggestions(vault.path().string(), "  ");
  ASSERT_TRUE(all);
  // Walk order is byte order: "Projects/..." and "b.md" come before the "z" notes.
  std::vector<std::string> expected = {"Projects/plan", "Projects/Ärger", "b"};
  for (int i = 0; i < 17; ++i) expected.push_back(fmt::format("z{:02}", i));
  EXPECT_EQ(*all, expected);

  // Each query is matched case-insensitively against the whole suggestion, folder included. "z24"
  // lies outside the first twenty of the blank listing, so the cap applies after filtering.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"PROJ", {"Projects/plan", "Projects/Ärger"}},  // a folder name matches every note in it
      {"är", {"Projects/Ärger"}},
      {"z24", {"z24"}},
      {"nothing", {}},
  };
  for (const auto& [query, suggestions] : cases) {
    auto found = list_wiki_link_suggestions(vault.path().string(), query);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, suggestions) << query;
  }
}

}  // namespace
}  // namespace qvl::app
