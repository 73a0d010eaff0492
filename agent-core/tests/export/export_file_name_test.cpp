/*
 * Tests the two checks on an export file name. is_valid_export_file_name judges a name against its
 * format with no file access. validate_export_file_name takes the export folder, the note path,
 * the format and the JSON arguments and answers a full path: it applies the first check to a given
 * fileName, or builds a name from the note's stem when none is given, then resolves the folder and
 * refuses names already present. Refusals are compared as whole faults, code and message, against
 * the strings held in kBadName and kTaken.
 */
#include "export/export_file_name.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace qvl::core {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string kBadName = "fileName 必须是有效文件名，不含目录，且扩展名与 format 一致";
const std::string kTaken = "同名输出已存在；请核验并复用，或显式指定含日期的修订文件名";

TEST(IsValidExportFileName, TheRulesOfAPortableName) {
  struct Case {
    std::string name;
    std::string format;
    bool valid;
  };
  // The cases fix the rules. A name is at most 240 bytes of valid UTF-8 and has no slash or
  // backslash. The part before the first dot is no Windows device name in any case, though longer
  // names and COM0 or LPT10 pass. The extension equals the format, case included, and the format
  // is one of its own list. There is no white space at either end, the stem does not end in a
  // blank or a dot, and there is no C0, DEL or C1 control character.
  const std::vector<Case> cases{
      {"日报.pdf", "pdf", true},
      {"2024-03-05 工作日志.docx", "docx", true},
      {"a.b.zip", "zip", true},
      {"CONSOLE.pdf", "pdf", true},  // only the exact device names
      {"COM0.pdf", "pdf", true},
      {"LPT10.pdf", "pdf", true},
      {"x.md", "md", true},
      {std::string(236, 'a') + ".pdf", "pdf", true},  // 240 bytes
      {std::string(237, 'a') + ".pdf", "pdf", false},  // 241 bytes
      {std::string(78, '\xE6') + ".pdf", "pdf", false},  // not UTF-8
      {"a/b.pdf", "pdf", false},
      {"a\\b.pdf", "pdf", false},
      {"CON.pdf", "pdf", false},
      {"con.txt.pdf", "pdf", false},
      {"Lpt9.pdf", "pdf", false},
      {"nul.pdf", "pdf", false},
      {"x.PDF", "pdf", false},
      {"x.pdf", "zip", false},
      {"x.pdf", "html", false},
      {" x.pdf", "pdf", false},
      {"x.pdf ", "pdf", false},
      {"\u3000x.pdf", "pdf", false},  // white space is Unicode white space
      {"x .pdf", "pdf", false},        // the stem ends with a blank
      {"x..pdf", "pdf", false},        // the stem ends with "."
      {".pdf", "pdf", false},          // only the extension
      {"pdf", "pdf", false},
      {"x.pdf.", "pdf", false},
      {"x.", "", false},
      {"", "pdf", false},
      {std::string("a\0.pdf", 6), "pdf", false},
      {"a\tb.pdf", "pdf", false},
      {"a\x7f.pdf", "pdf", false},
      {"a\u0085.pdf", "pdf", false},
      {"a\u00a0b.pdf", "pdf", true},  // U+00A0 is past the control range
  };
  // Each character that Windows forbids in a file name is refused on its own.
  for (const char c : std::string("<>:\"|?*")) {
    EXPECT_FALSE(is_valid_export_file_name(std::string("a") + c + ".pdf", "pdf")) << c;
  }
  for (const Case& c : cases) EXPECT_EQ(is_valid_export_file_name(c.name, c.format), c.valid) << c.name;
}

TEST(ValidateExportFileName, AnswersANameInsideTheCanonicalFolder) {
  TempDir dir;
  fs::create_directory(dir / "exports");
  // The folder is given through a symbolic link, and with a trailing slash in the first call, so
  // the answer shows it is resolved to its real path.
  fs::create_directory_symlink(dir / "exports", dir / "via-link");
  const std::string folder = (dir / "via-link").string();

  auto given = validate_export_file_name(folder + "/", "daily/日志.md", "pdf", Json{{"fileName", "日报.pdf"}});
  EXPECT_EQ(given, dir / "exports" / "日报.pdf");

  // Without a name: the note's stem, a fresh identifier and the format, never the same twice.
  auto first = validate_export_file_name(folder, "daily/日志.md", "zip", Json::object());
  auto second = validate_export_file_name(folder, "daily/日志.md", "zip", Json::object());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->parent_path(), dir / "exports");
  const std::string name = first->filename().string();
  // 36 characters of identifier plus the four of ".zip". The prefix size is taken from the
  // literal, so the check does not depend on how many bytes the Chinese stem takes.
  ASSERT_EQ(name.size(), std::string("日志-").size() + 36 + 4) << name;
  EXPECT_TRUE(name.starts_with("日志-") && name.ends_with(".zip")) << name;
  EXPECT_NE(first, second);
  EXPECT_FALSE(fs::exists(*first));  // nothing is created
}

TEST(ValidateExportFileName, Refusals) {
  TempDir dir;
  dir.write("exports/taken.pdf", "earlier");
  dir.write("exports/sub/inside.md", "");
  dir.write("plain-file", "");
  fs::create_symlink(dir / "nowhere", dir / "exports/dangling.pdf");
  const std::string folder = (dir / "exports").string();
  struct Case {
    std::string folder;
    std::string format;
    Json args;
    std::string code;
    std::string message;
  };
  // The order of checks shows in the cases: format, then the type of fileName, then the name
  // itself, and only then the folder. So an empty folder fails with the operating system's error
  // only when no name is given. A dangling symbolic link counts as taken, so the name is tested
  // without following links, and a folder named "sub" does not block "sub.md".
  const std::vector<Case> cases{
      {folder, "html", Json::object(), "INVALID_ARGUMENT", "format 仅支持 md、zip、docx、pdf"},
      {folder, "PDF", Json::object(), "INVALID_ARGUMENT", "format 仅支持 md、zip、docx、pdf"},
      {folder, "pdf", Json{{"fileName", ""}}, "INVALID_ARGUMENT", "fileName 必须为非空字符串"},
      {folder, "pdf", Json{{"fileName", 7}}, "INVALID_ARGUMENT", "fileName 必须为非空字符串"},
      {folder, "pdf", Json{{"fileName", "sub/x.pdf"}}, "INVALID_FILE_NAME", kBadName},
      {folder, "pdf", Json{{"fileName", "../x.pdf"}}, "INVALID_FILE_NAME", kBadName},
      {folder, "pdf", Json{{"fileName", "x.docx"}}, "INVALID_FILE_NAME", kBadName},
      // a bad name is refused before the folder is looked at
      {"", "pdf", Json{{"fileName", "CON.pdf"}}, "INVALID_FILE_NAME", kBadName},
      {"", "pdf", Json::object(), "IO_ERROR", "No such file or directory (os error 2)"},
      {(dir / "missing").string(), "pdf", Json::object(), "IO_ERROR", "No such file or directory (os error 2)"},
      {(dir / "plain-file").string(), "pdf", Json::object(), "INVALID_PATH", "授权导出目录不存在"},
      {folder, "pdf", Json{{"fileName", "taken.pdf"}}, "EXPORT_CONFLICT", kTaken},
      {folder, "pdf", Json{{"fileName", "dangling.pdf"}}, "EXPORT_CONFLICT", kTaken},
      {folder, "md", Json{{"fileName", "sub.md"}}, "", ""},  // "sub" is a folder, "sub.md" is free
  };
  for (const Case& c : cases) {
    auto output = validate_export_file_name(c.folder, "n.md", c.format, c.args);
    if (c.code.empty()) {
      EXPECT_TRUE(output) << c.args.dump();
      continue;
    }
    ASSERT_FALSE(output) << c.folder << " " << c.args.dump();
    EXPECT_EQ(output.error(), new_fault(c.code, c.message)) << c.folder << " " << c.args.dump();
  }
  // None of the refusals touched the file already present.
  EXPECT_EQ(dir.read("exports/taken.pdf"), "earlier");
}

}  // namespace
}  // namespace qvl::core
