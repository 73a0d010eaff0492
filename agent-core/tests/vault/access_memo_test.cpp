/*
 * Tests how AccessMemo lets load_access skip reading a stored grant that has settled and not
 * changed. StoredGrant writes a grant file and a "times" file carrying its stamps, so a change can
 * later copy those stamps back onto the grant and hide behind them. Each case loads twice to get
 * one unopened hit, changes the file, and loads again. It then checks that the memo counted no
 * further unopened hit and that the answer matches what the file now holds.
 */
#include "vault/access_memo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "file_changes.h"
#include "temp_dir.h"

namespace qvl::core {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::copy_times;
using testing::let_the_file_clock_pass;
using testing::write_in_place;

// A stored grant whose token starts with "a", so a rewrite in place can change one byte
// and keep the size.
struct StoredGrant {
  TempDir dir;
  fs::path config = dir.path();
  fs::path file = config / kAccessFileName;
  std::string text;

  StoredGrant() {
    Access grant = default_access();
    grant.generation = "g-1";
    grant.token = "a-token";
    text = R"({"enabled":false,"vaultPath":"","write":false,"manage":false,"export":false,)"
           R"("imageDirectories":[],"externalDirectories":[],"exportDirectory":"",)"
           R"("generation":"g-1","token":"a-token"})";
    dir.write(std::string(kAccessFileName), text);
    dir.write("times", "");
    // "times" keeps the grant file's original stamps, which the cases copy back after rewriting
    // it.
    copy_times(file, config / "times");
  }
};

TEST(AccessMemo, SeesEveryChangeOfASettledGrantOnTheNextLoad) {
  struct Case {
    std::string name;
    std::function<void(StoredGrant&)> change;
    std::string token;  // empty: the load fails
  };
  // "b-token" has the same length as "a-token", so swapping one for the other keeps the file size.
  const std::string other = std::string("b") + std::string("-token");
  std::vector<Case> cases{
      {"replaced by a file of the same size and times",
       [&](StoredGrant& g) {
         // The new file keeps everything before the token and ends with the other token and the
         // same closing, so its size matches; it then takes the old times and is renamed over the
         // grant.
         g.dir.write("new.json", g.text.substr(0, g.text.find("a-token")) + other + "\"}");
         copy_times(g.config / "times", g.config / "new.json");
         fs::rename(g.config / "new.json", g.file);
       },
       other},
      {"rewritten in place, size and times kept",
       [&](StoredGrant& g) {
         std::string changed = g.text;
         // A single byte changes in place and the stamps are restored, so neither size nor times
         // show the change.
         changed[changed.find("a-token")] = 'b';
         write_in_place(g.file, changed);
         copy_times(g.config / "times", g.file);
       },
       other},
      {"truncated", [](StoredGrant& g) { fs::resize_file(g.file, 5); }, ""},
      {"chmod-ed only", [](StoredGrant& g) { fs::permissions(g.file, fs::perms::owner_read); }, "a-token"},
      {"touched only",
       [](StoredGrant& g) { ASSERT_EQ(::utimensat(AT_FDCWD, g.file.c_str(), nullptr, 0), 0); }, "a-token"},
      {"removed", [](StoredGrant& g) { fs::remove(g.file); }, "default"},
      {"replaced by a folder",
       [](StoredGrant& g) {
         fs::remove(g.file);
         fs::create_directory(g.file);
       },
       ""},
  };
  for (auto& c : cases) {
    StoredGrant grant;
    // With the file clock moved on and a memo built with 0, the second load is answered without
    // opening the file, which makes one unopened hit.
    let_the_file_clock_pass();
    AccessMemo memo(0);
    ASSERT_TRUE(load_access(grant.config, memo)) << c.name;
    auto again = load_access(grant.config, memo);
    ASSERT_TRUE(again) << c.name;
    EXPECT_EQ(again->token, "a-token") << c.name;
    const auto hits = memo.unopened_hits();
    EXPECT_EQ(hits, 1u) << c.name << ": a settled, unchanged grant is not read again";

    c.change(grant);
    auto after = load_access(grant.config, memo);
    // An unchanged count means the third load opened the file.
    EXPECT_EQ(memo.unopened_hits(), hits) << c.name << ": the changed grant was read again";
    if (c.token.empty()) {
      EXPECT_FALSE(after) << c.name;
    } else if (c.token == "default") {
      ASSERT_TRUE(after) << c.name;
      EXPECT_NE(after->token, "a-token") << c.name;
      EXPECT_FALSE(after->enabled) << c.name;
    } else {
      ASSERT_TRUE(after) << c.name << ": " << after.error().message;
      EXPECT_EQ(after->token, c.token) << c.name;
    }
  }
}

TEST(AccessMemo, OpensAGrantSavedJustBeforeOnEveryLoad) {
  // With the default settling time a grant written a moment ago is read on every load,
  // so two saves inside one tick of the file clock cannot hide behind one stamp.
  StoredGrant grant;
  AccessMemo memo;
  // The grant was written just before, so neither load is answered from the memo.
  ASSERT_TRUE(load_access(grant.config, memo));
  ASSERT_TRUE(load_access(grant.config, memo));
  EXPECT_EQ(memo.unopened_hits(), 0u);
}

TEST(AccessMemo, DrawsFreshIdentifiersForAGrantWithoutThemOnEveryLoad) {
  TempDir dir;
  dir.write(std::string(kAccessFileName), R"({"enabled":false})");
  let_the_file_clock_pass();
  AccessMemo memo(0);
  auto first = load_access(dir.path(), memo);
  auto second = load_access(dir.path(), memo);
  ASSERT_TRUE(first && second);
  // A grant file without generation and token gets newly drawn ones on each load, so it is never
  // answered from the memo.
  EXPECT_NE(first->generation, second->generation);
  EXPECT_NE(first->token, second->token);
  EXPECT_EQ(memo.unopened_hits(), 0u);
}

}  // namespace
}  // namespace qvl::core
