/*
 * Recognises dated work-log headings and cuts one day's section out of a note.
 * select_work_log_section checks the requested date with parse_section_date, parses the note as
 * Markdown and reads each level-2 heading with read_work_log_heading. Cursor does the character
 * reading for both the headings and the request.
 */
#include "export/work_log_section.h"

#include <cstddef>
#include <vector>

#include "markdown/markdown_document.h"
#include "base/optional_string_arg.h"
#include "base/unicode_text.h"
#include "base/utf8.h"

namespace qvl::core {
namespace {

constexpr std::string_view kWorkLog = "工作日志";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A forward reader over the heading text; each take_* consumes only on success.
struct Cursor {
  std::string_view text;
  std::size_t at = 0;

  // Between `min` and `max` ASCII digits, as many as there are (no backtracking is ever
  // needed: what follows a number in both forms is never a digit).
  std::optional<int> take_number(std::size_t min, std::size_t max) {
    std::size_t start = at;
    int value = 0;
    while (at < text.size() && at - start < max && is_ascii_digit(text[at])) {
      value = value * 10 + (text[at] - '0');
      ++at;
    }
    // A digit right after the last one taken refuses the number instead of splitting it. With max
    // 2, "123.4" reads 12, sees the 3 and fails with the cursor back at its start. Too few digits
    // fail the same way, so take_number(4, 4) refuses "3.7".
    if (at - start < min || (at < text.size() && is_ascii_digit(text[at]))) {
      at = start;
      return std::nullopt;
    }
    return value;
  }

  bool take_one_of(std::string_view chars) {
    if (at < text.size() && chars.find(text[at]) != std::string_view::npos) {
      ++at;
      return true;
    }
    return false;
  }

  bool take_white_space() {
    std::size_t start = at;
    while (at < text.size()) {
      std::size_t next = at;
      // Reads one whole UTF-8 scalar, so multi-byte white space such as U+3000 counts. An invalid
      // sequence ends the run like any other non-space.
      auto scalar = next_scalar(text, next);
      if (!scalar || !is_unicode_whitespace(*scalar)) break;
      at = next;
    }
    return at > start;
  }

  bool rest_is(std::string_view tail) const { return text.substr(at) == tail; }
};

std::optional<WorkLogDate> read_full(std::string_view text) {
  Cursor c{text};
  auto year = c.take_number(4, 4);
  // Each separator is chosen on its own, so "2025/3.07 工作日志" reads as 2025, 3, 7.
  if (!year || !c.take_one_of("-./")) return std::nullopt;
  auto month = c.take_number(1, 2);
  if (!month || !c.take_one_of("-./")) return std::nullopt;
  auto day = c.take_number(1, 2);
  if (!day || !c.take_white_space() || !c.rest_is(kWorkLog)) return std::nullopt;
  return WorkLogDate{*year, *month, *day};
}

// Tried only after read_full fails. A four-digit start such as "2025.3.7 工作日志" can never be read
// here: the month takes at most two digits, and the third digit refuses it.
std::optional<WorkLogDate> read_short(std::string_view text) {
  Cursor c{text};
  auto month = c.take_number(1, 2);
  if (!month || !c.take_one_of(".")) return std::nullopt;
  auto day = c.take_number(1, 2);
  if (!day || !c.take_white_space() || !c.rest_is(kWorkLog)) return std::nullopt;
  return WorkLogDate{std::nullopt, *month, *day};
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12 because it indexes kDays. In parse_section_date the short-circuit checks
// that range before this is called.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

struct SectionDate {
  int year, month, day;
};

Result<SectionDate> parse_section_date(std::string_view text) {
  Cursor c{text};
  auto year = c.take_number(4, 4);
  // Once a part is missing every later part stays none, so any break in the form reaches the one
  // format failure. Only two-digit month and day with "-" separators pass; "2025-3-07" does not.
  bool form = year && c.take_one_of("-");
  auto month = form ? c.take_number(2, 2) : std::nullopt;
  form = month && c.take_one_of("-");
  auto day = form ? c.take_number(2, 2) : std::nullopt;
  if (!day || !c.rest_is("")) return fail(kInvalidArgument, "sectionDate 必须为 YYYY-MM-DD");
  // "2024-02-29" passes and "2023-02-29" is refused. 1900 is no leap year, 2000 is.
  if (*year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) {
    return fail(kInvalidArgument, "sectionDate 不是有效日期");
  }
  return SectionDate{*year, *month, *day};
}

}  // namespace

std::optional<WorkLogDate> read_work_log_heading(std::string_view heading_text) {
  std::string_view text = trim_unicode_whitespace(heading_text);
  if (auto full = read_full(text)) return full;
  return read_short(text);
}

Result<std::string> select_work_log_section(std::string_view note_text, const Json& args) {
  auto requested = optional_string_arg(args, "sectionDate");
  if (!requested) return std::unexpected(requested.error());
  if (!*requested) return std::string(note_text);

  auto date = parse_section_date(**requested);
  if (!date) return std::unexpected(date.error());

  std::string_view text = note_text;
  // The headings' offsets are into this stripped view, and the section is cut from the same view,
  // so the two agree.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

  auto document = parse_markdown(text);
  if (!document) return fail(kInvalidContent, document.error());
  const std::vector<MarkdownHeading>& headings = document->headings;

  std::vector<std::size_t> candidates;
  bool short_candidate = false;
  bool full_heading_same_day = false;
  for (std::size_t i = 0; i < headings.size(); ++i) {
    if (headings[i].level != 2) continue;
    auto named = read_work_log_heading(headings[i].text);
    if (!named || named->month != date->month || named->day != date->day) continue;
    // A full heading of another year is no candidate, but it still marks the month and day as used
    // by a dated heading.
    if (named->year) {
      full_heading_same_day = true;
      if (*named->year != date->year) continue;
    } else {
      short_candidate = true;
    }
    candidates.push_back(i);
  }

  if (candidates.empty()) {
    return fail(kSectionNotFound, "找不到指定日期的工作日志，不导出整篇笔记");
  }
  // A full heading of the same year beside a short one gives two candidates and stops here. The
  // check below therefore catches a short heading whose dated companions are all in other years:
  // asking for 2025-03-07 with "2024-03-07 工作日志" and "3.7 工作日志" present.
  if (candidates.size() > 1) {
    return fail(kAmbiguousSection, "日期章节重复或跨年不明确，请将日期标题补为完整年份");
  }
  // A year-less heading beside a dated one of the same day cannot be placed in a year:
  // the diary evidently spans several years.
  if (short_candidate && full_heading_same_day) {
    return fail(kAmbiguousSection, "无年份日期与跨年记录并存，请明确年份");
  }

  std::size_t chosen = candidates.front();
  std::size_t begin = headings[chosen].offset;
  std::size_t end = text.size();
  for (std::size_t i = chosen + 1; i < headings.size(); ++i) {
    // Only a later heading starting past begin can end the section, so the chosen heading never
    // ends itself.
    if (headings[i].level <= 2 && headings[i].offset > begin) {
      end = headings[i].offset;
      break;
    }
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace qvl::core
