/*
 * Tests reading and saving note files. Reads drop one leading mark and refuse anything that is not
 * a regular UTF-8 file, and snapshots carry a revision tied to the stored bytes. Page saves write
 * bytes exactly, check a given revision, respect the vault operation lock and refuse targets
 * outside the vault. Further tests cover a folder swapped for a link mid-save, agent saves that
 * need granted access and a read revision, and a forked child killed mid-save that must leave one
 * whole version.
 */
#include "vault/note_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/sha256.h"
#include "faulty_commit_files.h"
#include "file_facts.h"
#include "vault/operation_lock.h"
#include "plans/note_revision.h"
#include "temp_dir.h"
#include "vault/access.h"
#include "vault/write_atomic.h"

namespace qvl::app {
namespace {

namespace fs = std::filesystem;

// Mark that reads strip once from the front of a note.
constexpr std::string_view kMark = "\xEF\xBB\xBF";

class NoteFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(vault_); }

  // Arguments as the page sends them: absolute path, content, vault path, no access generation,
  // and the optional revision the editor last read.
  WriteFileArgs page_save(std::string_view relative, std::string content,
                          std::optional<std::string> expected = std::nullopt) const {
    return WriteFileArgs{(vault_ / relative).native(), std::move(content), vault_.native(), std::nullopt,
                         std::move(expected), {}};
  }
  // Revision expected for these bytes at a vault-relative path; the snapshot test shows it ends
  // with ':' and the SHA-256 hex of the stored bytes.
  std::string revision(std::string_view relative, std::string_view bytes) const {
    return core::note_revision(vault_, relative, bytes);
  }

  testing::TempDir dir_;
  fs::path vault_ = dir_ / "vault";
  std::optional<fs::path> config_ = dir_ / "config";
};

TEST_F(NoteFilesTest, ReadsRemoveOneMarkAndRefuseWhatIsNoFile) {
  dir_.write("vault/bom.md", std::string(kMark) + std::string(kMark) + "正文");
  dir_.write("vault/only-mark.md", kMark);
  dir_.write("vault/bad.md", "ab\xC3(");
  // Only one mark is removed. read_binary_file keeps every byte and does no UTF-8 check.
  EXPECT_EQ(read_file((vault_ / "bom.md").native()).value(), std::string(kMark) + "正文");
  EXPECT_EQ(read_file((vault_ / "only-mark.md").native()).value(), "");
  EXPECT_EQ(read_binary_file((vault_ / "only-mark.md").native()).value(), kMark);
  EXPECT_EQ(read_binary_file((vault_ / "bad.md").native()).value(), "ab\xC3(");
  ASSERT_EQ(::mkfifo((vault_ / "pipe.md").c_str(), 0600), 0);

  const std::pair<std::string, std::string> refused[] = {
      {(vault_ / "gone.md").native(), "文件不存在: " + (vault_ / "gone.md").native()},
      {vault_.native(), "路径不是文件: " + vault_.native()},
      {(vault_ / "pipe.md").native(), "路径不是文件: " + (vault_ / "pipe.md").native()},
      {(vault_ / "bad.md").native(), "读取失败: invalid UTF-8 sequence at byte 2"},
  };
  for (const auto& [path, text] : refused) {
    auto answer = read_file(path);
    ASSERT_FALSE(answer) << path;
    EXPECT_EQ(core::fault_to_string(answer.error()), text);
  }
}

TEST_F(NoteFilesTest, SnapshotRevisionCoversTheStoredBytes) {
  std::string stored = std::string(kMark) + "# 标题\n";
  dir_.write("vault/a/bom.md", stored);
  dir_.write("outside.md", "x");
  // The vault path may end with a separator. The revision covers the stored bytes with the mark,
  // while content has it removed.
  auto snapshot = read_file_snapshot((vault_ / "a/bom.md").native(), vault_.native() + "/");
  ASSERT_TRUE(snapshot) << core::fault_to_string(snapshot.error());
  EXPECT_EQ(snapshot->content, "# 标题\n");
  ASSERT_TRUE(snapshot->revision);
  EXPECT_EQ(*snapshot->revision, revision("a/bom.md", stored));
  EXPECT_TRUE(snapshot->revision->ends_with(":" + core::sha256_hex(stored)));
  EXPECT_EQ(file_snapshot_to_json(*snapshot).dump(), R"({"content":"# 标题\n","revision":")" + *snapshot->revision + "\"}");

  // No vault, or a file outside the vault, gives a snapshot without a revision rather than a
  // fault.
  EXPECT_FALSE(read_file_snapshot((vault_ / "a/bom.md").native(), std::nullopt).value().revision);
  EXPECT_FALSE(read_file_snapshot((dir_ / "outside.md").native(), vault_.native()).value().revision);
  EXPECT_EQ(core::fault_to_string(read_file_snapshot((vault_ / "gone.md").native(), vault_.native()).error()),
            "No such file or directory (os error 2)");
  dir_.write("vault/bad.md", "\xFF");
  EXPECT_EQ(core::fault_to_string(read_file_snapshot((vault_ / "bad.md").native(), vault_.native()).error()),
            "invalid UTF-8 sequence at byte 0");
}

TEST_F(NoteFilesTest, PageSaveWritesExactBytesAndAnswersTheRevision) {
  // CRLF and tab pass through unchanged.
  std::string text = "第一行\r\n\tsecond";
  auto saved = write_file(config_, page_save("new/sub/n.md", text));
  ASSERT_TRUE(saved) << core::fault_to_string(saved.error());
  EXPECT_EQ(dir_.read("vault/new/sub/n.md"), text);
  EXPECT_EQ(saved->value(), revision("new/sub/n.md", text));
  // The answer equals a fresh snapshot's revision, so the page can chain saves without reading
  // again.
  EXPECT_EQ(saved->value(), read_file_snapshot((vault_ / "new/sub/n.md").native(), vault_.native())->revision);
  EXPECT_EQ(testing::mode_of(vault_ / "new/sub/n.md"), 0644u);

  // A later save with the revision just answered goes through; an empty one counts as none.
  auto again = write_file(config_, page_save("new/sub/n.md", "二", *saved.value()));
  ASSERT_TRUE(again) << core::fault_to_string(again.error());
  EXPECT_TRUE(write_file(config_, page_save("new/sub/n.md", "三", "")));
  EXPECT_EQ(dir_.read("vault/new/sub/n.md"), "三");

  // Without a vault any text file is written and nothing is answered.
  auto plain = write_file(config_, WriteFileArgs{(dir_ / "loose/t.txt").native(), "t", {}, {}, {}, {}});
  ASSERT_TRUE(plain) << core::fault_to_string(plain.error());
  // The outer success holds no revision here.
  EXPECT_FALSE(plain->has_value());
  EXPECT_EQ(dir_.read("loose/t.txt"), "t");
}

TEST_F(NoteFilesTest, PageSaveRefusesAStaleRevisionABusyVaultAndATargetOutside) {
  dir_.write("vault/a.md", "旧");
  std::string read_revision = revision("a.md", "旧");
  // The file changes after the revision was taken, as a sync tool might change it.
  dir_.write("vault/a.md", "同步工具写的");

  auto stale = write_file(config_, page_save("a.md", "编辑器", read_revision));
  ASSERT_FALSE(stale);
  EXPECT_EQ(core::fault_to_string(stale.error()), "VERSION_CONFLICT: 磁盘内容已变化，保留编辑器内容，未覆盖文件");
  EXPECT_EQ(dir_.read("vault/a.md"), "同步工具写的");
  // A revision given for a file that does not exist makes the save fail and creates nothing.
  auto gone = write_file(config_, page_save("deleted.md", "编辑器", read_revision));
  ASSERT_FALSE(gone);
  EXPECT_FALSE(fs::exists(vault_ / "deleted.md"));

  {
    auto held = lock_vault_operation(config_, vault_.native());
    ASSERT_TRUE(held && held->has_value());
    auto busy = write_file(config_, page_save("a.md", "编辑器"));
    ASSERT_FALSE(busy);
    EXPECT_EQ(core::fault_to_string(busy.error()), "APP_BUSY: 笔记库正在被另一操作使用，请稍后重试");
    EXPECT_EQ(dir_.read("vault/a.md"), "同步工具写的");
  }

  // The link is made before its target exists. The loop's three paths leave the vault by an
  // absolute path outside, by .., and through the link.
  fs::create_directory_symlink(dir_ / "elsewhere", vault_ / "link");
  fs::create_directory(dir_ / "elsewhere");
  for (fs::path outside : {dir_ / "elsewhere/x.md", vault_ / "../new/x.md", vault_ / "link/x.md"}) {
    auto refused = write_file(config_, WriteFileArgs{outside.native(), "x", vault_.native(), {}, {}, {}});
    ASSERT_FALSE(refused) << outside;
    EXPECT_EQ(core::fault_to_string(refused.error()), "不允许操作笔记目录外的文件");
  }
  EXPECT_TRUE(testing::names_in(dir_ / "elsewhere").empty());
  EXPECT_FALSE(fs::exists(dir_ / "new"));
}

TEST_F(NoteFilesTest, PageSaveNeverFollowsAFolderSwappedForALinkAfterTheGuard) {
  dir_.write("vault/sub/n.md", "旧");
  fs::create_directory(dir_ / "outside");
  // Between the guard and the write, the note's folder becomes a link to a folder outside.
  testing::FaultyCommitFiles swapping([&](std::size_t) -> core::Result<void> {
    fs::rename(vault_ / "sub", vault_ / "sub-moved");
    fs::create_directory_symlink(dir_ / "outside", vault_ / "sub");
    return {};
  });
  // The save must fail with an IO error and write nothing outside, leaving the old note in the
  // moved folder.
  auto saved = write_file(config_, page_save("sub/n.md", "新"), swapping);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(core::fault_to_string(saved.error()).starts_with("写入失败: IO_ERROR: ")) << core::fault_to_string(saved.error());
  EXPECT_TRUE(testing::names_in(dir_ / "outside").empty());
  EXPECT_EQ(dir_.read("vault/sub-moved/n.md"), "旧");
}

TEST_F(NoteFilesTest, AgentSaveGoesThroughTheCoreEditorSave) {
  dir_.write("vault/a.md", "旧");
  core::Access access;
  access.enabled = true;
  access.write = true;
  access.vault_path = vault_.native();
  // Saving the access record yields a generation, and a save carrying it in the fourth field takes
  // the agent path.
  auto granted = core::save_access(*config_, access);
  ASSERT_TRUE(granted) << core::fault_to_string(granted.error());
  auto agent = [&](std::string path, std::optional<std::string> vault, std::optional<std::string> expected) {
    return write_file(config_, WriteFileArgs{std::move(path), "新", std::move(vault), granted->generation,
                                             std::move(expected), {}});
  };
  std::string a = (vault_ / "a.md").native();

  // The agent refusals in order: no vault is a permission fault, a missing note fails path
  // checking even with a revision, and a save without a read revision is a conflict, although a
  // page save needs none.
  EXPECT_EQ(core::fault_to_string(agent(a, std::nullopt, std::nullopt).error()), "PERMISSION_DENIED: 保存目标没有授权笔记库");
  EXPECT_EQ(core::fault_to_string(agent((vault_ / "b.md").native(), vault_.native(), "x:y").error()),
            "PERMISSION_DENIED: 笔记路径无效: No such file or directory (os error 2)");
  EXPECT_EQ(core::fault_to_string(agent(a, vault_.native(), std::nullopt).error()),
            "VERSION_CONFLICT: 缺少编辑器读取版本，请重新打开或读取笔记");
  EXPECT_EQ(dir_.read("vault/a.md"), "旧");

  // With the revision of the current bytes the save goes through and answers the new revision.
  auto saved = agent(a, vault_.native(), revision("a.md", "旧"));
  ASSERT_TRUE(saved) << core::fault_to_string(saved.error());
  EXPECT_EQ(saved->value(), revision("a.md", "新"));
  EXPECT_EQ(dir_.read("vault/a.md"), "新");
}

// A program killed at any moment of a big note's save leaves the note as it was or as it
// was saved, never a mixture, and what the killed write left is only its temporary file.
TEST_F(NoteFilesTest, ASaveKilledAtAnyMomentLeavesOneWholeVersion) {
  // Each version is 8 << 20 = 8388608 bytes plus a tail, so the write lasts long enough to be cut
  // at different points.
  const std::string before = std::string(8 << 20, 'a') + "旧结尾";
  const std::string after = std::string(8 << 20, 'b') + "新结尾";
  // Kill delays in microseconds, from at once up to 150 ms.
  for (int delay_us : {0, 200, 1000, 3000, 8000, 20000, 50000, 150000}) {
    dir_.write("vault/大.md", before);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child gets no configuration folder and leaves with _exit, which runs no exit handlers
      // and flushes no stdio buffers copied from the parent.
      auto saved = write_file(std::nullopt, page_save("大.md", after));
      ::_exit(saved ? 0 : 1);
    }
    ::usleep(static_cast<useconds_t>(delay_us));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::string now = testing::TempDir::read_file(vault_ / "大.md");
    // Either whole version is accepted, depending on whether the kill came before or after the
    // commit.
    EXPECT_TRUE(now == before || now == after) << delay_us << " us: " << now.size() << " bytes";
    for (const auto& entry : fs::directory_iterator(vault_)) {
      std::string name = entry.path().filename().native();
      // Only the note and write temporaries may remain; is_write_temp_name picks out the latter.
      EXPECT_TRUE(name == "大.md" || core::is_write_temp_name(name)) << name;
    }
  }
}

}  // namespace
}  // namespace qvl::app
