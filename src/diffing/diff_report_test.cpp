/*
 * Checks the JSON of the report in both directions. Accepted text is read into records and written
 * back, and the result must match byte for byte, so key order and left-out keys are compared along
 * with the values. Refused text must give the exact error message, from the outer record down into
 * its trend, groups and batches.
 */
#include "diffing/diff_report.h"

#include <gtest/gtest.h>

#include "json/read.h"
#include "json/write.h"
#include "support/error_text.h"

namespace zelvane::diffing {
namespace {

// Gives the compact form without spaces, which the expected strings in these tests are written in.
std::string text(const json::Value& value) {
  return json::to_string(value);
}

using testing::error_of;

// Already has the key order and spacing of the writer, which lets the test below compare the
// written report with this very string.
constexpr std::string_view kDriverSummary =
    R"({"total":3,"passed":2,"failed":1,"missing":["gone"],"mismatches":[{"fn":"f"}]})";

TEST(DiffReport, ADriverSummaryReadsWithDefaultsAndWritesBackItsFiveKeys) {
  const DiffOutcome outcome = parse_diff_outcome(kDriverSummary);
  EXPECT_EQ(outcome.total, 3U);
  EXPECT_EQ(outcome.passed, 2U);
  EXPECT_EQ(outcome.failed, 1U);
  EXPECT_EQ(outcome.missing, std::vector<std::string>{"gone"});
  EXPECT_EQ(outcome.accepted, 0U);
  EXPECT_EQ(outcome.untyped_errors + outcome.legacy_cases + outcome.not_rerun, 0U);
  EXPECT_TRUE(outcome.stale_known.empty() && outcome.groups.empty() && outcome.notes.empty() &&
              outcome.batches.empty());
  EXPECT_FALSE(outcome.trend || outcome.schema || outcome.at || outcome.port);
  // None of the defaults checked above may show up as a key of its own.
  EXPECT_EQ(text(serialize_diff_outcome(outcome)), kDriverSummary);
}

// Every optional member of the outcome gets a value other than its default. One left at its
// default would vanish from the text, and its place in the key order would go untested.
TEST(DiffReport, AFullReportKeepsItsKeyOrderThroughARoundTrip) {
  DiffOutcome outcome;
  outcome.total = 10;
  outcome.passed = 9;
  outcome.failed = 1;
  outcome.mismatches = {json::Object{{"fn", "f"}}};
  outcome.accepted = 3;
  outcome.stale_known = {json::Object{{"fn", "g"}}};
  // The values follow the declared order: passed, total, stalled. A false `stalled` is still
  // written.
  outcome.trend = Trend{{4, 9}, 10, false};
  outcome.groups = {Group{.id = "0badf00d",
                          .fn = "f",
                          .channel = "return",
                          .path = "$[]",
                          .kind = "value",
                          .cases = 1,
                          .example = json::Object{{"fn", "f"}}}};
  outcome.untyped_errors = 1;
  outcome.legacy_cases = 2;
  outcome.not_rerun = 3;
  outcome.notes = {"a note"};
  outcome.schema = "zelvane/diff@1";
  outcome.at = "2026-01-02T03:04:05Z";
  outcome.port = "abc";
  // The rank counts, mismatches and error keep their defaults, so the batch shows just its six
  // fixed keys, with `failed` as 0.
  outcome.batches = {
      BatchDiff{.function = "f", .index = "Idx", .groups = 1, .cases = 2, .passed = 2}};
  const std::string written = text(serialize_diff_outcome(outcome));
  EXPECT_EQ(written, R"({"total":10,"passed":9,"failed":1,"missing":[],"mismatches":[{"fn":"f"}],)"
                     R"("accepted":3,"stale_known":[{"fn":"g"}],)"
                     R"("trend":{"passed":[4,9],"total":10,"stalled":false},)"
                     R"("groups":[{"id":"0badf00d","fn":"f","channel":"return","path":"$[]",)"
                     R"("kind":"value","cases":1,"example":{"fn":"f"}}],)"
                     R"("untyped_errors":1,"legacy_cases":2,"not_rerun":3,"notes":["a note"],)"
                     R"("schema":"zelvane/diff@1","at":"2026-01-02T03:04:05Z","port":"abc",)"
                     R"("batches":[{"function":"f","index":"Idx","groups":1,"cases":2,"passed":2,)"
                     R"("failed":0}]})");
  // Reading must lose nothing that writing shows: the second writing has to repeat the first.
  EXPECT_EQ(text(serialize_diff_outcome(parse_diff_outcome(written))), written);
}

// `comparison` and `recording` have no row in the reader and are passed over with all they hold.
// `accepted` is null here rather than left out, and must still read as 0.
TEST(DiffReport, ExtraKeysOfTheJsonReportAreIgnored) {
  const DiffOutcome outcome = parse_diff_outcome(
      R"({"comparison":{"float_tolerance":null},"total":1,"passed":1,"failed":0,)"
      R"("missing":[],"mismatches":[],"recording":{"problems":[]},"accepted":null})");
  EXPECT_EQ(outcome.total, 1U);
  EXPECT_EQ(outcome.accepted, 0U);
}

// A missing key is named in row order, and optional keys are passed over: `{"id":"x"}` lacks four
// required keys, and the error names `channel`, although the optional `fn` stands before it. An
// array is measured against the number of rows, 17 for the outcome and 3 for a trend.
TEST(DiffReport, RefusesMissingRepeatedAndMistypedKeys) {
  struct Case {
    std::string_view json;
    std::string_view error;
  };
  // Column 18 in the repeated key's error is the closing quote of the second "total": the brace is
  // column 1, `"total":1,` fills 2 to 11, and the second key runs from 12 to 18.
  const Case cases[] = {
      {R"({"total":1,"passed":1,"failed":0,"mismatches":[]})", "missing field `missing`"},
      {R"({"total":1,"total":1,"passed":1,"failed":0,"missing":[],"mismatches":[]})",
       "duplicate field `total` at line 1 column 18"},
      {R"([1,2])", "invalid length 2, expected struct DiffOutcome with 17 elements"},
      {R"("report")", R"(invalid type: string "report", expected struct DiffOutcome)"},
      {R"({"total":-1,"passed":1,"failed":0,"missing":[],"mismatches":[]})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"total":1,"passed":1,"failed":0,"missing":[],"mismatches":[],"trend":{"passed":[]}})",
       "missing field `total`"},
      {R"({"total":1,"passed":1,"failed":0,"missing":[],"mismatches":[],"trend":[[1]]})",
       "invalid length 1, expected struct Trend with 3 elements"},
      {R"({"total":1,"passed":1,"failed":0,"missing":[],"mismatches":[],"groups":[{"id":"x"}]})",
       "missing field `channel`"},
      {R"({"total":1,"passed":1,"failed":0,"missing":[],"mismatches":[],"groups":[3]})",
       "invalid type: integer `3`, expected struct Group"},
      {R"({"total":1,"passed":1,"failed":0,"missing":[],"mismatches":[],)"
       R"("batches":[{"function":"f"}]})",
       "missing field `index`"},
  };
  // EXPECT goes on after a failure, so one bad entry does not hide the later ones; printing the
  // JSON tells which entry it was.
  for (const Case& c : cases)
    EXPECT_EQ(error_of([&] { parse_diff_outcome(c.json); }), c.error) << c.json;
}

TEST(DiffReport, GroupAndTrendForms) {
  // Without `fn` and `path` both keys must be gone, not null. The example is a plain string here,
  // because the reader takes any JSON value for it.
  const Group bare{
      .id = "12345678", .channel = "stdout", .kind = "text", .cases = 2, .example = "case-1"};
  const std::string written = text(group_to_value(bare));
  EXPECT_EQ(written,
            R"({"id":"12345678","channel":"stdout","kind":"text","cases":2,"example":"case-1"})");
  const Group read = group_from_value(json::parse(written));
  EXPECT_EQ(text(group_to_value(read)), written);
  EXPECT_FALSE(read.fn || read.path);
  // `example` may be anything, but it may not be left out.
  EXPECT_EQ(error_of([] {
              group_from_value(json::parse(R"({"id":"1","channel":"c","kind":"k",)"
                                           R"("cases":1})"));
            }),
            "missing field `example`");

  EXPECT_EQ(text(trend_to_value(Trend{{5}, 9, false})),
            R"({"passed":[5],"total":9,"stalled":false})");
  // The keys come in another order than the writer's, and the reader must not mind.
  const Trend trend = trend_from_value(json::parse(R"({"stalled":true,"total":9,"passed":[5,5]})"));
  EXPECT_EQ(trend.passed, (std::vector<std::uint64_t>{5, 5}));
  EXPECT_TRUE(trend.stalled);
}

TEST(DiffReport, BatchDiffLeavesOutZeroRankCountsAndNeverWritesUsedKnownDiffs) {
  // Zeros and empty lists that are spelled out in the input must disappear from the written text,
  // just like absent ones.
  const BatchDiff batch = batch_diff_from_value(json::parse(
      R"({"function":"f","index":"I","groups":1,"cases":3,"passed":3,"failed":0,)"
      R"("rank_checks":0,"rank_passed":0,"rank_failed":0,"mismatches":[],"used_known_diffs":[2,0]})"));
  EXPECT_EQ(batch.used_known_diffs, (std::vector<std::size_t>{2, 0}));
  EXPECT_FALSE(batch.error);
  EXPECT_EQ(text(batch_diff_to_value(batch)),
            R"({"function":"f","index":"I","groups":1,"cases":3,"passed":3,"failed":0})");

  // The four counts not set here are 0 and still written, since the reader requires them; the rank
  // counts, mismatches and error follow in that order.
  const BatchDiff failed{.function = "*",
                         .index = "BatchIndex",
                         .rank_checks = 3,
                         .rank_passed = 2,
                         .rank_failed = 1,
                         .mismatches = {json::Object{{"kind", "rank"}}},
                         .error = "boom"};
  EXPECT_EQ(text(batch_diff_to_value(failed)),
            R"({"function":"*","index":"BatchIndex","groups":0,"cases":0,"passed":0,"failed":0,)"
            R"("rank_checks":3,"rank_passed":2,"rank_failed":1,"mismatches":[{"kind":"rank"}],)"
            R"("error":"boom"})");
}

}  // namespace
}  // namespace zelvane::diffing
