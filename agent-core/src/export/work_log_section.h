#pragma once

// Dated work-log sections: a note kept as a diary holds one level-2 heading per day,
// "2025-03-07 工作日志" or, without the year, "3.7 工作日志", and an export can ask for
// the one day's section instead of the whole note.

#include <optional>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "base/json.h"

namespace qvl::core {

// The date a work-log heading names; `year` is none for the short form.
struct WorkLogDate {
  std::optional<int> year;
  int month = 0;
  int day = 0;

  bool operator==(const WorkLogDate&) const = default;
};

// Reads the text of a heading (its inline text, markup removed) as a work-log heading.
// After Unicode white space is trimmed at both ends the text must be entirely one of
//   full:  4 digits, 1-2 digits, 1-2 digits, each pair parted by "-", "." or "/" (mixed
//          separators allowed), then white space, then "工作日志";
//   short: 1-2 digits "." 1-2 digits, then white space, then "工作日志".
// Digits are ASCII only. The white space is at least one Unicode White_Space character
// (U+3000 included, which Chinese input methods type). The numbers are not checked for
// being a real date: a heading only has to equal the request to be found.
std::optional<WorkLogDate> read_work_log_heading(std::string_view heading_text);

// The text to export for a request's arguments.
// - "sectionDate" absent: the whole `note_text`, byte-order mark and all.
// - "sectionDate" present: it must be a non-empty text (INVALID_ARGUMENT
//   "sectionDate 必须为非空字符串") of the form YYYY-MM-DD in ASCII digits
//   (INVALID_ARGUMENT "sectionDate 必须为 YYYY-MM-DD") naming a day of the Gregorian
//   calendar from year 1 on (INVALID_ARGUMENT "sectionDate 不是有效日期").
//   The note, without a leading byte-order mark, is read as CommonMark; every level-2
//   heading (ATX or Setext) that names the date is a candidate: a full heading when year,
//   month and day are equal, a short one when month and day are. Exactly one candidate
//   answers its section, from the start of its heading's line up to the start of the next
//   level-1 or level-2 heading (deeper headings stay inside) or the end of the note.
//   - none: SECTION_NOT_FOUND "找不到指定日期的工作日志，不导出整篇笔记" (the whole note is
//     never handed out instead);
//   - several: AMBIGUOUS_SECTION "日期章节重复或跨年不明确，请将日期标题补为完整年份";
//   - one short heading while a full heading of another year names the same month and
//     day: AMBIGUOUS_SECTION "无年份日期与跨年记录并存，请明确年份".
//   A note too large for the Markdown parser: INVALID_CONTENT with the parser's text.
Result<std::string> select_work_log_section(std::string_view note_text, const Json& args);

}  // namespace qvl::core
