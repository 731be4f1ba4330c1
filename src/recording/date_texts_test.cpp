/*
 * Table-driven and exact-text tests for recognising, reading and writing dates. The epoch test
 * pins the complete list of spellings and its order, which the unpinned list is then compared
 * against in slices. A second instant with single-digit parts covers what the epoch can't show,
 * such as padding and the September short form.
 */
#include "recording/date_texts.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace zelvane::recording {
namespace {

// The cases cover signed six-digit years, leading blanks, month names followed by a dot or comma,
// and both sides of the length limit.
TEST(DateTexts, LooksLikeDate) {
  const struct {
    // An owning string is needed because the last two cases are built by concatenation; a view
    // would outlive those temporaries.
    std::string text;
    bool want;
  } cases[] = {
      {"2024-02-29", true},
      {"  +012024-1", true},
      {"1/2/2020", true},
      {"March 5", true},
      {"due 5 dec.", true},
      {"Sept, 4", true},
      {"March", false},  // no digit
      {"2024", false},   // no month
      {"version 1.2.3", false},
      {"mayday 5", true},  // a month prefix with more letters still counts
      {"2024-02-29" + std::string(71, ' '), false},  // 81 bytes
      {"2024-02-29" + std::string(70, ' '), true},   // 80 bytes
  };
  for (const auto& c : cases)
    EXPECT_EQ(looks_like_date(c.text), c.want) << '"' << c.text << '"';
}

// "March 5" and "1/2/2020" pass `looks_like_date` but are not ISO, so they give the default
// instant. Other rows clamp in both directions: month 14 falls to 12 and month 0 rises to 1. The
// fractions .5, .05 and .005 must give 500, 50 and 5 ms.
TEST(DateTexts, ParseDateParts) {
  const struct {
    std::string_view text;
    DateParts want;
  } cases[] = {
      {"2024-02-29", {2024, 2, 29, 0, 0, 0, 0}},
      {"March 5", {2026, 11, 25, 10, 0, 0, 0}},
      {"1/2/2020", {2026, 11, 25, 10, 0, 0, 0}},
      {"2020-14-40T25:61:61.5", {2020, 12, 31, 23, 59, 59, 500}},
      {"at 2021-09-05 07:08:09.010 UTC", {2021, 9, 5, 7, 8, 9, 10}},
      {"2021-09-05t07:08:09.05", {2021, 9, 5, 7, 8, 9, 50}},
      {"2021-09-05T07:08:09.005", {2021, 9, 5, 7, 8, 9, 5}},
      {"2021-00-00T07:08", {2021, 1, 1, 7, 8, 0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_date_parts(c.text), c.want) << c.text;
}

TEST(DateTexts, Weekdays) {
  EXPECT_EQ(weekday_index({1970, 1, 1, 0, 0, 0, 0}), 4);
  EXPECT_EQ(weekday_index({2021, 9, 5, 0, 0, 0, 0}), 0);
  // A leap day in a century year divisible by 400. It belongs to the March-based year 1999 and is
  // day 146097, the last of its era.
  EXPECT_EQ(weekday_index({2000, 2, 29, 0, 0, 0, 0}), 2);
  // Here the day count is negative, -719158, so a truncating remainder would give -6 instead of 1.
  EXPECT_EQ(weekday_index({1, 1, 1, 0, 0, 0, 0}), 1);
  // Year -1 needs the floored era of -1; its year within the era is then 399.
  EXPECT_EQ(weekday_index({-1, 12, 31, 0, 0, 0, 0}), 5);
}

TEST(DateTexts, VariantsOfTheEpoch) {
  const std::vector<std::string> pinned = date_variants({1970, 1, 1, 0, 0, 0, 0}, true);
  const std::vector<std::string> want = {
      "1970-01-01T00:00:00Z",
      "1970-01-01T00:00:00.000Z",
      "1970-01-01T00:00:00+05:30",
      "1970-01-01T00:00:00.000-08:00",
      "1970-01-01T00:00Z",
      "1970-01-01",
      "1970-01",
      "1970",
      "1970-01-01T00:00:00.000123Z",
      "1970-01-01 00:00:00Z",
      "1970-01-01t00:00:00z",
      "1970-01-01T00:00:00+0530",
      "+001970-01-01T00:00:00Z",
      "Thu, 01 Jan 1970 00:00:00 GMT",
      "Thu Jan 01 1970 00:00:00 GMT+0000 (Coordinated Universal Time)",
      "Jan 1, 1970 00:00:00 UTC",
      "January 1, 1970 00:00 GMT",
      "1 Jan 1970 00:00:00 +0000",
      "Jan 1, 70 00:00 GMT",
      "1970/01/01 00:00:00 GMT",
      "1970-1-1T0:00:00Z",
      "1970-01-01T00:00:00",
      "1970-01-01 00:00:00",
      "Jan 1, 1970",
      "1970/1/1",
      "1/1/1970",
      "January 1, 70",
      "Thu Jan 1 1970 00:00:00 (Coordinated Universal Time)",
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
  // Comparing whole vectors fixes the order as well as the texts, so a new spelling must also be
  // added to `want`.
  EXPECT_EQ(pinned, want);

  // Without the pin the seven zone-less spellings are left out; the awkward dates stay last.
  const std::vector<std::string> unpinned = date_variants({1970, 1, 1, 0, 0, 0, 0}, false);
  // An assertion that stops the test, since the slices below would run past the end of a shorter
  // list.
  ASSERT_EQ(unpinned.size(), 33U);
  EXPECT_EQ(std::vector<std::string>(unpinned.begin(), unpinned.begin() + 21),
            std::vector<std::string>(want.begin(), want.begin() + 21));
  // Skipping 28 entries of `want` passes over the 21 shared spellings and the 7 pinned ones.
  EXPECT_EQ(std::vector<std::string>(unpinned.begin() + 21, unpinned.end()),
            std::vector<std::string>(want.begin() + 28, want.end()));
}

TEST(DateTexts, SeptemberAndUnpaddedParts) {
  // Month, day, hour, minute and second are all below 10, so padded and unpadded fields differ in
  // the output.
  const std::vector<std::string> v = date_variants({2021, 9, 5, 7, 8, 9, 10}, true);
  EXPECT_EQ(v[13], "Sun, 05 Sep 2021 07:08:09 GMT");
  EXPECT_EQ(v[26], "Sept 5, 21");
  // Only month, day and hour lose their padding in this spelling; minutes and seconds keep two
  // digits.
  EXPECT_EQ(v[20], "2021-9-5T7:08:09Z");
  EXPECT_EQ(v[1], "2021-09-05T07:08:09.010Z");
  // The full month name is used here, so "Sept" stays confined to the spelling at index 26.
  EXPECT_EQ(v[16], "September 5, 2021 07:08 GMT");
}

}  // namespace
}  // namespace zelvane::recording
