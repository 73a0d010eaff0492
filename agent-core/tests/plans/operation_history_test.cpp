/*
 * Tests the per-vault operation history: one JSON record per plan id, pending markers beside the
 * records, and the scan that lists pending plans. The History fixture puts a configuration folder
 * and a vault in one temporary folder, and sample_plan gives the plan stored in kGoldenRecord. The
 * tests pin id validation, byte-exact round trips and file modes. They also pin refusal to
 * overwrite unreadable or damaged records and how markers follow a plan's status. A Pending save
 * writes a marker and later statuses remove it, while the scan reads only marked records unless a
 * marker is damaged.
 */
#include "plans/operation_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/base64.h"
#include "golden_record.h"
#include "vault/canonical_vault.h"
#include "plans/plan.h"
#include "as_unprivileged_user.h"
#include "temp_dir.h"
#include "vault/vault_hash.h"

namespace qvl::core {
namespace {

namespace fs = std::filesystem;
using qvl::testing::TempDir;

// A configuration folder and a vault in one temporary folder.
struct History {
  // Declared first because config and vault are initialised from it in member order.
  TempDir dir;
  fs::path config = dir.path() / "config";
  CanonicalVault vault = make_vault(dir, "vault");

  // Creates the folder before calling canonical_vault and dereferences its result as a success.
  static CanonicalVault make_vault(const TempDir& dir, const char* name) {
    fs::create_directories(dir.path() / name);
    return *canonical_vault(dir.path() / name);
  }
  // The layout the tests expect is <config>/agent-history/<vault hash>/<id>.json, with markers at
  // pending/<id>.pending under the same folder.
  fs::path folder() const { return config / "agent-history" / vault_hash(vault); }
  fs::path record(std::string_view id) const { return folder() / (std::string(id) + ".json"); }
  fs::path marker(std::string_view id) const { return folder() / "pending" / (std::string(id) + ".pending"); }
  void put(std::string_view id, std::string_view bytes) const {
    fs::create_directories(folder());
    // TempDir::write takes a path relative to the temporary root, hence fs::relative.
    dir.write(fs::relative(record(id), dir.path()).native(), bytes);
  }
  std::string bytes(std::string_view id) const { return TempDir::read_file(record(id)); }
};

// The golden record's plan (kGoldenRecord) under `id` and `status`; only a committed plan
// carries a result.
Plan sample_plan(std::string id, PlanStatus status = PlanStatus::Committed) {
  // Its changes cover a created note (no before), a removed note (no after) and an empty note
  // given content, so both absent and empty bytes are encoded.
  Plan plan;
  plan.id = std::move(id);
  plan.generation = "0b6f3a52-1c1e-4c9b-9d1e-2f1b7a9c4d10";
  plan.vault = "/home/u/笔记";
  plan.operation = "move_note";
  plan.changes = {make_change("日记/新.md", std::nullopt, "# 新\n"), make_change("旧.md", "# 新\n", std::nullopt),
                  make_change("empty.md", "", "x")};
  plan.directories = {"日记"};
  plan.warnings = {"已更新 1 个链接"};
  plan.moves = {{"a.md", "b.md"}, {"旧.md", "日记/新.md"}};
  plan.observed = {{"a.md", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                   {"旧.md", "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"}};
  plan.fingerprint = "5b1e0c6f2f3d4a9e8c7b6a5d4c3b2a1908f7e6d5c4b3a2918f7e6d5c4b3a2910";
  plan.status = status;
  // Only a Committed plan carries a result, and any other status gets JSON null, so one id can be
  // saved at several statuses and compared with sample_plan.
  plan.result = status == PlanStatus::Committed
                    ? Json{{"moves", Json::array({{{"from", "旧.md"}, {"to", "日记/新.md"}}})},
                           {"operationId", plan.id},
                           {"paths", Json::array({{{"path", "日记/新.md"}, {"revision", "aa:bb"}}})},
                           {"status", "committed"},
                           {"warnings", Json::array()},
                           {"written", 2}}
                    : Json(nullptr);
  return plan;
}

// Valid ids are ASCII letters, digits and hyphens up to 100 bytes, including the empty id. The
// last row is 99 bytes plus é, which takes two bytes in UTF-8, so it is 101 bytes and refused.
TEST(OperationRecordPath, AcceptsLettersDigitsAndHyphensUpTo100Bytes) {
  History h;
  struct Case {
    std::string id;
    bool valid;
  };
  for (const auto& [id, valid] : std::vector<Case>{{"op-7", true},
                                                  {"ABC-xyz-0123456789", true},
                                                  {"", true},
                                                  {std::string(100, 'a'), true},
                                                  {std::string(101, 'a'), false},
                                                  {"a_b", false},
                                                  {"a.b", false},
                                                  {"a b", false},
                                                  {"a/b", false},
                                                  {"..", false},
                                                  {"操作", false},
                                                  {std::string("a\0b", 3), false},
                                                  {std::string(99, 'a') + "é", false}}) {
    EXPECT_EQ(is_valid_operation_id(id), valid) << id;
    auto path = operation_record_path(h.config, h.vault, id);
    if (valid) {
      ASSERT_TRUE(path) << id;
      EXPECT_EQ(*path, h.record(id));
    } else {
      ASSERT_FALSE(path) << id;
      EXPECT_EQ(path.error(), new_fault("INVALID_ARGUMENT", "无效操作标识")) << id;
    }
  }
  // Only operation_record_path ran here, so it created the history folder, with mode 0700.
  struct stat info {};
  ASSERT_EQ(::stat(h.folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Records are kept under vault_hash, so an id saved for one vault is not found for the other.
TEST(OperationHistory, TwoVaultsNeverShareRecords) {
  History h;
  CanonicalVault other = History::make_vault(h.dir, "other");
  ASSERT_TRUE(save_operation_record(h.config, h.vault, sample_plan("op-1")));
  EXPECT_TRUE(*find_operation_record(h.config, h.vault, "op-1"));
  EXPECT_FALSE(*find_operation_record(h.config, other, "op-1"));
  EXPECT_NE(history_dir(h.config, h.vault), history_dir(h.config, other));
}

TEST(OperationHistory, RecordRoundTripIsByteExact) {
  History h;
  Plan plan = sample_plan("op-7");
  ASSERT_TRUE(save_operation_record(h.config, h.vault, plan));
  // The saved bytes must equal the golden text exactly and the file is 0600. Loading and then
  // saving again reproduces the same bytes.
  EXPECT_EQ(h.bytes("op-7"), kGoldenRecord);
  struct stat info {};
  ASSERT_EQ(::stat(h.record("op-7").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto loaded = load_operation_record(h.config, h.vault, "op-7");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, plan);
  ASSERT_TRUE(save_operation_record(h.config, h.vault, *loaded));
  EXPECT_EQ(h.bytes("op-7"), kGoldenRecord);
}

TEST(OperationHistory, OnlyAMissingFileIsNoRecord) {
  History h;
  // find reports a missing file as success holding false. load reports the same case as IO_ERROR
  // with the system's message, and the folder exists afterwards.
  auto found = find_operation_record(h.config, h.vault, "never");
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
  auto loaded = load_operation_record(h.config, h.vault, "never");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), new_fault("IO_ERROR", "No such file or directory (os error 2)"));
  EXPECT_TRUE(fs::is_directory(h.folder()));

  EXPECT_EQ(find_operation_record(h.config, h.vault, "a.b").error().code, "INVALID_ARGUMENT");
}

TEST(OperationHistory, LoadRefusesRecordsThatDoNotReadOrDecode) {
  History h;
  std::string three_bytes = base64_encode("abc");
  // Replaces one quoted Base64 field of the golden text; 6 is that field's length including both
  // quotes.
  auto with_after = [&](std::string after) {
    std::string text = kGoldenRecord;
    text.replace(text.find("\"eA==\""), 6, after);
    return text;
  };
  h.put("ok", with_after('"' + three_bytes + '"'));
  EXPECT_TRUE(load_operation_record(h.config, h.vault, "ok"));

  struct Case {
    std::string bytes;
    std::string message;  // empty: the reader's own text
  };
  // The first three rows break the Base64 padding or alphabet and get one fixed message. The last
  // two, trailing bytes and a record missing fields, keep the reader's own message.
  for (const auto& [bytes, message] : std::vector<Case>{{with_after("\"eA=\""), "恢复数据损坏"},
                                                        {with_after("\"eA\""), "恢复数据损坏"},
                                                        {with_after("\"e*==\""), "恢复数据损坏"},
                                                        {kGoldenRecord + "x", ""},
                                                        {"{\"id\": \"x\"}", ""}}) {
    h.put("bad", bytes);
    auto loaded = load_operation_record(h.config, h.vault, "bad");
    ASSERT_FALSE(loaded) << bytes;
    EXPECT_EQ(loaded.error().code, "INVALID_RECORD");
    if (!message.empty()) {
      EXPECT_EQ(loaded.error().message, message);
    } else {
      EXPECT_FALSE(loaded.error().message.empty());
      EXPECT_NE(loaded.error().message, "恢复数据损坏");
    }
  }
}

TEST(OperationHistory, ADamagedOrUnreadableRecordIsNeverOverwritten) {
  History h;
  Plan plan = sample_plan("op-1", PlanStatus::Pending);

  // A truncated JSON text and a record with bad Base64 padding. save reads the existing record
  // first, refuses with INVALID_RECORD, leaves the bytes and writes no marker, and find then
  // reports an error rather than no record.
  for (std::string damaged : {std::string("{\"id\": \"op-1\", tr"), [] {
         std::string text = kGoldenRecord;
         return text.replace(text.find("\"eA==\""), 6, "\"eA=\"");
       }()}) {
    h.put("op-1", damaged);
    auto saved = save_operation_record(h.config, h.vault, plan);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, "INVALID_RECORD");
    EXPECT_EQ(h.bytes("op-1"), damaged);
    EXPECT_FALSE(fs::exists(h.marker("op-1")));
    EXPECT_FALSE(find_operation_record(h.config, h.vault, "op-1"));
  }

  // A FIFO under the record's name is never read, and never taken for no record.
  fs::remove(h.record("op-1"));
  // A FIFO in the record's place gives IO_ERROR to save and an error to find, and it is still a
  // FIFO afterwards.
  ASSERT_EQ(::mkfifo(h.record("op-1").c_str(), 0600), 0);
  auto saved = save_operation_record(h.config, h.vault, plan);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code, "IO_ERROR");
  EXPECT_TRUE(fs::is_fifo(h.record("op-1")));
  EXPECT_FALSE(find_operation_record(h.config, h.vault, "op-1"));
}

TEST(OperationHistory, ARecordWithoutReadPermissionIsNeverOverwritten) {
  History h;
  ASSERT_TRUE(save_operation_record(h.config, h.vault, sample_plan("op-1")));
  std::string stored = h.bytes("op-1");
  fs::permissions(h.record("op-1"), fs::perms::none);
  // Permission bits do not bind root: the save runs as the records' unprivileged owner.
  bool refused = qvl::testing::as_unprivileged_user(h.dir.path(), [&] {
    auto saved = save_operation_record(h.config, h.vault, sample_plan("op-1", PlanStatus::Planned));
    return !saved && saved.error() == new_fault("IO_ERROR", "Permission denied (os error 13)");
  });
  // Read permission is restored before the checks because h.bytes must read the file.
  fs::permissions(h.record("op-1"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(refused) << "the save did not fail with Permission denied";
  EXPECT_EQ(h.bytes("op-1"), stored);
}

std::vector<std::string> ids_of(const std::vector<Plan>& plans) {
  std::vector<std::string> ids;
  for (const auto& plan : plans) ids.push_back(plan.id);
  return ids;
}

TEST(PendingRecords, FollowTheRecordsThroughTheirStates) {
  History h;
  EXPECT_TRUE(pending_operation_records(h.config, h.vault)->empty());  // no history at all

  // b is saved before a, yet the list comes back as a then b.
  ASSERT_TRUE(save_operation_record(h.config, h.vault, sample_plan("b", PlanStatus::Pending)));
  ASSERT_TRUE(save_operation_record(h.config, h.vault, sample_plan("a", PlanStatus::Pending)));
  ASSERT_TRUE(save_operation_record(h.config, h.vault, sample_plan("c", PlanStatus::Planned)));
  EXPECT_TRUE(fs::is_regular_file(h.marker("a")));
  // A Planned save writes no marker; a Pending one does.
  EXPECT_FALSE(fs::exists(h.marker("c")));
  auto pending = pending_operation_records(h.config, h.vault);
  ASSERT_TRUE(pending);
  EXPECT_EQ(ids_of(*pending), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ((*pending)[0], sample_plan("a", PlanStatus::Pending));

  Plan committed = sample_plan("a");
  ASSERT_TRUE(save_operation_record(h.config, h.vault, committed));
  Plan rolled_back = sample_plan("b", PlanStatus::RolledBack);
  ASSERT_TRUE(save_operation_record(h.config, h.vault, rolled_back));
  // Saving the same ids as Committed and as RolledBack removes both markers.
  EXPECT_FALSE(fs::exists(h.marker("a")));
  EXPECT_FALSE(fs::exists(h.marker("b")));
  EXPECT_TRUE(pending_operation_records(h.config, h.vault)->empty());
}

TEST(PendingRecords, TheScanReadsOnlyMarkedRecords) {
  History h;
  // A damaged committed record stays out of the way of every call: only records that
  // may be pending are read.
  h.put("old", "not a record");
  ASSERT_TRUE(save_operation_record(h.config, h.vault, sample_plan("live", PlanStatus::Pending)));
  auto pending = pending_operation_records(h.config, h.vault);
  ASSERT_TRUE(pending) << pending.error().message;
  EXPECT_EQ(ids_of(*pending), std::vector<std::string>{"live"});

  // A marked record that is damaged stops the scan.
  h.put("live", "{");
  EXPECT_EQ(pending_operation_records(h.config, h.vault).error(), new_fault("INVALID_RECORD", "恢复记录损坏"));
}

TEST(PendingRecords, StaleMarkersAreRemoved) {
  History h;
  ASSERT_TRUE(save_operation_record(h.config, h.vault, sample_plan("done")));
  // Left behind by a crash between the marker and the record, or by a failed removal.
  ASSERT_TRUE(write_pending_marker(h.config, h.vault, "done"));
  ASSERT_TRUE(write_pending_marker(h.config, h.vault, "never-saved"));
  // One marker belongs to a record that is no longer Pending and the other has no record at all.
  // The scan removes both and returns nothing.
  EXPECT_TRUE(pending_operation_records(h.config, h.vault)->empty());
  EXPECT_FALSE(fs::exists(h.marker("done")));
  EXPECT_FALSE(fs::exists(h.marker("never-saved")));
  // A temporary file of an interrupted marker write is no marker.
  h.dir.write(fs::relative(h.folder() / "pending" / ".qvl-write-1.tmp", h.dir.path()).native(), "x");
  EXPECT_TRUE(pending_operation_records(h.config, h.vault)->empty());
}

TEST(PendingRecords, ADamagedMarkerFallsBackToTheWholeHistoryAndRepairsIt) {
  History h;
  ASSERT_TRUE(save_operation_record(h.config, h.vault, sample_plan("p", PlanStatus::Pending)));
  ASSERT_TRUE(save_operation_record(h.config, h.vault, sample_plan("q")));
  fs::remove(h.marker("p"));  // lost with the damage
  auto pending_dir = fs::relative(h.folder() / "pending", h.dir.path()).native();
  for (std::string damaged : {"bad_name.pending", "wrong.pending"}) {
    // Both marker files hold text that is not their id, and bad_name is no valid id. The scan then
    // reads the whole history, finds p by its Pending status, writes p's marker again and removes
    // both damaged files.
    h.dir.write(pending_dir + "/" + damaged, "not-its-id");
  }
  auto pending = pending_operation_records(h.config, h.vault);
  ASSERT_TRUE(pending) << pending.error().message;
  EXPECT_EQ(ids_of(*pending), std::vector<std::string>{"p"});
  EXPECT_TRUE(fs::exists(h.marker("p")));
  EXPECT_FALSE(fs::exists(h.folder() / "pending" / "bad_name.pending"));
  EXPECT_FALSE(fs::exists(h.folder() / "pending" / "wrong.pending"));

  // The whole history is read then, so a damaged record anywhere stops it.
  h.dir.write(pending_dir + "/x.pending", "y");
  h.put("broken", "[]");
  EXPECT_EQ(pending_operation_records(h.config, h.vault).error(), new_fault("INVALID_RECORD", "恢复记录损坏"));
}

TEST(PendingRecords, ARecordUnderAnotherFileNameIsDamaged) {
  History h;
  std::string text = kGoldenRecord;
  // 11 is the length of "committed" with its quotes, so only the status becomes pending; the
  // record still holds id op-7 under the file name copy.
  text.replace(text.find("\"committed\",\n  \"result\""), 11, "\"pending\"");
  h.put("copy", text);  // holds "op-7"
  ASSERT_TRUE(write_pending_marker(h.config, h.vault, "copy"));
  EXPECT_EQ(pending_operation_records(h.config, h.vault).error(), new_fault("INVALID_RECORD", "恢复记录损坏"));
}

TEST(PendingRecords, NoRecordTurnsPendingWithoutItsMarker) {
  History h;
  ASSERT_TRUE(save_operation_record(h.config, h.vault, sample_plan("op-7", PlanStatus::Planned)));
  std::string before = h.bytes("op-7");
  // A plain file in place of the marker folder makes the marker write fail. The save then fails
  // with IO_ERROR and the Planned record keeps its bytes.
  h.dir.write(fs::relative(h.folder() / "pending", h.dir.path()).native(), "a file in the marker folder's place");
  auto saved = save_operation_record(h.config, h.vault, sample_plan("op-7", PlanStatus::Pending));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code, "IO_ERROR");
  EXPECT_EQ(h.bytes("op-7"), before);
}

}  // namespace
}  // namespace qvl::core
