/*
 * Tests the note export path end to end. create_export_output moves a finished temporary file to
 * its output name through a ClaimFileName function that must not replace an existing file.
 * export_zip writes a temporary archive and then claims the name. export_note takes an Access, a
 * CanonicalVault and JSON arguments, reads the note, cuts one dated section when asked, gathers
 * the images it references and writes either a folder copy (md) or an archive (zip). Failures come
 * from two claim functions that fail on purpose and from FileSizeLimit, which makes writes fail
 * partway, and every failure test checks what is left in the folder.
 */
#include "export/note_export.h"

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/sha256.h"
#include "temp_dir.h"
#include "zip_reader.h"

namespace qvl::core {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The conflict message at the claim step; it differs from the one validate_export_file_name gives
// under the same code.
const std::string kOutputTaken = "同名输出已存在，未覆盖；请使用修订文件名";

// Lists a folder's direct children by name; tests compare the result to expected sets to prove
// that no temporary file or partial output remains.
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
  // SIGXFSZ is ignored first: with its default action, crossing the limit would end the test
  // process instead of making the write return EFBIG.
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // Only the soft limit changes and the hard limit stays as read, so the destructor can raise
    // the soft limit back.
    rlimit limited = old_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  // Restores the limit and then the handler. The limit holds for the whole process, so tests keep
  // the object in a block that ends before their checks.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  sighandler_t old_handler_;
};

// A plain claim: the temporary file takes the free name and is gone from the folder.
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
    // The conflict is reported with kOutputTaken, and both files keep their bytes.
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
  // An empty temporary file is refused as EXPORT_ERROR, and a missing one gives the operating
  // system's error. A claim that is unsupported gives EXPORT_ERROR carrying that error's text.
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
  // No case created "out.pdf" or removed a temporary file.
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

  // On success the temporary file is gone and the archive begins with the ZIP local file header
  // signature.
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
    // Only the "taken" case targets the archive made above. The others use a fresh name, removed
    // after each case because claim_raced creates it.
    const fs::path output = std::string(c.what) == "taken" ? dir / "n.zip" : dir / "other.zip";
    auto exported = export_zip(temp, entries, output, c.claim);
    ASSERT_FALSE(exported) << c.what;
    EXPECT_EQ(exported.error(), c.fault) << c.what;
    // Whatever the failure, export_zip removes the temporary file it made itself.
    EXPECT_FALSE(fs::exists(temp)) << c.what;
    fs::remove(dir / "other.zip");
  }
  // The archive that already held the name is never overwritten.
  EXPECT_EQ(dir.read("n.zip"), archive);

  // A temporary name that exists is never written through, nor removed.
  dir.write(".qvl-export-x.tmp", "someone's");
  // The temporary file is created exclusively, so an existing one fails with EEXIST and no output
  // is made.
  auto exported = export_zip(temp, entries, dir / "again.zip");
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error(), new_fault("IO_ERROR", "File exists (os error 17)"));
  EXPECT_EQ(dir.read(".qvl-export-x.tmp"), "someone's");
  EXPECT_FALSE(fs::exists(dir / "again.zip"));
}

TEST(ExportZip, AWriteThatFailsHalfwayLeavesNothing) {
  TempDir dir;
  // 300000 bytes of a fixed pattern, enough for the archive to cross the 4096-byte limit below
  // while it is being written.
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
  // After the failed write the folder is empty: neither the partial temporary file nor an output
  // remains.
  EXPECT_TRUE(names_in(dir.path()).empty());
}


// A vault and the export folder the user granted.
struct ExportFixture {
  TempDir dir;
  fs::path root = dir / "vault";
  fs::path exports = dir / "exports";
  // Members initialise in declaration order, so make_access has created the vault and export
  // folders before canonical_vault resolves the vault folder.
  Access access = make_access();
  CanonicalVault vault = canonical_vault(root).value();

  // A default Access with only what export needs changed: access turned on, export allowed, and
  // the two folders set.
  Access make_access() {
    fs::create_directories(root);
    fs::create_directories(exports);
    Access a = default_access();
    a.enabled = true;
    a.export_ = true;
    a.vault_path = root.string();
    a.export_directory = exports.string();
    return a;
  }

  void write(const std::string& relative, std::string_view bytes) const {
    dir.write("vault/" + relative, std::string(bytes));
  }
  Result<Json> run(Json args) { return export_note(access, vault, args); }
};

// Relative paths of all files below a folder, with folders left out, so the layout of an md export
// can be compared as a set.
std::set<std::string> files_below(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
}

// Two small PNG images held as base64. kPngText is also embedded as a data URI in the diary, where
// it yields no exported file.
const std::string kPngText =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";
const std::string kPng = base64_decode(kPngText).value();
const std::string kPng2 = base64_decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==").value();

// A diary with two days: the first shows an image of its own "assets" folder twice and an
// inline one, the second one of a shared folder through raw HTML, percent-encoded.
const std::string kFirstDay =
    "## 2024-03-05 工作日志\n"
    "![a](assets/p.png) ![again](assets/p.png) ![inline](data:image/png;base64," + kPngText + ")\n";
const std::string kSecondDay = "## 3.6 工作日志\n<img src=\"../shared/q%20r.png\">\n";
// The first day has a full dated heading and the second a short one, whose year comes from the
// request.
const std::string kDiary = "# 日志\n" + kFirstDay + kSecondDay;

// Places the note and both images so relative references resolve. "assets/p.png" resolves from the
// note's folder, and "../shared/q%20r.png" resolves to "shared/q r.png" once decoded.
void write_diary(const ExportFixture& f) {
  f.write("daily/日志.md", kDiary);
  f.write("daily/assets/p.png", kPng);
  f.write("shared/q r.png", kPng2);
}

TEST(ExportNote, MdRepeatsTheVaultLayoutInANewFolder) {
  ExportFixture f;
  write_diary(f);
  // The path is given with a backslash and still names "daily/日志.md".
  auto exported = f.run(Json{{"path", "daily\\日志.md"}, {"format", "md"}});
  ASSERT_TRUE(exported) << exported.error().message;

  auto folders = names_in(f.exports);
  ASSERT_EQ(folders.size(), 1u);
  const std::string folder = *folders.begin();
  // The folder name is the note's stem, a dash and a 36-character identifier.
  EXPECT_TRUE(folder.starts_with("日志-") && folder.size() == std::string("日志-").size() + 36) << folder;
  const fs::path made = f.exports / folder;
  EXPECT_EQ(*exported, (Json{{"format", "md"}, {"path", (made / "daily/日志.md").string()}}));
  // The repeated p.png reference gives one file and the data URI none, and the percent-encoded
  // path becomes the real file name.
  EXPECT_EQ(files_below(made), (std::set<std::string>{"daily/assets/p.png", "daily/日志.md", "shared/q r.png"}));
  // The note bytes are copied unchanged; the image links still resolve because the vault layout is
  // kept.
  EXPECT_EQ(TempDir::read_file(made / "daily/日志.md"), kDiary);
  EXPECT_EQ(TempDir::read_file(made / "daily/assets/p.png"), kPng);
  EXPECT_EQ(TempDir::read_file(made / "shared/q r.png"), kPng2);
}

TEST(ExportNote, ZipHoldsTheSameEntriesReadByARealReader) {
  ExportFixture f;
  write_diary(f);
  auto exported = f.run(Json{{"path", "daily/日志.md"}, {"format", "zip"}});
  ASSERT_TRUE(exported) << exported.error().message;

  auto outputs = names_in(f.exports);  // the archive alone: no temporary file stays
  ASSERT_EQ(outputs.size(), 1u);
  const std::string name = *outputs.begin();
  // Forty characters after "日志-": the 36-character identifier plus ".zip".
  EXPECT_TRUE(name.starts_with("日志-") && name.ends_with(".zip") && name.size() == std::string("日志-").size() + 40)
      << name;
  EXPECT_EQ(*exported, (Json{{"format", "zip"}, {"path", (f.exports / name).string()}}));

  const std::string date = "|8|1980-01-01 00:00:00|";
  // The same three files as the md export, sorted by path and deflated, with the fixed date and
  // the UTF-8 flag only on the non-ASCII name.
  EXPECT_EQ(testing::list_zip(f.exports / name), "daily/assets/p.png" + date + "plain|" + sha256_hex(kPng) + "\n" +
                                                   "daily/日志.md" + date + "utf8|" + sha256_hex(kDiary) + "\n" +
                                                   "shared/q r.png" + date + "plain|" + sha256_hex(kPng2) + "\n");
  std::string listing = testing::run_command("python3 -m zipfile -l '" + (f.exports / name).string() + "'");
  EXPECT_NE(listing.find("daily/日志.md"), std::string::npos) << listing;
}

TEST(ExportNote, ADatedSectionTakesOnlyItsOwnImages) {
  ExportFixture f;
  write_diary(f);
  // "2024-03-06" selects the short "3.6" heading, and the given fileName is used as it is.
  auto second = f.run(Json{{"path", "daily/日志.md"}, {"format", "zip"}, {"sectionDate", "2024-03-06"},
                           {"fileName", "2024-03-06 日报.zip"}});
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, (Json{{"format", "zip"}, {"path", (f.exports / "2024-03-06 日报.zip").string()}}));
  const std::string date = "|8|1980-01-01 00:00:00|";
  // The entry keeps the note's path but holds only the second section, with only the image that
  // section references.
  EXPECT_EQ(testing::list_zip(f.exports / "2024-03-06 日报.zip"),
            "daily/日志.md" + date + "utf8|" + sha256_hex(kSecondDay) + "\n" + "shared/q r.png" + date + "plain|" +
                sha256_hex(kPng2) + "\n");

  auto first = f.run(Json{{"path", "daily/日志.md"}, {"format", "md"}, {"sectionDate", "2024-03-05"}});
  ASSERT_TRUE(first) << first.error().message;
  fs::path note = first->at("path").get<std::string>();
  EXPECT_EQ(TempDir::read_file(note), kFirstDay);
  // The note sits at "daily/日志.md" inside the export folder, so two parent steps reach that
  // folder, where p.png is the only image.
  EXPECT_EQ(files_below(note.parent_path().parent_path()), (std::set<std::string>{"daily/assets/p.png", "daily/日志.md"}));
}

TEST(ExportNote, ANoteWithoutImagesIsOneEntry) {
  ExportFixture f;
  // A byte order mark at the start is kept in the exported bytes.
  f.write("plain.md", "\xEF\xBB\xBFtext\n");
  auto exported = f.run(Json{{"path", "plain.md"}, {"format", "zip"}, {"fileName", "plain.zip"}});
  ASSERT_TRUE(exported) << exported.error().message;
  EXPECT_EQ(testing::list_zip(f.exports / "plain.zip"),
            "plain.md|8|1980-01-01 00:00:00|plain|" + sha256_hex("\xEF\xBB\xBFtext\n") + "\n");
}

TEST(ExportNote, RefusalsLeaveTheExportFolderAsItWas) {
  ExportFixture f;
  write_diary(f);
  f.write("plain.md", "text\n");
  f.write("notes.txt", "text\n");
  f.write("bad.md", "\xFF\xFE");
  f.write("abs.md", "![](" + (f.root / "daily/assets/p.png").string() + ")\n");
  f.write("missing.md", "![](gone.png)\n");
  f.write("folder.md", "![](daily)\n");
  f.write("remote.md", "![](https://example.com/a.png)\n");
  f.write("outside.md", "![](../../a.png)\n");
  f.dir.write("exports/taken.zip", "earlier");
  const std::string offline = "离线导出需要笔记库内相对图片引用；请先通过 insert_image 复制图片";
  struct Case {
    Json args;
    std::string code;
    std::string message;
  };
  // pdf and docx are known formats but are refused here because they need the app. An md export
  // refuses any fileName because it keeps the vault layout. For images, a remote URL and an
  // absolute path into the vault are both refused, for md as for zip, while a path leaving the
  // vault is an INVALID_PATH. A missing file or a folder fails only when read.
  const std::vector<Case> cases{
      {Json{{"path", "plain.md"}, {"format", "pdf"}}, "APP_UNAVAILABLE", "Word/PDF 需要打开 App"},
      {Json{{"path", "plain.md"}, {"format", "docx"}}, "APP_UNAVAILABLE", "Word/PDF 需要打开 App"},
      {Json{{"path", "plain.md"}, {"format", "html"}}, "INVALID_ARGUMENT", "format 仅支持 md、zip、docx、pdf"},
      {Json{{"path", "plain.md"}, {"format", "MD"}}, "INVALID_ARGUMENT", "format 仅支持 md、zip、docx、pdf"},
      {Json{{"path", "plain.md"}}, "INVALID_ARGUMENT", "缺少 format"},
      {Json{{"format", "md"}}, "INVALID_ARGUMENT", "缺少 path"},
      {Json{{"path", "../x.md"}, {"format", "md"}}, "INVALID_PATH", "仅允许笔记库内相对路径，不允许 .. 或设备路径"},
      {Json{{"path", "notes.txt"}, {"format", "zip"}}, "INVALID_PATH", "仅支持 Markdown 笔记"},
      {Json{{"path", "daily"}, {"format", "zip"}}, "INVALID_PATH", "仅支持 Markdown 笔记"},
      {Json{{"path", "absent.md"}, {"format", "zip"}}, "IO_ERROR", "No such file or directory (os error 2)"},
      {Json{{"path", "bad.md"}, {"format", "zip"}}, "IO_ERROR", "笔记不是 UTF-8"},
      {Json{{"path", "daily/日志.md"}, {"format", "zip"}, {"sectionDate", "2024-03-07"}}, "SECTION_NOT_FOUND",
       "找不到指定日期的工作日志，不导出整篇笔记"},
      {Json{{"path", "plain.md"}, {"format", "zip"}, {"fileName", "taken.zip"}}, "EXPORT_CONFLICT",
       "同名输出已存在；请核验并复用，或显式指定含日期的修订文件名"},
      {Json{{"path", "plain.md"}, {"format", "zip"}, {"fileName", "x.md"}}, "INVALID_FILE_NAME",
       "fileName 必须是有效文件名，不含目录，且扩展名与 format 一致"},
      {Json{{"path", "plain.md"}, {"format", "md"}, {"fileName", "plain.md"}}, "INVALID_ARGUMENT",
       "Markdown 附件导出保留原目录布局，不支持 fileName；请使用 docx、pdf 或 zip"},
      // images: the body policy first, then what an export cannot carry or read
      {Json{{"path", "remote.md"}, {"format", "zip"}}, "EXTERNAL_ASSET_AUTH_REQUIRED",
       "MCP 不获取远程或编码 HTML 图片，请通过 insert_image 插入授权图片"},
      {Json{{"path", "outside.md"}, {"format", "zip"}}, "INVALID_PATH", "附件引用越出笔记库"},
      {Json{{"path", "abs.md"}, {"format", "zip"}}, "EXTERNAL_ASSET_AUTH_REQUIRED", offline},
      {Json{{"path", "abs.md"}, {"format", "md"}}, "EXTERNAL_ASSET_AUTH_REQUIRED", offline},
      {Json{{"path", "missing.md"}, {"format", "md"}}, "IO_ERROR", "No such file or directory (os error 2)"},
      {Json{{"path", "missing.md"}, {"format", "zip"}}, "IO_ERROR", "No such file or directory (os error 2)"},
      {Json{{"path", "folder.md"}, {"format", "zip"}}, "IO_ERROR", "Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    auto exported = f.run(c.args);
    ASSERT_FALSE(exported) << c.args.dump();
    EXPECT_EQ(exported.error(), new_fault(c.code, c.message)) << c.args.dump();
    // Each refusal leaves the export folder with only the earlier file.
    EXPECT_EQ(names_in(f.exports), std::set<std::string>{"taken.zip"}) << c.args.dump();
  }
  EXPECT_EQ(f.dir.read("exports/taken.zip"), "earlier");
}

TEST(ExportNote, AFailedMdExportRemovesItsFolder) {
  ExportFixture f;
  write_diary(f);
  // Images and the text are written one by one; the larger image is the one that fails.
  f.write("daily/assets/p.png", kPng + std::string(8192, '\0'));
  Result<Json> exported;
  {
    FileSizeLimit limit(4096);
    exported = f.run(Json{{"path", "daily/日志.md"}, {"format", "md"}});
  }
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error(), new_fault("IO_ERROR", "File too large (os error 27)"));
  // The partly written export folder is removed along with what was written into it.
  EXPECT_TRUE(names_in(f.exports).empty());
}

}  // namespace
}  // namespace qvl::core
