// Date texts inside nested values: recognising a date-like string, reading the instant it
// spells, and writing an instant in the many spellings that parsers disagree on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/regex.h"

namespace zelvane::recording {

/// A calendar instant: month 1..12, day 1..31 (not checked against the month), hour 0..23,
/// minute and second 0..59, millisecond 0..999.
struct DateParts {
  int64_t year = 2026;
  int64_t month = 11;
  int64_t day = 25;
  int64_t hour = 10;
  int64_t minute = 0;
  int64_t second = 0;
  int64_t millisecond = 0;

  friend bool operator==(const DateParts&, const DateParts&) = default;
};

/// True when `text` is at most 80 bytes, holds an ASCII digit, and begins like a date
/// ("2024-02", "1/2/2020") or names a month ("March 5").
bool looks_like_date(std::string_view text);

/// The instant of the first ISO date-time in `text`, each part clamped to its range and a
/// missing time part 0; 2026-11-25 10:00:00.000 when there is none. Never fails.
DateParts parse_date_parts(std::string_view text);

/// The text of group `group` read as a decimal integer (optional sign, digits), or `fallback`
/// when the group took no part or does not fit a 64-bit integer.
int64_t capture_as_int(const Captures& captures, size_t group, int64_t fallback);

/// The weekday of `parts` in the proleptic Gregorian calendar, 0 for Sunday.
int weekday_index(const DateParts& parts);

/// `parts` in 21 spellings (ISO 8601 forms, RFC 1123, the JS Date text, ...), then 7 more that
/// read as local time when `pinned` (the original runs with the pinned clock in UTC), then the
/// 12 fixed awkward dates: 33 texts, or 40 when pinned.
std::vector<std::string> date_variants(const DateParts& parts, bool pinned);

}  // namespace zelvane::recording
