#include "note_export.h"

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace qvl::core {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string kOutputTaken = "同名输出已存在，未覆盖；请使用修订文件名";

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A file system that can neither rename without replacing nor make hard links.
sys::SysResult<void> claim_unsupported(const fs::path&, const fs::path&) {
  return std::unexpected(sys::OsError::from_errno(ENOTSUP));
}

// Another program creates the name while the claim fails for a reason of its own.
sys::SysResult<void> claim_raced(const fs::path&, const fs::path& to) {
  std::ofstream(to, std::ios::binary) << "theirs";
  return std::unexpected(sys::OsError::from_errno(EIO));
}

// Keeps files from growing past `bytes` for the life of the object: every write beyond
// fails with EFBIG, as on a full disk, in whatever code makes it.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limited = old_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  sighandler_t old_handler_;
};

TEST(CreateExportOutput, ClaimsAFreeNameAndNeverReplaces) {
  TempDir dir;
  dir.write(".qvl-export-1.tmp", "mine");
  ASSERT_TRUE(create_export_output(dir / ".qvl-export-1.tmp", dir / "out.pdf"));
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.pdf"});
  EXPECT_EQ(dir.read("out.pdf"), "mine");

  // Through either way of claiming, an existing name is left as it is, and so is the
  // temporary file, which is its caller's to remove.
  for (ClaimFileName claim : {&sys::claim_file_name, &sys::claim_file_name_by_link}) {
    dir.write(".qvl-export-2.tmp", "second");
    auto claimed = create_export_output(dir / ".qvl-export-2.tmp", dir / "out.pdf", claim);
    ASSERT_FALSE(claimed);
    EXPECT_EQ(claimed.error(), new_fault("EXPORT_CONFLICT", kOutputTaken));
    EXPECT_EQ(dir.read("out.pdf"), "mine");
    EXPECT_EQ(dir.read(".qvl-export-2.tmp"), "second");
  }
}

TEST(CreateExportOutput, Refusals) {
  TempDir dir;
  dir.write("empty.tmp", "");
  dir.write("full.tmp", "bytes");
  struct Case {
    std::string temp;
    ClaimFileName claim;
    Fault fault;
  };
  const std::vector<Case> cases{
      {"empty.tmp", &sys::claim_file_name, new_fault("EXPORT_ERROR", "导出文件为空")},
      {"absent.tmp", &sys::claim_file_name, new_fault("IO_ERROR", "No such file or directory (os error 2)")},
      {"full.tmp", &claim_unsupported, new_fault("EXPORT_ERROR", "Operation not supported (os error 95)")},
  };
  for (const Case& c : cases) {
    auto claimed = create_export_output(dir / c.temp, dir / "out.pdf", c.claim);
    ASSERT_FALSE(claimed) << c.temp;
    EXPECT_EQ(claimed.error(), c.fault) << c.temp;
  }
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"empty.tmp", "full.tmp"}));

  // A failure while the name appeared meanwhile is a conflict, not a system error.
  auto raced = create_export_output(dir / "full.tmp", dir / "out.pdf", &claim_raced);
  ASSERT_FALSE(raced);
  EXPECT_EQ(raced.error(), new_fault("EXPORT_CONFLICT", kOutputTaken));
}

TEST(ExportZip, LeavesNoTemporaryFileOnAnyFailure) {
  TempDir dir;
  const ExportEntries entries{{"n.md", "# note\n"}};
  const fs::path temp = dir / ".qvl-export-x.tmp";

  ASSERT_TRUE(export_zip(temp, entries, dir / "n.zip"));
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"n.zip"});
  const std::string archive = dir.read("n.zip");
  EXPECT_TRUE(archive.starts_with("PK\x03\x04"));

  struct Case {
    const char* what;
    ClaimFileName claim;
    Fault fault;
  };
  const std::vector<Case> cases{
      // the output name was created by someone else after it was validated
      {"taken", &sys::claim_file_name, new_fault("EXPORT_CONFLICT", kOutputTaken)},
      {"no claim", &claim_unsupported, new_fault("EXPORT_ERROR", "Operation not supported (os error 95)")},
      {"raced", &claim_raced, new_fault("EXPORT_CONFLICT", kOutputTaken)},
  };
  for (const Case& c : cases) {
    const fs::path output = std::string(c.what) == "taken" ? dir / "n.zip" : dir / "other.zip";
    auto exported = export_zip(temp, entries, output, c.claim);
    ASSERT_FALSE(exported) << c.what;
    EXPECT_EQ(exported.error(), c.fault) << c.what;
    EXPECT_FALSE(fs::exists(temp)) << c.what;
    fs::remove(dir / "other.zip");
  }
  EXPECT_EQ(dir.read("n.zip"), archive);

  // A temporary name that exists is never written through, nor removed.
  dir.write(".qvl-export-x.tmp", "someone's");
  auto exported = export_zip(temp, entries, dir / "again.zip");
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error(), new_fault("IO_ERROR", "File exists (os error 17)"));
  EXPECT_EQ(dir.read(".qvl-export-x.tmp"), "someone's");
  EXPECT_FALSE(fs::exists(dir / "again.zip"));
}

TEST(ExportZip, AWriteThatFailsHalfwayLeavesNothing) {
  TempDir dir;
  std::string noise(300000, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  Result<void> exported;
  {
    FileSizeLimit limit(4096);
    exported = export_zip(dir / ".qvl-export-y.tmp", ExportEntries{{"big.png", noise}, {"n.md", "x"}},
                          dir / "n.zip");
  }
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error(), new_fault("IO_ERROR", "File too large (os error 27)"));
  EXPECT_TRUE(names_in(dir.path()).empty());
}

}  // namespace
}  // namespace qvl::core
