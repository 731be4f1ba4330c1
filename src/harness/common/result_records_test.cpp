/*
 * Fixes the JSON forms of the result records to the character. Comparing written text instead of
 * parsed values checks key order, number format and left-out keys all at once. Several tests write
 * a sparse record first, then set its optional fields and write it again, so both sides of a
 * condition are seen. The dropped case is also read back, from valid and from malformed input.
 */
#include "harness/common/result_records.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/error.h"
#include "json/read.h"
#include "json/write.h"

namespace zelvane::harness {
namespace {

std::string text(const json::Value& value) {
  return json::to_string(value);
}

TEST(ResultRecords, BenchRowWritesFailingOnlyWhenSet) {
  // The values follow the field order of `BenchRow`: 1500 ns against 500 ns is a speedup of 3.
  // Floating-point members keep their ".0" in the text, while the integer `cases` has none.
  BenchRow row{"parse", 12, 1500.0, 500.0, 3.0, false};
  EXPECT_EQ(text(to_json(row)),
            R"({"fn":"parse","cases":12,"original_ns":1500.0,"rust_ns":500.0,"speedup":3.0})");
  row.failing = true;
  EXPECT_EQ(text(to_json(row)), R"({"fn":"parse","cases":12,"original_ns":1500.0,)"
                                R"("rust_ns":500.0,"speedup":3.0,"failing":true})");
  // A port time of 0 gives an infinite speedup, which JSON cannot hold.
  row = BenchRow{"f", 1, 10.0, 0.0, std::numeric_limits<double>::infinity(), false};
  EXPECT_EQ(text(to_json(row)),
            R"({"fn":"f","cases":1,"original_ns":10.0,"rust_ns":0.0,"speedup":null})");
  // An empty span gives an empty array, not null.
  EXPECT_EQ(text(bench_rows_json({})), "[]");
}

TEST(ResultRecords, VerdictListsLeftOutOnlyWhenSomeRowFails) {
  Verdict verdict{1.0, {}, {}, "nothing to compare yet", {}};
  EXPECT_EQ(text(to_json(verdict)),
            R"({"speedup":1.0,"faster":[],"slower":[],"advice":"nothing to compare yet"})");
  // The key follows from this list alone; the conversion does not look at any benchmark rows.
  verdict.left_out = {"slow_fn"};
  EXPECT_EQ(text(to_json(verdict)), R"({"speedup":1.0,"faster":[],"slower":[],)"
                                    R"("advice":"nothing to compare yet","left_out":["slow_fn"]})");
}

TEST(ResultRecords, FuzzOutcomeEndsWithDroppedWhenNotZero) {
  FuzzOutcome outcome;
  outcome.seed = 7;
  outcome.rounds = 2;
  outcome.cases = 10;
  outcome.passed = 9;
  outcome.failed = 1;
  outcome.missing = {"gone"};
  outcome.mismatches = {json::Object{{"fn", "f"}}};
  outcome.kept = 1;
  outcome.recording = "/crate/cases.jsonl";
  // Left without its closing brace, so the same text serves as the whole object and as the start
  // of the longer one.
  const std::string head =
      R"({"seed":7,"rounds":2,"cases":10,"passed":9,"failed":1,"missing":["gone"],)"
      R"("mismatches":[{"fn":"f"}],"kept":1,"recording":"/crate/cases.jsonl")";
  EXPECT_EQ(text(to_json(outcome)), head + "}");
  // `dropped`, `coverage_kept`, `exhausted` and `functions` are still at their defaults, so only
  // the nine fixed keys may be there.
  EXPECT_EQ(to_json(outcome).as_object().size(), 9U);
  outcome.dropped = 3;
  EXPECT_EQ(text(to_json(outcome)), head + R"(,"dropped":3})");
}

TEST(ResultRecords, RecordOutcomeLeavesOutEmptyParts) {
  RecordOutcome outcome;
  outcome.path = "/c/cases.jsonl";
  outcome.cases = 4;
  outcome.errors = 1;
  // Two zero counts are treated differently: `traps` is written as 0, while `nested` is left out.
  // The empty `per_function` stays as `{}`.
  EXPECT_EQ(text(to_json(outcome)),
            R"({"path":"/c/cases.jsonl","cases":4,"errors":1,"traps":0,"per_function":{}})");

  outcome.traps = 2;
  outcome.nested = 3;
  // Given out of order on purpose: `alpha` must come before `zeta` in the text.
  outcome.per_function = {{"zeta", 1}, {"alpha", 3}};
  outcome.regex_functions = {"match"};
  outcome.decoded = {"load"};
  outcome.timed_out = {json::Object{{"fn", "spin"}}};
  outcome.coverage = json::Object{{"lines", 10}};
  // The seed is the largest unsigned 32-bit value, 2^32 - 1, and would show as -1 if it passed
  // through a signed 32-bit type. The time is negative to show that its sign is kept.
  outcome.pinned = Pin{-5, 4294967295U};
  outcome.generated = 40;
  outcome.dropped = {DroppedCase{"not run", "?", "0123456789abcdef"}};
  outcome.inapplicable = 2;
  EXPECT_EQ(text(to_json(outcome)),
            R"({"path":"/c/cases.jsonl","cases":4,"errors":1,"traps":2,"nested":3,)"
            R"("per_function":{"alpha":3,"zeta":1},"regex_functions":["match"],)"
            R"("decoded":["load"],"timed_out":[{"fn":"spin"}],"coverage":{"lines":10},)"
            R"("pinned":{"now_ms":-5,"seed":4294967295},"generated":40,)"
            R"("dropped":[{"kind":"not run","function":"?","input":"0123456789abcdef"}],)"
            R"("inapplicable":2})");
}

TEST(ResultRecords, DroppedCaseReadsBackFromObjectOrArray) {
  const DroppedCase one{"not run", "f", "0123456789abcdef"};
  // Writing and reading must be inverse for the object form. The next two checks cover input that
  // `to_json` does not produce: the array form, and an object in another order with an unknown
  // member.
  EXPECT_EQ(dropped_case_from_json(to_json(one)), one);
  EXPECT_EQ(dropped_case_from_json(json::parse(R"(["not run","f","0123456789abcdef"])")), one);
  EXPECT_EQ(dropped_case_from_json(json::parse(
                R"({"input":"0123456789abcdef","extra":1,"function":"f","kind":"not run"})")),
            one);

  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // One row for each way to fail: a missing member, an array one too short, an array one too long,
  // a value that is neither array nor object, and a member that is not a string.
  const Case cases[] = {
      {R"({"kind":"k","function":"f"})", "missing field `input`"},
      {R"(["k","f"])", "invalid length 2, expected struct DroppedCase with 3 elements"},
      {R"(["k","f","i","x"])", "invalid length 4, expected fewer elements in array"},
      {R"("k")", "invalid type: string \"k\", expected struct DroppedCase"},
      {R"({"kind":1,"function":"f","input":"i"})", "invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    try {
      dropped_case_from_json(json::parse(c.text));
      // Records the failure and lets the loop go on, so the remaining rows are still tried.
      ADD_FAILURE() << c.text;
    } catch (const Error& e) {
      // The whole rendered text is compared, so no further message may be wrapped around the
      // error.
      EXPECT_EQ(e.render(), c.error);
    }
  }
}

TEST(ResultRecords, AndroidReport) {
  // The library's path must come out as text inside the nested object, in the key order of the
  // library form.
  const Report report{"/ndk", 24, {Library{"arm64-v8a", "/out/libx.so", 5}}};
  EXPECT_EQ(text(to_json(report)),
            R"({"ndk":"/ndk","api":24,"libraries":[)"
            R"({"abi":"arm64-v8a","path":"/out/libx.so","entry_points":5}]})");
}

TEST(ResultRecords, PathThatIsNotUtf8CannotBeWritten) {
  RecordOutcome outcome;
  // The byte 0xff cannot occur in UTF-8. The dot after it ends the hexadecimal escape, so the
  // character is exactly that one byte.
  outcome.path = std::filesystem::path("/c/\xff.jsonl");
  try {
    (void)to_json(outcome);
    // Reached only when the conversion did not throw; unlike `ADD_FAILURE`, it leaves the test at
    // once.
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), "path contains invalid UTF-8 characters");
  }
}

}  // namespace
}  // namespace zelvane::harness
