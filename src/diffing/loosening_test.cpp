/*
 * Tests the loose comparison on literal JSON pairs, then the whole loosening step on a scratch
 * crate. The fixture writes a manifest with chosen saved options and makes an outcome with a
 * single mismatch. Each test then checks whether that mismatch survives, how the counts move and
 * which notes appear in which order.
 */
#include "diffing/loosening.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/error.h"
#include "base/scratch.h"
#include "bridge/manifest.h"
#include "json/read.h"

namespace zelvane::diffing {
namespace {

json::Value j(std::string_view text) {
  return json::parse(text);
}

TEST(LooselyEqual, NumbersByKind) {
  struct Case {
    const char* a;
    const char* b;
    double tolerance;
    bool equal;
  };
  // The pairs walk through the number rules: float rounding, equal values of different
  // representation, integers, very large magnitudes and values near zero. The last rows cover
  // arrays of equal and unequal length, and values that are not numbers, which need exact
  // equality.
  const Case cases[] = {
      {"0.30000000000000004", "0.3", 1e-9, true},
      {"1", "1.0", 1e-9, false},  // representation differs, never forgiven
      {"1", "1.0000000001", 1e-9, true},
      {"5", "6", 0.5, false},  // integers never loosen
      {"-5", "5", 0.9, false},
      {"3", "3", 0, true},
      {"1e300", "1.0000000001e300", 1e-9, true},
      {"0.0", "1e-10", 1e-9, true},  // the floor of 1 makes it absolute near zero
      {"0.0", "1e-8", 1e-9, false},
      {"[1.0, 2.0]", "[1.0, 2.0000000001]", 1e-9, true},
      {"[1.0]", "[1.0, 2.0]", 1e-9, false},
      {"\"a\"", "\"a\"", 0, true},
      {"null", "0", 0.5, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loosely_equal(j(c.a), j(c.b), c.tolerance, false), c.equal) << c.a << " vs " << c.b;
  }
}

TEST(LooselyEqual, KeyOrderOnlyWhenIgnored) {
  const json::Value a = j(R"({"a": 1.0, "b": 2})");
  const json::Value b = j(R"({"b": 2, "a": 1.0})");
  EXPECT_FALSE(loosely_equal(a, b, 1e-9, false));
  EXPECT_TRUE(loosely_equal(a, b, 1e-9, true));
  // The sizes agree here, so it is the lookup of "b" that fails: ignoring order does not forgive a
  // renamed key.
  EXPECT_FALSE(loosely_equal(a, j(R"({"a": 1.0, "c": 2})"), 1e-9, true));
}

// The scratch folder serves as both project root and crate, and each test gets its own.
class LooseningTest : public ::testing::Test {
 protected:
  // Saving again replaces the manifest, which lets one test switch language halfway through.
  void write_manifest(Language language, std::optional<double> tolerance, bool key_order) {
    model::Manifest manifest;
    manifest.root = dir.path();
    manifest.unit = "unit";
    manifest.language = language;
    manifest.crate_name = "unit-rs";
    manifest.float_tolerance = tolerance;
    manifest.ignore_key_order = key_order;
    bridge::save_unit_manifest(manifest, dir.path());
  }
  // Three cases, two passed and one failed, so dropping the mismatch must move the counts to
  // exactly 3 and 0. The arguments are an empty list, which the known-difference test relies on
  // for its match.
  model::DiffOutcome one_mismatch(std::string_view expected, std::string_view actual) {
    model::DiffOutcome outcome;
    outcome.total = 3;
    outcome.passed = 2;
    outcome.failed = 1;
    json::Object m;
    m["fn"] = "f";
    m["args"] = json::Array{};
    m["expected"] = j(expected);
    m["actual"] = j(actual);
    outcome.mismatches.emplace_back(std::move(m));
    return outcome;
  }
  ScratchDir dir{"loosening-test"};
};

TEST_F(LooseningTest, ToleranceOfThisRunRemovesRoundingAndSaysSo) {
  // Nothing is saved in the manifest, so the tolerance can only come from the request, and the
  // note must name that source.
  write_manifest(Language::Ts, std::nullopt, false);
  harness::DiffRequest request{.crate_dir = dir.path(), .float_tolerance = 1e-9};
  const model::DiffOutcome out =
      effective_loosening(request, one_mismatch("0.30000000000000004", "0.3"));
  EXPECT_TRUE(out.mismatches.empty());
  EXPECT_EQ(out.passed, 3u);
  EXPECT_EQ(out.failed, 0u);
  // One note only: TypeScript keeps key order compared, so no remark about order is due.
  ASSERT_EQ(out.notes.size(), 1u);
  EXPECT_EQ(out.notes[0],
            "float tolerance 0.000000001 is on (this run's `--float-tolerance`): 1 case matched "
            "only within it");
}

TEST_F(LooseningTest, KeyOrderUnderToleranceDependsOnLanguage) {
  // Same members and same values in another order, so key order alone decides whether the mismatch
  // survives.
  const char* expected = R"({"a": 1.0, "b": 2})";
  const char* actual = R"({"b": 2, "a": 1.0})";

  // The tolerance is now the saved one; the request sets nothing but the folder.
  write_manifest(Language::Go, 1e-9, false);
  model::DiffOutcome go =
      effective_loosening({.crate_dir = dir.path()}, one_mismatch(expected, actual));
  EXPECT_TRUE(go.mismatches.empty());
  ASSERT_EQ(go.notes.size(), 2u);
  EXPECT_EQ(go.notes[0],
            "float tolerance 0.000000001 is on (saved by `record --float-tolerance`): 1 case "
            "matched only within it");
  EXPECT_EQ(go.notes[1],
            "with a float tolerance on, the order of an object's keys is not compared for this "
            "language");

  // The same pair and tolerance under TypeScript: the first keys, "a" and "b", differ, so the
  // mismatch stays.
  write_manifest(Language::Ts, 1e-9, false);
  model::DiffOutcome ts =
      effective_loosening({.crate_dir = dir.path()}, one_mismatch(expected, actual));
  EXPECT_EQ(ts.mismatches.size(), 1u);
  // The tolerance note appears even when it removed nothing, with a count of 0 and the plural
  // "cases".
  EXPECT_EQ(ts.notes.back(),
            "float tolerance 0.000000001 is on (saved by `record --float-tolerance`): 0 cases "
            "matched only within it");

  // The TypeScript manifest and its tolerance are still in place, so only the request's flag
  // differs from the run before.
  model::DiffOutcome ordered = effective_loosening(
      {.crate_dir = dir.path(), .ignore_key_order = true}, one_mismatch(expected, actual));
  EXPECT_TRUE(ordered.mismatches.empty());
  EXPECT_EQ(ordered.notes.back(),
            "object key order is ignored (`--ignore-key-order`, saved by `record`)");
}

TEST_F(LooseningTest, ToleranceOutOfRangeFailsBeforeAnyCaseIsExamined) {
  write_manifest(Language::Ts, std::nullopt, false);
  // 1.0 is the excluded upper end of the range, and -0.1 lies below its included lower end of 0.
  for (double t : {1.0, -0.1}) {
    try {
      effective_loosening({.crate_dir = dir.path(), .float_tolerance = t},
                          one_mismatch("0.1", "0.1000000001"));
      ADD_FAILURE() << t;
    } catch (const Error& e) {
      // Finding the text at position 0 makes this a prefix check, which leaves open how the number
      // is printed.
      EXPECT_EQ(std::string(e.what()).rfind("--float-tolerance must be at least 0 and below 1 "
                                            "(e.g. 1e-9), not ",
                                            0),
                0u);
    }
  }
}

TEST_F(LooseningTest, WeakerComparisonsAreNotedAndFailedNeverGoesBelowZero) {
  write_manifest(Language::Python, std::nullopt, false);
  model::DiffOutcome outcome = one_mismatch("1.0", "1.0000000001");
  outcome.failed = 0;  // a driver that counted its mismatch as passed
  // Three different counts, so a note that read the wrong counter would show the wrong number.
  outcome.untyped_errors = 1;
  outcome.legacy_cases = 2;
  outcome.not_rerun = 3;
  const model::DiffOutcome out =
      effective_loosening({.crate_dir = dir.path(), .float_tolerance = 1e-9}, outcome);
  // One mismatch is removed while `failed` is already 0, and the count must stay there rather than
  // wrap.
  EXPECT_EQ(out.failed, 0u);
  // The tolerance note comes first, then untyped errors, legacy cases and cases not run again.
  // Python compares key order, so no fifth note is added.
  ASSERT_EQ(out.notes.size(), 4u);
  EXPECT_EQ(out.notes[1],
            "1 recorded error carry no error class (recorded by an older version): for them the "
            "port only has to throw. Run `zelvane record` again to compare the class");
  EXPECT_EQ(out.notes[2],
            "legacy recording: 2 of 3 cases hold no post-call state, so for them only the return "
            "value was compared, not the arguments after the call or what it printed. Run "
            "`zelvane record` again to compare both");
  EXPECT_EQ(out.notes[3],
            "3 of the matched cases are cases the original crashed on: they were not re-run "
            "against the port");
}

TEST_F(LooseningTest, KnownDiffsAcceptTheirCases) {
  write_manifest(Language::Ts, std::nullopt, false);
  // The line matches the mismatch below by function, arguments and the port's value; the temporary
  // stream closes at the end of the statement, before the file is read.
  std::ofstream(dir.path() / "known-diffs.jsonl")
      << R"({"fn": "f", "args": [], "actual": 2, "reason": "rounds differently"})"
      << "\n";
  const model::DiffOutcome out =
      effective_loosening({.crate_dir = dir.path()}, one_mismatch("1", "2"));
  EXPECT_TRUE(out.mismatches.empty());
  // An accepted case is counted on its own and also as passed: 2 + 1 = 3.
  EXPECT_EQ(out.accepted, 1u);
  EXPECT_EQ(out.passed, 3u);
  EXPECT_TRUE(out.notes.empty());
}

}  // namespace
}  // namespace zelvane::diffing
