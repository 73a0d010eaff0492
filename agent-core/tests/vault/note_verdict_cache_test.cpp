#include "vault/note_verdict_cache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "directory_handle.h"
#include "file_stamp.h"
#include "tools/note_listing.h"
#include "temp_dir.h"

namespace qvl::core {
namespace {

class NoteVerdicts : public ::testing::Test {
 protected:
  CanonicalVault vault() {
    auto v = canonical_vault(dir_.path());
    EXPECT_TRUE(v);
    return *v;
  }

  Json list(const Json& args, NoteVerdictCache* cache) {
    auto result = list_notes(vault(), args, cache);
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
    return result ? *result : Json();
  }

  // The argument sets under which the cached answer must equal the plain one: pages that
  // leave most notes to the verdicts, one that leaves all of them, and a path query.
  void expect_same_answers(NoteVerdictCache& cache, const std::string& when) {
    // The one that reads no note comes first: a listing that reads a note refreshes its
    // verdict, which would hide a stale one from the others.
    for (const Json& args : {Json{{"limit", 0}}, Json{{"offset", 5}, {"limit", 2}},
                             Json{{"query", "note"}, {"limit", 1}}, Json{{"query", "good"}}, Json::object()}) {
      EXPECT_EQ(list(args, &cache), list(args, nullptr)) << when << ", " << args.dump();
    }
  }

  // Waits until the file clock has moved past every note's change time, so that a cache
  // with no settle time keeps the verdicts of what is there now.
  void let_notes_settle() {
    auto root = sys::DirectoryHandle::open(dir_.path());
    ASSERT_TRUE(root);
    std::int64_t newest = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      auto stamp = sys::stamp_beneath(*root, std::filesystem::relative(entry.path(), dir_.path()).string());
      ASSERT_TRUE(stamp);
      newest = std::max(newest, stamp->ctime_ns);
    }
    while (sys::file_clock_now_ns() <= newest) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  sys::FileStamp stamp(const std::string& relative) {
    auto root = sys::DirectoryHandle::open(dir_.path());
    EXPECT_TRUE(root);
    auto s = sys::stamp_beneath(*root, relative);
    EXPECT_TRUE(s);
    return *s;
  }

  testing::TempDir dir_;
};

// Each change is made right after a listing filled the cache, in the same tick of the
// clock where it can be, and the next listing must see it as a reading of every note does.
TEST_F(NoteVerdicts, CachedListingsAnswerAsReadingEveryNoteAfterChanges) {
  const std::string good(40, 'g');
  const std::string bad = std::string(39, 'b') + "\xFF";
  struct Change {
    std::string name;
    std::function<void(testing::TempDir&)> apply;
  };
  const std::vector<Change> changes = {
      {"rewrite of the same size to bytes that are not UTF-8",
       [&](testing::TempDir& d) { d.write("sub/note03.md", bad); }},
      {"rewrite of the same size back to UTF-8", [&](testing::TempDir& d) { d.write("sub/note03.md", good); }},
      {"rewrite of the same size with the old modification time put back",
       [&](testing::TempDir& d) {
         struct stat before;
         ASSERT_EQ(::stat((d / "note04.md").c_str(), &before), 0);
         d.write("note04.md", bad);
         struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, (d / "note04.md").c_str(), times, 0), 0);
       }},
      {"touch", [&](testing::TempDir& d) {
         ASSERT_EQ(::utimensat(AT_FDCWD, (d / "note06.md").c_str(), nullptr, 0), 0);
       }},
      {"replace by rename with a note of the same size that is not UTF-8",
       [&](testing::TempDir& d) {
         d.write("new.tmp", bad);
         ASSERT_EQ(std::rename((d / "new.tmp").c_str(), (d / "note07.md").c_str()), 0);
       }},
      {"replace by rename with a UTF-8 note",
       [&](testing::TempDir& d) {
         d.write("new.tmp", good);
         ASSERT_EQ(std::rename((d / "new.tmp").c_str(), (d / "note05.md").c_str()), 0);
       }},
      {"two notes swapped by rename",
       [&](testing::TempDir& d) {
         ASSERT_EQ(std::rename((d / "note01.md").c_str(), (d / "swap.tmp").c_str()), 0);
         ASSERT_EQ(std::rename((d / "note08.md").c_str(), (d / "note01.md").c_str()), 0);
         ASSERT_EQ(std::rename((d / "swap.tmp").c_str(), (d / "note08.md").c_str()), 0);
       }},
      {"a note removed", [&](testing::TempDir& d) { std::filesystem::remove(d / "note02.md"); }},
      {"a note added", [&](testing::TempDir& d) { d.write("note99.md", bad); }},
      {"a note shortened", [&](testing::TempDir& d) { d.write("note09.md", "g"); }},
  };
  for (int i = 0; i < 10; ++i) {
    dir_.write((i == 3 ? "sub/" : "") + fmt::format("note{:02}.md", i), i % 4 == 1 ? bad : good);
  }
  NoteVerdictCache cache(0);
  for (const Change& change : changes) {
    let_notes_settle();
    list(Json{{"limit", 0}}, &cache);
    const std::uint64_t hits_before = cache.hits();
    expect_same_answers(cache, "before " + change.name);
    // The answers above came from the verdicts, else this test would prove nothing.
    EXPECT_GT(cache.hits(), hits_before) << change.name;
    change.apply(dir_);
    expect_same_answers(cache, "after " + change.name);
  }
}

// Enough notes that the stamps are taken on several threads: the answers keep the order
// and the counts of the plain listing.
TEST_F(NoteVerdicts, LargeVaultsAnswerAsReadingEveryNote) {
  for (int i = 0; i < 3000; ++i) {
    dir_.write(fmt::format("f{}/n{:04}.md", i % 7, i), i % 97 == 5 ? "bad \xC0\x80" : fmt::format("good {}", i));
  }
  NoteVerdictCache cache(0);
  let_notes_settle();
  list(Json{{"limit", 0}}, &cache);
  dir_.write("f3/n0003.md", "bad\xFF");
  dir_.write("f5/n0005.md", "good");
  const std::uint64_t hits_before = cache.hits();
  for (const Json& args : {Json{{"limit", 0}}, Json{{"offset", 1500}, {"limit", 100}}, Json{{"offset", 2950}},
                           Json{{"query", "f6/"}, {"offset", 200}}}) {
    EXPECT_EQ(list(args, &cache), list(args, nullptr)) << args.dump();
  }
  EXPECT_GT(cache.hits(), hits_before + 2000);
}

TEST_F(NoteVerdicts, NotesJustWrittenAreReadAgainEveryTime) {
  for (int i = 0; i < 5; ++i) dir_.write(fmt::format("n{}.md", i), "fresh");
  NoteVerdictCache cache;  // the process's settle time: these change times are too recent
  list(Json{{"limit", 0}}, &cache);
  list(Json{{"limit", 0}}, &cache);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.hits(), 0u);
}

TEST_F(NoteVerdicts, AnswersOnlyForTheWholeStampAndOnlyForRegularFiles) {
  dir_.write("a.md", "text");
  let_notes_settle();
  auto root = sys::DirectoryHandle::open(dir_.path());
  ASSERT_TRUE(root);
  std::string bytes;
  auto read = sys::read_stamped_file_beneath(*root, "a.md", bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(bytes, "text");
  EXPECT_EQ(*read, stamp("a.md"));
  auto local = sys::stat_is_authoritative(*root);
  ASSERT_TRUE(local);
  ASSERT_TRUE(*local);

  NoteVerdictCache cache(0);
  cache.remember(*read, true, sys::file_clock_now_ns(), true);
  EXPECT_EQ(cache.find(*read), std::optional<bool>(true));
  for (auto change : std::vector<std::function<void(sys::FileStamp&)>>{
           [](sys::FileStamp& s) { ++s.device; }, [](sys::FileStamp& s) { ++s.inode; },
           [](sys::FileStamp& s) { ++s.size; }, [](sys::FileStamp& s) { ++s.mtime_ns; },
           [](sys::FileStamp& s) { ++s.ctime_ns; }, [](sys::FileStamp& s) { s.regular = false; }}) {
    sys::FileStamp other = *read;
    change(other);
    EXPECT_EQ(cache.find(other), std::nullopt);
  }

  // Not kept: a change time not before the clock read before opening, a file system whose
  // stat may lag, a file that is not regular.
  NoteVerdictCache strict(0);
  strict.remember(*read, true, read->ctime_ns, true);
  strict.remember(*read, false, sys::file_clock_now_ns(), true);
  ASSERT_EQ(::mkfifo((dir_ / "pipe.md").c_str(), 0600), 0);
  auto fifo = sys::read_stamped_file_beneath(*root, "pipe.md", bytes);
  ASSERT_TRUE(fifo);
  EXPECT_FALSE(fifo->regular);
  strict.remember(*fifo, true, sys::file_clock_now_ns() + 1'000'000'000'000, true);
  EXPECT_EQ(strict.size(), 0u);

  // A link is never read through, and its stamp is not a regular file's.
  std::filesystem::create_symlink("a.md", dir_ / "link.md");
  EXPECT_FALSE(stamp("link.md").regular);
  EXPECT_FALSE(sys::read_stamped_file_beneath(*root, "link.md", bytes));
}

}  // namespace
}  // namespace qvl::core
