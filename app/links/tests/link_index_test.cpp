/*
 * Tests the vault link index: the exact file a rebuild writes, and its text's agreement with the
 * JSON writer. It also covers backlink computation, strict loading with its error texts, and
 * single-note updates journaled beside an unchanged index file. Paths leaving the vault are
 * refused, and updates race rebuilds and readers. The helpers read the file raw, load it as a
 * value, or list one note's outgoing targets.
 */
#include "links/link_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "base/json_reader.h"
#include "links/link_context.h"
#include "links/link_index_commands.h"
#include "temp_dir.h"

namespace qvl::app {
namespace {

using qvl::testing::TempDir;

std::string index_text(const TempDir& vault) { return vault.read(kLinkIndexFileName); }

// A failed load is recorded as a test failure and answers an empty index, so the test goes on to
// report its own mismatches.
LinkIndex loaded(const TempDir& vault) {
  auto index = load_link_index(vault.path());
  EXPECT_TRUE(index) << core::fault_to_string(index.error().fault);
  return index ? *index : LinkIndex{};
}

std::vector<std::string> targets(const LinkIndex& index, const std::string& note) {
  std::vector<std::string> out;
  auto it = index.notes.find(note);
  // A missing note answers "(no entry)", so it never compares equal to an expected list, not even
  // an empty one.
  if (it == index.notes.end()) return {"(no entry)"};
  for (const ParsedWikiLink& link : it->second.outgoing) out.push_back(link.target);
  return out;
}

TEST(RebuildVaultLinkIndex, WritesTheExactFile) {
  TempDir vault;
  // "[[ B ]]" keeps its spaces in raw while its target is trimmed to "B"; with the embed, a.md
  // names B three times.
  vault.write("a.md", "[[B]] and [[ B ]] and ![[B]]\n[[Folder/C|see]]");
  vault.write("B.md", "");
  vault.write("Folder/C.md", "![[a#Top]]");
  // The note under the hidden folder must be absent from the expected text.
  vault.write(".hidden/x.md", "[[B]]");

  auto index = rebuild_vault_link_index(vault.path().string());
  ASSERT_TRUE(index) << core::fault_to_string(index.error());
  EXPECT_EQ(index->version, 1u);
  EXPECT_GT(index->updated_at, 0u);
  // Notes are ordered by byte, so "B.md" and "Folder/C.md" come before "a.md". Backlinks are keyed
  // by the normalized target, and a.md is listed once for "b" although it names B three times. C's
  // embed of a adds no key "a".
  EXPECT_EQ(index_text(vault), fmt::format(R"({{
  "version": 1,
  "updatedAt": {},
  "notes": {{
    "B.md": {{
      "relative": "B.md",
      "title": "B",
      "outgoing": []
    }},
    "Folder/C.md": {{
      "relative": "Folder/C.md",
      "title": "C",
      "outgoing": [
        {{
          "raw": "![[a#Top]]",
          "target": "a",
          "label": null,
          "embed": true,
          "heading": "Top"
        }}
      ]
    }},
    "a.md": {{
      "relative": "a.md",
      "title": "a",
      "outgoing": [
        {{
          "raw": "[[B]]",
          "target": "B",
          "label": null,
          "embed": false,
          "heading": null
        }},
        {{
          "raw": "[[ B ]]",
          "target": "B",
          "label": null,
          "embed": false,
          "heading": null
        }},
        {{
          "raw": "![[B]]",
          "target": "B",
          "label": null,
          "embed": true,
          "heading": null
        }},
        {{
          "raw": "[[Folder/C|see]]",
          "target": "Folder/C",
          "label": "see",
          "embed": false,
          "heading": null
        }}
      ]
    }}
  }},
  "backlinks": {{
    "b": [
      "a.md"
    ],
    "folder/c": [
      "a.md"
    ]
  }}
}})",
                                           index->updated_at));
  // Loading the written file gives back the value the rebuild answered.
  EXPECT_EQ(loaded(vault), *index);
}

TEST(LinkIndexText, IsWhatTheJsonWriterWritesForTheSameValue) {
  LinkIndex index;
  // The largest u64 must survive writing and reading.
  index.updated_at = 18446744073709551615u;
  // The text holds quotes, backslashes, control characters and non-ASCII characters, so every
  // escape the writer makes is compared.
  const std::string odd = "q\" b\\ \b\f\n\r\t \x01\x1f\x7f é 标题 /";
  index.notes[odd] = {odd, "t", {{"[[" + odd + "]]", odd, odd, true, std::nullopt}, {"[[x]]", "x", {}, false, "h"}}};
  index.notes["empty.md"] = {"empty.md", "empty", {}};
  // A backlink key with an empty list must be written and read back as such.
  index.backlinks = {{"x", {odd, "empty.md"}}, {"y", {}}};
  for (bool pretty : {true, false}) {
    std::string text = link_index_text(index, pretty);
    // Parsing the text and dumping it again, indented by two or compact, must give the same bytes
    // in both modes.
    EXPECT_EQ(core::OrderedJson::parse(text).dump(pretty ? 2 : -1), text);
  }
  // The compact text reads back as an equal value.
  EXPECT_EQ(*link_index_from_json(core::Json::parse(link_index_text(index, false))), index);
}

TEST(ComputeBacklinks, ListsEachSourceOnceInByteOrderAndSkipsEmbeds) {
  LinkIndexNotes notes;
  notes["c.md"] = {"c.md", "c", {{"[[X]]", "X", {}, false, {}}}};
  // a.md links "x.md" and "X", which share the key "x", yet it is listed once. It also comes
  // before c.md, though c.md was inserted first. e.md's embed adds nothing.
  notes["a.md"] = {"a.md", "a", {{"[[x.md]]", "x.md", {}, false, {}}, {"[[X]]", "X", {}, false, {}}}};
  notes["e.md"] = {"e.md", "e", {{"![[X]]", "X", {}, true, {}}}};
  EXPECT_EQ(compute_backlinks(notes), (Backlinks{{"x", {"a.md", "c.md"}}}));
}

TEST(LoadLinkIndex, ReadsStrictlyAndNamesWhatIsWrong) {
  // Version 3 is accepted, a link without "label" reads as none, and the unknown "extra" field is
  // read past and not written back.
  const std::string good = R"({"version": 3, "updatedAt": 9, "notes": {"a.md": {"relative": "a.md", "title": "a",
      "outgoing": [{"raw": "[[b]]", "target": "b", "embed": false}]}}, "backlinks": {"b": ["a.md"]}, "extra": 1})";
  // Trailing whitespace is accepted. Other trailing text, a duplicate key, a negative updatedAt, a
  // version above u32, a wrong type at any level and a missing field are refused. An empty
  // expected text marks the one good case.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {good + " \r\n\t", ""},
      {good + " x", "解析链接索引失败: "},
      {R"({"version": 1, "updatedAt": 0, "notes": {}})", "解析链接索引失败: missing field `backlinks`"},
      {R"({"version": 1, "updatedAt": -1, "notes": {}, "backlinks": {}})",
       "解析链接索引失败: invalid value: integer `-1`, expected u64"},
      {R"({"version": 4294967296, "updatedAt": 0, "notes": {}, "backlinks": {}})",
       "解析链接索引失败: invalid value: integer `4294967296`, expected u32"},
      {R"({"version": 1, "version": 1, "updatedAt": 0, "notes": {}, "backlinks": {}})", "解析链接索引失败: "},
      {R"([])", "解析链接索引失败: invalid type: sequence, expected struct LinkIndex"},
      {R"({"version": 1, "updatedAt": 0, "notes": {"a.md": []}, "backlinks": {}})",
       "解析链接索引失败: invalid type: sequence, expected struct LinkIndexEntry"},
      {R"({"version": 1, "updatedAt": 0, "notes": {"a.md": {"relative": "a.md", "title": "a", "outgoing": [1]}},
          "backlinks": {}})",
       "解析链接索引失败: invalid type: integer `1`, expected struct ParsedWikiLink"},
      {R"({"version": 1, "updatedAt": 0, "notes": {"a.md": {"relative": "a.md", "title": "a",
          "outgoing": [{"raw": "[[b]]", "target": "b"}]}}, "backlinks": {}})",
       "解析链接索引失败: missing field `embed`"},
  };
  for (const auto& [text, error] : cases) {
    TempDir vault;
    vault.write(kLinkIndexFileName, text);
    auto index = load_link_index(vault.path());
    if (error.empty()) {
      ASSERT_TRUE(index) << core::fault_to_string(index.error().fault);
      EXPECT_EQ(index->version, 3u);
      EXPECT_EQ(index->notes.at("a.md").outgoing.at(0).label, std::nullopt);
      EXPECT_EQ(link_index_to_json(*index)->find("extra"), std::string::npos);
    } else {
      ASSERT_FALSE(index) << text;
      // Every refusal is marked damaged rather than only failing.
      EXPECT_TRUE(index.error().damaged);
      // Only the prefix is compared, so the reader's own wording after it may vary.
      EXPECT_TRUE(core::fault_to_string(index.error().fault).starts_with(error)) << core::fault_to_string(index.error().fault);
    }
  }
}

TEST(LoadLinkIndex, AMissingFileIsTheEmptyNeverBuiltIndex) {
  TempDir vault;
  auto index = load_link_index(vault.path());
  ASSERT_TRUE(index);
  // A vault without an index file loads as never built, with version 1, updatedAt 0 and no notes
  // or backlinks.
  EXPECT_TRUE(index->never_built());
  EXPECT_EQ(*link_index_to_json(*index), "{\n  \"version\": 1,\n  \"updatedAt\": 0,\n  \"notes\": {},\n  \"backlinks\": {}\n}");
}

TEST(UpdateLinkIndexForFile, RebuildsAnIndexNeverBuiltOrDamaged) {
  // An empty string stands for no index file at all; the others are cut-off JSON and an array
  // where an object belongs.
  for (const char* before : {"", "{\"version\": 1", "[]"}) {
    TempDir vault;
    vault.write("a.md", "[[b]]");
    vault.write("b.md", "[[a]]");
    if (*before) vault.write(kLinkIndexFileName, before);
    // Also for a note that is gone: a never-built index must not stay without backlinks.
    for (const char* note : {"a.md", "gone.md"}) {
      // Each note starts from the same spoiled state, so "gone.md" is not tested against the index
      // the "a.md" round already rebuilt.
      std::filesystem::remove(vault / kLinkIndexFileName);
      if (*before) vault.write(kLinkIndexFileName, before);
      ASSERT_TRUE(update_link_index_for_file(vault.path().string(), note)) << before << note;
      LinkIndex index = loaded(vault);
      // Both notes are indexed with their backlinks, though the update named only one note or one
      // that does not exist, so the whole vault was rebuilt.
      EXPECT_EQ(targets(index, "a.md"), std::vector<std::string>{"b"}) << before << note;
      EXPECT_EQ(targets(index, "b.md"), std::vector<std::string>{"a"}) << before << note;
      EXPECT_EQ(index.backlinks.at("a"), std::vector<std::string>{"b.md"});
    }
  }
}

TEST(UpdateLinkIndexForFile, ReplacesAddsAndRemovesOneEntry) {
  TempDir vault;
  vault.write("a.md", "[[b]]");
  vault.write("b.md", "[[a]]");
  ASSERT_TRUE(rebuild_vault_link_index(vault.path().string()));
  // A version written by someone else is kept by updates.
  LinkIndex index = loaded(vault);
  index.version = 7;
  vault.write(kLinkIndexFileName, *link_index_to_json(index));

  // a.md now links c instead of b, and a new note in a folder links a.
  vault.write("a.md", "[[c]]");
  vault.write("Folder/Note.md", "[[a]]");
  ASSERT_TRUE(update_link_index_for_file(vault.path().string(), "a.md"));
  // The path with "./" and backslashes names the same note as "Folder/Note.md".
  ASSERT_TRUE(update_link_index_for_file(vault.path().string(), ".\\Folder\\Note.md"));
  index = loaded(vault);
  EXPECT_EQ(index.version, 7u);
  EXPECT_EQ(targets(index, "a.md"), std::vector<std::string>{"c"});
  EXPECT_EQ(index.notes.at("Folder/Note.md").title, "Note");
  // Once nothing links b, its key is removed rather than kept with an empty list.
  EXPECT_EQ(index.backlinks.count("b"), 0u);
  // Sources are in byte order, so "Folder/Note.md" precedes "b.md".
  EXPECT_EQ(index.backlinks.at("a"), (std::vector<std::string>{"Folder/Note.md", "b.md"}));

  std::filesystem::remove(vault / "b.md");
  // A deleted note's entry goes, and its source drops out of the backlinks of a.
  ASSERT_TRUE(update_link_index_for_file(vault.path().string(), "b.md"));
  index = loaded(vault);
  EXPECT_EQ(index.notes.count("b.md"), 0u);
  EXPECT_EQ(index.backlinks.at("a"), std::vector<std::string>{"Folder/Note.md"});
  EXPECT_EQ(index.version, 7u);
}

TEST(UpdateLinkIndexForFile, NeverReadsAFileOutsideTheVault) {
  TempDir outside;
  outside.write("secret.md", "[[secret]]");
  TempDir vault;
  vault.write("a.md", "[[b]]");
  // A folder link inside the vault that points outside it.
  std::filesystem::create_directory_symlink(outside.path(), vault / "out");
  ASSERT_TRUE(rebuild_vault_link_index(vault.path().string()));
  const std::string before = index_text(vault);
  // An empty path, a ".." escape and an absolute path are refused as invalid; a path through the
  // folder link is refused as denied.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "INVALID_PATH: "},
      {"../" + outside.path().filename().string() + "/secret.md", "INVALID_PATH: "},
      {(outside / "secret.md").string(), "INVALID_PATH: "},
      {"out/secret.md", "PERMISSION_DENIED: "},
  };
  for (const auto& [relative, code] : cases) {
    auto updated = update_link_index_for_file(vault.path().string(), relative);
    ASSERT_FALSE(updated) << relative;
    EXPECT_TRUE(core::fault_to_string(updated.error()).starts_with(code)) << relative << ": " << core::fault_to_string(updated.error());
  }
  // No refusal touched the index file.
  EXPECT_EQ(index_text(vault), before);
}

TEST(UpdateLinkIndexForFile, RefusesAVaultThatIsNoFolder) {
  TempDir vault;
  auto updated = update_link_index_for_file((vault / "missing").string(), "a.md");
  ASSERT_FALSE(updated);
  // The refusal names the missing folder by its full path.
  EXPECT_EQ(core::fault_to_string(updated.error()), "笔记目录不存在: " + (vault / "missing").string());
}

TEST(RebuildVaultLinkIndex, AFailedWriteIsReportedAndNoIndexAnswered) {
  TempDir vault;
  vault.write("a.md", "[[b]]");
  std::filesystem::create_directory(vault / kLinkIndexFileName);  // no file can take its place
  auto index = rebuild_vault_link_index(vault.path().string());
  ASSERT_FALSE(index);
  EXPECT_TRUE(core::fault_to_string(index.error()).starts_with("写入链接索引失败: ")) << core::fault_to_string(index.error());
  // The folder in the way stays as it was after the failed write.
  EXPECT_TRUE(std::filesystem::is_directory(vault / kLinkIndexFileName));
}

TEST(UpdateLinkIndexForFile, RacingARebuildLosesNoUpdate) {
  TempDir vault;
  constexpr int kNotes = 16;
  for (int i = 0; i < kNotes; ++i) vault.write(fmt::format("n{}.md", i), "[[old]]");
  ASSERT_TRUE(rebuild_vault_link_index(vault.path().string()));

  std::vector<std::thread> writers;
  // Sixteen writers each save and update their own note while eight rebuilds run. No rebuild may
  // leave a note's entry older than its last update.
  std::thread rebuilder([&] {
    for (int round = 0; round < 8; ++round) EXPECT_TRUE(rebuild_vault_link_index(vault.path().string()));
  });
  for (int i = 0; i < kNotes; ++i) {
    writers.emplace_back([&, i] {
      vault.write(fmt::format("n{}.md", i), fmt::format("[[new{}]]", i));
      auto updated = update_link_index_for_file(vault.path().string(), fmt::format("n{}.md", i));
      EXPECT_TRUE(updated) << core::fault_to_string(updated.error());
    });
  }
  for (auto& writer : writers) writer.join();
  rebuilder.join();

  LinkIndex index = loaded(vault);
  for (int i = 0; i < kNotes; ++i) {
    // Every note ends with its new target.
    EXPECT_EQ(targets(index, fmt::format("n{}.md", i)), std::vector<std::string>{fmt::format("new{}", i)});
  }
  for (const auto& entry : std::filesystem::directory_iterator(vault.path())) {
    // No write leaves a temporary ".qvl-write-" file behind in the vault folder.
    EXPECT_FALSE(entry.path().filename().string().starts_with(".qvl-write-")) << entry.path();
  }
}

// The index a reader was given stays as it was while the reader holds it, however many
// saves change the vault's index meanwhile (the thread-checked run sees a save that
// changes it under a reader).
TEST(UpdateLinkIndexForFile, ReadersRacingSavesSeeWholeIndexes) {
  TempDir vault;
  vault.write("b.md", "# B");
  vault.write("a.md", "[[b]]");
  ASSERT_TRUE(rebuild_vault_link_index(vault.path().string()));

  constexpr int kSaves = 40;
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      for (int i = 0; i < kSaves; ++i) {
        auto context = get_note_link_context(vault.path().string(), "b.md");
        ASSERT_TRUE(context) << core::fault_to_string(context.error());
        // a.md either links b or does not, so a whole index never gives b more than one backlink.
        ASSERT_LE(context->backlinks.size(), 1u);
        if (!context->backlinks.empty()) {
          EXPECT_EQ(context->backlinks[0].relative, "a.md");
        }
      }
    });
  }
  for (int i = 0; i < kSaves; ++i) {
    // Even rounds remove the link and odd ones restore it. The last round, 39, is odd, so the
    // index ends with a.md linking b.
    vault.write("a.md", i % 2 ? "[[b]]" : "no link");
    auto updated = update_link_index_for_file(vault.path().string(), "a.md");
    ASSERT_TRUE(updated) << core::fault_to_string(updated.error());
  }
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(targets(loaded(vault), "a.md"), std::vector<std::string>{"b"});
}

TEST(ApplyNoteChange, GivesTheBacklinksOfAFullComputation) {
  // Builds an entry as a note on disk would give it: the title from the path, the links parsed
  // from the text.
  auto entry = [](const std::string& relative, const std::string& text) {
    return LinkIndexEntry{relative, link_note_title(relative), parse_wiki_links(text)};
  };
  LinkIndex index;
  index.notes.emplace("a.md", entry("a.md", "[[x]] [[Y]]"));
  index.notes.emplace("m.md", entry("m.md", "[[x]] ![[z]]"));
  // The starting backlinks are the full computation, so the first change is applied to a
  // consistent index.
  index.backlinks = compute_backlinks(index.notes);
  // Each change in turn; after every one the backlinks must be what a rebuild computes.
  const std::vector<std::pair<std::string, std::optional<std::string>>> changes = {
      {"b.md", "[[x]] [[x]] [[ y ]]"},   // a new note, a link twice, a key spelled otherwise
      {"a.md", "[[Y]] [[w]]"},           // drops x, keeps Y, adds w
      {"0.md", "[[w]]"},                 // sorts before every source
      {"m.md", "![[x]] [[z]]"},          // an embed is no backlink, a link is
      {"b.md", std::nullopt},            // a note that is gone
      {"gone.md", std::nullopt},         // one that never was
      {"a.md", ""},                      // no links left
  };
  for (const auto& [relative, text] : changes) {
    std::optional<LinkIndexEntry> changed;
    if (text) changed = entry(relative, *text);
    apply_note_change(index, relative, changed);
    EXPECT_EQ(index.backlinks, compute_backlinks(index.notes)) << relative;
    // The entry is present exactly when the change carries text, also for a note that never
    // existed.
    EXPECT_EQ(index.notes.contains(relative), text.has_value()) << relative;
  }
}

TEST(UpdateLinkIndexForFile, JournalsASaveAndLeavesTheIndexFileAsItWas) {
  TempDir vault;
  vault.write("a.md", "[[b]]");
  vault.write("b.md", "[[a]]");
  ASSERT_TRUE(rebuild_vault_link_index(vault.path().string()));
  // The index file text after the rebuild, compared again after three updates.
  const std::string file_before = index_text(vault);

  vault.write("a.md", "[[c]] [[b]]");
  vault.write("c.md", "[[a]]");
  ASSERT_TRUE(update_link_index_for_file(vault.path().string(), "a.md"));
  ASSERT_TRUE(update_link_index_for_file(vault.path().string(), "c.md"));
  std::filesystem::remove(vault / "b.md");
  ASSERT_TRUE(update_link_index_for_file(vault.path().string(), "b.md"));

  // Updates change the index only through the journal; the file keeps the text the rebuild wrote.
  EXPECT_EQ(index_text(vault), file_before);
  EXPECT_TRUE(std::filesystem::exists(vault / kLinkIndexJournalName));
  LinkIndex journaled = loaded(vault);
  auto rebuilt = rebuild_vault_link_index(vault.path().string());
  ASSERT_TRUE(rebuilt);
  // The rebuild stamps its own time, so only that field is copied before comparing.
  journaled.updated_at = rebuilt->updated_at;
  EXPECT_EQ(journaled, *rebuilt);
  EXPECT_FALSE(std::filesystem::exists(vault / kLinkIndexJournalName)) << "a rebuild takes the journal in";
}

TEST(UpdateLinkIndexForFile, AJournalThatDoesNotFitItsIndexFileMakesTheIndexDamaged) {
  struct Case {
    std::string name;
    // The spoil function is given the vault, the index file's text from before the update, and the
    // journal's text after it.
    std::function<void(TempDir&, const std::string& file, const std::string& journal)> spoil;
  };
  const std::vector<Case> cases = {
      {"index file replaced by an older copy",
       [](TempDir& v, const std::string& file, const std::string&) {
         // A rename puts a new file in place holding the text the index had before the update, and
         // even this must count as damaged.
         v.write("copy", file);
         std::filesystem::rename(v / "copy", v / kLinkIndexFileName);
       }},
      {"last line cut short",
       [](TempDir& v, const std::string&, const std::string& journal) {
         // Three bytes are cut off the journal's end.
         v.write(kLinkIndexJournalName, journal.substr(0, journal.size() - 3));
       }},
      {"a line that is no change",
       [](TempDir& v, const std::string&, const std::string& journal) {
         // A well-formed line whose relative is a number.
         v.write(kLinkIndexJournalName, journal + "{\"relative\":1}\n");
       }},
  };
  for (const auto& c : cases) {
    TempDir vault;
    vault.write("a.md", "[[b]]");
    vault.write("b.md", "");
    ASSERT_TRUE(rebuild_vault_link_index(vault.path().string()));
    const std::string file = index_text(vault);
    vault.write("a.md", "[[c]]");
    ASSERT_TRUE(update_link_index_for_file(vault.path().string(), "a.md"));
    c.spoil(vault, file, vault.read(kLinkIndexJournalName));

    auto index = load_link_index(vault.path());
    ASSERT_FALSE(index) << c.name;
    EXPECT_TRUE(index.error().damaged) << c.name;
    // The next save builds it again whole, from the notes.
    vault.write("b.md", "[[a]]");
    // The next save, of another note, rebuilds the whole index from the notes. a.md keeps its
    // journaled target c, and b's new link gives a its backlink.
    ASSERT_TRUE(update_link_index_for_file(vault.path().string(), "b.md")) << c.name;
    LinkIndex after = loaded(vault);
    EXPECT_EQ(targets(after, "a.md"), std::vector<std::string>{"c"}) << c.name;
    EXPECT_EQ(after.backlinks.at("a"), std::vector<std::string>{"b.md"}) << c.name;
  }
}

}  // namespace
}  // namespace qvl::app
