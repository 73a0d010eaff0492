/*
 * Tests how a dated work-log section is found in a note. read_work_log_heading reads one heading
 * text into a WorkLogDate, whose year is empty for the short month.day form.
 * select_work_log_section takes the whole note and the JSON arguments, checks sectionDate, finds
 * headings as CommonMark parses them and returns the matching section's text. When no date is
 * given it returns the note unchanged. The k-constants hold the fault messages the cases compare
 * against.
 */
#include "export/work_log_section.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qvl::core {
namespace {

const std::string kForm = "sectionDate 必须为 YYYY-MM-DD";
const std::string kNoDay = "sectionDate 不是有效日期";
const std::string kNotFound = "找不到指定日期的工作日志，不导出整篇笔记";
const std::string kDuplicate = "日期章节重复或跨年不明确，请将日期标题补为完整年份";
const std::string kYearless = "无年份日期与跨年记录并存，请明确年份";

// Builds arguments holding sectionDate alone, the shape most cases use.
Json date(const std::string& value) { return Json{{"sectionDate", value}}; }

TEST(ReadWorkLogHeading, FullAndShortForms) {
  using D = WorkLogDate;
  struct Case {
    std::string text;
    std::optional<WorkLogDate> date;
  };
  // A full heading has a four-digit year and a one- or two-digit month and day, joined by any of
  // "-", "." or "/". The short form is month and day joined by "." only. Either needs white space
  // after the date, a tab or U+3000 included, and then exactly "工作日志", with ASCII digits only.
  const std::vector<Case> cases{
      {"2024-03-05 工作日志", D{2024, 3, 5}},
      {"2024.3.5 工作日志", D{2024, 3, 5}},
      {"2025.3-07 工作日志", D{2025, 3, 7}},  // separators may be mixed
      {"2024/12/31\t工作日志", D{2024, 12, 31}},
      {"2024-03-05\u3000工作日志", D{2024, 3, 5}},  // the ideographic space of Chinese input
      {"  2024-03-05   工作日志  ", D{2024, 3, 5}},  // trimmed at both ends
      {"2024-13-40 工作日志", D{2024, 13, 40}},     // a heading is matched, not validated
      {"3.5 工作日志", D{std::nullopt, 3, 5}},
      {"03.05 工作日志", D{std::nullopt, 3, 5}},
      {"12.31\u3000工作日志", D{std::nullopt, 12, 31}},
      // not work-log headings
      {"3.5工作日志", std::nullopt},           // no white space
      {"3-5 工作日志", std::nullopt},          // the short form takes only "."
      {"3/5 工作日志", std::nullopt},
      {"24-03-05 工作日志", std::nullopt},     // the year has four digits
      {"20240-03-05 工作日志", std::nullopt},
      {"2024-003-05 工作日志", std::nullopt},
      {"2024-03-005 工作日志", std::nullopt},
      {"2024-03 工作日志", std::nullopt},
      {"123.5 工作日志", std::nullopt},
      {"２０２４-03-05 工作日志", std::nullopt},  // full-width digits
      {"３.５ 工作日志", std::nullopt},
      {"2024-03-05 工作日志 补", std::nullopt},  // entirely the form, nothing after
      {"补 2024-03-05 工作日志", std::nullopt},
      {"2024-03-05 工作", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_work_log_heading(c.text), c.date) << c.text;
}

TEST(SelectWorkLogSection, TheSectionDateIsCheckedFirst) {
  const std::string note = "## 2024-02-29 工作日志\nleap\n";
  struct Case {
    Json args;
    std::string code;  // empty: accepted (the section is found)
    std::string message;
  };
  // sectionDate must have the strict ASCII form before its date is checked on the calendar. 2024
  // and 2000 are leap years, 2023 and 2100 are not, and year 0000 is refused. 2000-02-29 is a real
  // date, but the note has only 2024-02-29.
  const std::vector<Case> cases{
      {date("2024-02-29"), "", ""},
      {date("2023-02-29"), "INVALID_ARGUMENT", kNoDay},
      {date("2100-02-29"), "INVALID_ARGUMENT", kNoDay},
      {date("2000-02-29"), "SECTION_NOT_FOUND", kNotFound},  // valid, only absent
      {date("0000-01-01"), "INVALID_ARGUMENT", kNoDay},
      {date("2024-00-10"), "INVALID_ARGUMENT", kNoDay},
      {date("2024-13-01"), "INVALID_ARGUMENT", kNoDay},
      {date("2024-04-31"), "INVALID_ARGUMENT", kNoDay},
      {date("2024-01-00"), "INVALID_ARGUMENT", kNoDay},
      {date("2024-1-5"), "INVALID_ARGUMENT", kForm},
      {date("２０２４-０２-２９"), "INVALID_ARGUMENT", kForm},
      {date("2024/02/29"), "INVALID_ARGUMENT", kForm},
      {date("2024-02-29 "), "INVALID_ARGUMENT", kForm},
      {date("20240-02-29"), "INVALID_ARGUMENT", kForm},
      {date(""), "INVALID_ARGUMENT", "sectionDate 必须为非空字符串"},
      {Json{{"sectionDate", 20240229}}, "INVALID_ARGUMENT", "sectionDate 必须为非空字符串"},
      {Json{{"sectionDate", nullptr}}, "INVALID_ARGUMENT", "sectionDate 必须为非空字符串"},
  };
  for (const Case& c : cases) {
    auto section = select_work_log_section(note, c.args);
    if (c.code.empty()) {
      EXPECT_EQ(section, note) << c.args.dump();
    } else {
      ASSERT_FALSE(section) << c.args.dump();
      EXPECT_EQ(section.error(), new_fault(c.code, c.message)) << c.args.dump();
    }
  }
}

TEST(SelectWorkLogSection, WithoutADateTheWholeNoteIsReturnedUnchanged) {
  // The byte order mark stays, and keys other than sectionDate select nothing.
  const std::string note = "\xEF\xBB\xBF# 日志\n## 3.5 工作日志\nx\n";
  EXPECT_EQ(select_work_log_section(note, Json::object()), note);
  EXPECT_EQ(select_work_log_section(note, Json{{"fileName", "a.pdf"}}), note);
}

TEST(SelectWorkLogSection, SectionRunsToTheNextLevelOneOrTwoHeading) {
  const std::string note =
      "\xEF\xBB\xBF# 2024 日志\n"
      "\n"
      "## 2024-03-04 工作日志\n"
      "before\n"
      "## 2024-03-05 工作日志\n"
      "morning\n"
      "### 细节\n"
      "#### 更细\n"
      "deep\n"
      "## 其他\n"
      "after\n";
  // The section includes its heading and deeper headings, and stops before the next "##" heading,
  // even though that heading is no work-log one.
  EXPECT_EQ(select_work_log_section(note, date("2024-03-05")),
            "## 2024-03-05 工作日志\nmorning\n### 细节\n#### 更细\ndeep\n");
  EXPECT_EQ(select_work_log_section(note, date("2024-03-04")), "## 2024-03-04 工作日志\nbefore\n");
  // The last section runs to the end; a level-1 heading ends a section too.
  const std::string tail = "## 3.6 工作日志\nlast\n\n";
  // With only a short heading present, the requested year is taken for it, and the trailing blank
  // line stays in the section.
  EXPECT_EQ(select_work_log_section("# a\n" + tail, date("2024-03-06")), tail);
  EXPECT_EQ(select_work_log_section("## 3.6 工作日志\nx\n# Next\ny\n", date("2024-03-06")), "## 3.6 工作日志\nx\n");
}

TEST(SelectWorkLogSection, HeadingsAreFoundAsCommonMarkReadsThem) {
  struct Case {
    std::string note;
    std::string section;  // empty: SECTION_NOT_FOUND
  };
  // Setext "---" underlines count as level 2 and "===" as level 1, so the first section ends
  // before "Next", keeping the blank line. Closing hashes, bold and code spans are read through to
  // the heading text, and CRLF endings are kept. Fenced code, a four-space indent and an HTML
  // comment hide what looks like a heading.
  const std::vector<Case> cases{
      // Setext headings, and an ATX heading with closing hashes and emphasis
      {"intro\n\n2024-03-05 工作日志\n---\nbody\n\nNext\n===\nafter\n",
       "2024-03-05 工作日志\n---\nbody\n\n"},
      {"## **2024-03-05** 工作日志 ##\nbody\n", "## **2024-03-05** 工作日志 ##\nbody\n"},
      {"## `3.5` 工作日志\nbody\n", "## `3.5` 工作日志\nbody\n"},
      {"##\t3.5\u3000工作日志\r\nbody\r\n## x\r\n", "##\t3.5\u3000工作日志\r\nbody\r\n"},
      // a level-3 or level-1 heading is not a work-log heading
      {"### 3.5 工作日志\nbody\n", ""},
      {"# 2024-03-05 工作日志\nbody\n", ""},
      {"2024-03-05 工作日志\n===\nbody\n", ""},
      // what only looks like a heading
      {"```\n## 2024-03-05 工作日志\n```\n", ""},
      {"    ## 2024-03-05 工作日志\n", ""},
      {"<!--\n## 2024-03-05 工作日志\n-->\n", ""},
      {"## 3.5工作日志\nbody\n", ""},
  };
  for (const Case& c : cases) {
    auto section = select_work_log_section(c.note, date("2024-03-05"));
    if (c.section.empty()) {
      ASSERT_FALSE(section) << c.note;
      EXPECT_EQ(section.error().code, "SECTION_NOT_FOUND") << c.note;
    } else {
      EXPECT_EQ(section, c.section) << c.note;
    }
  }
}

TEST(SelectWorkLogSection, AmbiguousDatesAreRefusedNotGuessed) {
  const std::string across_years = "## 3.5 工作日志\na\n## 2023-03-05 工作日志\nb\n";
  struct Case {
    std::string note;
    std::string request;
    std::string code;  // empty: the expected section follows
    std::string result;
  };
  // A short "3.5" heading may fit any year. Asked for 2024, it sits beside a full heading of 2023,
  // so the year is unclear and kYearless is given. Asked for 2023, both headings fit and it is a
  // duplicate. A short "3.6" has no rival for 2023-03-06 and is returned. Two headings of the same
  // day, in either form, are duplicates.
  const std::vector<Case> cases{
      {across_years, "2024-03-05", "AMBIGUOUS_SECTION", kYearless},
      {across_years, "2023-03-05", "AMBIGUOUS_SECTION", kDuplicate},
      {across_years + "## 3.6 工作日志\nc\n", "2023-03-06", "", "## 3.6 工作日志\nc\n"},
      {"## 3.5 工作日志\na\n## 03.05 工作日志\nb\n", "2024-03-05", "AMBIGUOUS_SECTION", kDuplicate},
      {"## 2024-03-05 工作日志\na\n## 2024.3.5 工作日志\nb\n", "2024-03-05", "AMBIGUOUS_SECTION", kDuplicate},
      // a full heading of the requested year beside a short one of another day is fine
      {"## 2024.3.5 工作日志\na\n## 3.6 工作日志\nb\n", "2024-03-05", "", "## 2024.3.5 工作日志\na\n"},
      {"## 2024.3.5 工作日志\na\n", "2023-03-05", "SECTION_NOT_FOUND", kNotFound},
  };
  // A full heading matches only its own year, so asking for 2023 in the last note finds nothing.
  for (const Case& c : cases) {
    auto section = select_work_log_section(c.note, date(c.request));
    if (c.code.empty()) {
      EXPECT_EQ(section, c.result) << c.request;
    } else {
      ASSERT_FALSE(section) << c.request << "\n" << c.note;
      EXPECT_EQ(section.error(), new_fault(c.code, c.result)) << c.request << "\n" << c.note;
    }
  }
}

}  // namespace
}  // namespace qvl::core
