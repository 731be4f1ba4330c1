/*
 * Recognises date-like strings with two patterns, reads the first ISO date-time out of a text into
 * clamped parts, and writes such parts back in many spellings. Recognition is wider than reading:
 * a text such as "March 5" looks like a date but holds no ISO form, so it yields the default
 * instant. The spellings come out in a fixed order, with the weekday computed from the parts by
 * integer arithmetic.
 */
#include "recording/date_texts.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/numbers.h"

namespace zelvane::recording {
namespace {

constexpr size_t kMaxDateTextBytes = 80;

// Indexed by month minus one. The first three letters of each name also serve as its short form.
constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Starts at Sunday to match the numbering of `weekday_index`, whose result is used directly as the
// index.
constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};

// Dates that parsers get wrong: leap days of a common and a leap year, a thirteenth month, the
// 31st of a 30-day month, 24:00, a leap second, the last millisecond before the epoch, year
// zero and before, the last instant a JS Date holds and one past it, and no date at all.
constexpr std::array<std::string_view, 12> kAwkwardDates = {
    "2026-02-29",
    "2024-02-29T12:00:00Z",
    "2026-13-01T00:00:00Z",
    "2026-11-31T00:00:00Z",
    "2026-11-25T24:00:00Z",
    "2026-11-25T23:59:60Z",
    "1969-12-31T23:59:59.999Z",
    "0000-01-01T00:00:00Z",
    "-000001-01-01T00:00:00Z",
    "+275760-09-13T00:00:00.000Z",
    "+275760-09-13T00:00:00.001Z",
    "not a date",
};

// The name must start at a word boundary and end in a dot, a comma, white space or the end of the
// text, so "March 5" matches and "March5" does not. The pattern is built once, on the first call.
const Regex& month_name_pattern() {
  static const Regex pattern(
      R"((?i)\b(?:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\.?(?:\s|,|$))");
  return pattern;
}

// Anchored at the start, unlike the month pattern. It takes a year of 4 to 6 digits with a month,
// or three numbers split by slashes; a bare "2024" fails for want of a month.
const Regex& date_prefix_pattern() {
  static const Regex pattern(R"(^\s*(?:[+-]?\d{4,6}-\d{1,2}|\d{1,4}/\d{1,2}/\d{1,4}))");
  return pattern;
}

// Not anchored, so a date inside a sentence is found. Groups 1 to 3 are the date and 4 to 7 the
// time; the time groups are nested, so seconds need minutes and a fraction needs seconds.
const Regex& iso_date_time_pattern() {
  static const Regex pattern(
      R"((\d{4})-(\d{1,2})-(\d{1,2})(?:[Tt ](\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?)?)");
  return pattern;
}

// C++ division rounds toward zero, which would put years before 0 in the wrong era. Here -1 / 400
// gives -1, not 0. `b` must not be zero.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// With a positive `b` the result lies in 0..b-1 even for negative `a`: -1 modulo 7 is 6.
int64_t floor_mod(int64_t a, int64_t b) {
  return a - floor_div(a, b) * b;
}

}  // namespace

bool looks_like_date(std::string_view text) {
  if (text.size() > kMaxDateTextBytes) return false;
  // Both patterns can be skipped for text without a digit; the month pattern itself would accept a
  // plain "March".
  if (std::none_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  return date_prefix_pattern().is_match(text) || month_name_pattern().is_match(text);
}

int64_t capture_as_int(const Captures& captures, size_t group, int64_t fallback) {
  if (!captures.get(group)) return fallback;
  return try_parse_i64(captures.text(group)).value_or(fallback);
}

DateParts parse_date_parts(std::string_view text) {
  DateParts parts;
  const std::optional<Captures> found = iso_date_time_pattern().captures(text);
  // Without a match the hour stays at the default 10, whereas a matched date with no time gets
  // hour 0 from the fallbacks below.
  if (!found) return parts;
  const Captures& c = *found;
  parts.year = capture_as_int(c, 1, 2026);
  // Out-of-range parts move to the nearest limit instead of failing: "2020-14-40" becomes month
  // 12, day 31.
  parts.month = std::clamp<int64_t>(capture_as_int(c, 2, 11), 1, 12);
  parts.day = std::clamp<int64_t>(capture_as_int(c, 3, 25), 1, 31);
  parts.hour = std::clamp<int64_t>(capture_as_int(c, 4, 0), 0, 23);
  parts.minute = std::clamp<int64_t>(capture_as_int(c, 5, 0), 0, 59);
  parts.second = std::clamp<int64_t>(capture_as_int(c, 6, 0), 0, 59);
  // The fraction is of a second: "5" is 500 ms, "05" is 50 ms, "005" is 5 ms.
  int64_t millisecond = capture_as_int(c, 7, 0);
  // The scale must come from the length of the text, because parsing loses leading zeros: "5" and
  // "05" both parse to 5.
  const size_t digits = c.text(7).size();
  if (digits == 1) millisecond *= 100;
  if (digits == 2) millisecond *= 10;
  parts.millisecond = std::clamp<int64_t>(millisecond, 0, 999);
  return parts;
}

// Counts days in years that begin in March, so the leap day falls at the end and needs no special
// case. For 1970-01-01, y is 1969, era 4, yoe 369, doy 307 and doe 135081, which gives n = 4, a
// Thursday.
int weekday_index(const DateParts& parts) {
  const int64_t y = parts.month < 3 ? parts.year - 1 : parts.year;
  const int64_t era = floor_div(y, 400);
  const int64_t yoe = y - era * 400;
  // March is month 0 and February month 11. The fraction gives the days before the month: 0 for
  // March, 31 for April, 61 for May. Adding the day makes `doy` start at 1.
  const int64_t doy = (153 * floor_mod(parts.month + 9, 12) + 2) / 5 + parts.day;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days. The offset makes n the days since 1970-01-01 plus 4, so that n
  // modulo 7 is 0 on Sundays.
  const int64_t n = era * 146097 + doe - 719465;
  return static_cast<int>(floor_mod(n, 7));
}

// Callers can rely on positions: the first 21 texts are the same with and without `pinned`, and
// the awkward dates come last.
std::vector<std::string> date_variants(const DateParts& parts, bool pinned) {
  // Parts from outside this file may be out of range; the month still has to name a month.
  const size_t month_index = static_cast<size_t>(std::clamp<int64_t>(parts.month, 1, 12) - 1);
  const std::string_view month = kMonthNames[month_index];
  const std::string_view mon = month.substr(0, 3);
  const std::string_view wkd = kWeekdays[static_cast<size_t>(weekday_index(parts))];
  const std::string yyyy = fmt::format("{:04}", parts.year);
  const std::string yyyyyy = fmt::format("+{:06}", parts.year);
  // The floored remainder keeps two digits without a sign for negative years: 1970 gives "70" and
  // -1 gives "99".
  const std::string yy = fmt::format("{:02}", floor_mod(parts.year, 100));
  const std::string mm = fmt::format("{:02}", parts.month);
  const std::string dd = fmt::format("{:02}", parts.day);
  const std::string hh = fmt::format("{:02}", parts.hour);
  const std::string mi = fmt::format("{:02}", parts.minute);
  const std::string ss = fmt::format("{:02}", parts.second);
  const std::string fff = fmt::format("{:03}", parts.millisecond);
  const int64_t m = parts.month;
  const int64_t d = parts.day;
  const int64_t h = parts.hour;
  const std::string date = fmt::format("{}-{}-{}", yyyy, mm, dd);
  const std::string time = fmt::format("{}:{}:{}", hh, mi, ss);

  std::vector<std::string> out;
  out.reserve(40);
  out.push_back(fmt::format("{}T{}Z", date, time));
  out.push_back(fmt::format("{}T{}.{}Z", date, time, fff));
  out.push_back(fmt::format("{}T{}+05:30", date, time));
  out.push_back(fmt::format("{}T{}.{}-08:00", date, time, fff));
  out.push_back(fmt::format("{}T{}:{}Z", date, hh, mi));
  out.push_back(date);
  out.push_back(fmt::format("{}-{}", yyyy, mm));
  out.push_back(yyyy);
  // Appending 123 to the three millisecond digits makes a six-digit fraction: 10 ms becomes
  // ".010123".
  out.push_back(fmt::format("{}T{}.{}123Z", date, time, fff));
  out.push_back(fmt::format("{} {}Z", date, time));
  out.push_back(fmt::format("{}t{}z", date, time));
  out.push_back(fmt::format("{}T{}+0530", date, time));
  out.push_back(fmt::format("{}-{}-{}T{}Z", yyyyyy, mm, dd, time));
  out.push_back(fmt::format("{}, {} {} {} {} GMT", wkd, dd, mon, yyyy, time));
  out.push_back(fmt::format("{} {} {} {} {} GMT+0000 (Coordinated Universal Time)", wkd, mon, dd,
                            yyyy, time));
  out.push_back(fmt::format("{} {}, {} {} UTC", mon, d, yyyy, time));
  out.push_back(fmt::format("{} {}, {} {}:{} GMT", month, d, yyyy, hh, mi));
  out.push_back(fmt::format("{} {} {} {} +0000", d, mon, yyyy, time));
  out.push_back(fmt::format("{} {}, {} {}:{} GMT", mon, d, yy, hh, mi));
  out.push_back(fmt::format("{}/{}/{} {} GMT", yyyy, mm, dd, time));
  out.push_back(fmt::format("{}-{}-{}T{}:{}:{}Z", yyyy, m, d, h, mi, ss));
  if (pinned) {
    // Without a zone these read as local time, which the pinned run sets to UTC.
    out.push_back(fmt::format("{}T{}", date, time));
    out.push_back(fmt::format("{} {}", date, time));
    out.push_back(fmt::format("{} {}, {}", mon, d, yyyy));
    out.push_back(fmt::format("{}/{}/{}", yyyy, m, d));
    out.push_back(fmt::format("{}/{}/{}", m, d, yyyy));
    // Index 8 is September, spelled here with four letters, a form that neither `month` nor `mon`
    // provides.
    out.push_back(fmt::format("{} {}, {}", month_index == 8 ? "Sept" : month, d, yy));
    out.push_back(
        fmt::format("{} {} {} {} {} (Coordinated Universal Time)", wkd, mon, d, yyyy, time));
  }
  for (const std::string_view awkward : kAwkwardDates)
    out.emplace_back(awkward);
  return out;
}

}  // namespace zelvane::recording
