/*
 * Checks the verdict by value and by exact text: made-up rows go through `bench_verdict`, whose
 * speedup, name lists and advice are compared, while `format_speed_ratio` is tried alone on plain
 * ratios. The advice is matched whole, so rewording a sentence means changing its table entry here
 * too. Nothing is timed: the ratios are given, not measured.
 */
#include "harness/bench_verdict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json/write.h"

namespace zelvane::harness {
namespace {

// The times are derived from `speedup` so that the row agrees with itself: `row("a", 2)` took 200
// ns in the original and 100 ns in Rust.
BenchRow row(std::string fn, double speedup, bool failing = false) {
  return BenchRow{.fn = std::move(fn),
                  .cases = 3,
                  .original_ns = 100 * speedup,
                  .rust_ns = 100,
                  .speedup = speedup,
                  .failing = failing};
}

// Ratios below 1 are inverted before printing: 0.5 gives 1 / 0.5 = 2.0, and 0.97 gives about
// 1.031, written with two decimals because it is under 1.05. Zero and NaN both print as the
// inverse of 1e-9, so no infinity or "nan" reaches the reader.
TEST(FormatSpeedRatio, WritesTimesFasterOrSlowerWithOneOrTwoDecimals) {
  const struct {
    double ratio;
    std::string_view want;
  } cases[] = {
      {1.0, "1.00x faster"},
      {1.04, "1.04x faster"},
      {1.05, "1.1x faster"},
      {2.0, "2.0x faster"},
      {0.5, "2.0x slower"},
      {0.97, "1.03x slower"},
      {0, "1000000000.0x slower"},
      {std::numeric_limits<double>::quiet_NaN(), "1000000000.0x slower"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_speed_ratio(c.ratio), c.want) << c.ratio;
}

// The same slower row leads to different advice by language and overall: 0.5 alone in C asks for
// profiling, while in Ts, beside a failing row, it asks for a bigger unit. With mixed rows the
// overall decides: 100, 0.5 and 0.5 multiply to 25, whose cube root is about 2.9, so the faster
// functions ship.
TEST(BenchVerdict, AdviceFollowsTheKeptRowsAndTheOverall) {
  const struct {
    std::string_view name;
    std::vector<BenchRow> rows;
    Language language;
    std::string_view advice;
    // A table entry that stops before this list leaves it empty, which is itself an expectation:
    // the 0.9 and 1.0 rows must appear in neither list.
    std::vector<std::string> faster;
    std::vector<std::string> slower;
  } cases[] = {
      {"no rows", {}, Language::Ts, "Nothing to compare: record cases that do not throw first."},
      {"every row failing",
       {row("a", 2, true), row("b", 0.5, true)},
       Language::Ts,
       "Nothing to compare: no function matches all its recorded cases yet. Run `diff`."},
      {"all faster",
       {row("a", 2), row("b", 1.1)},
       Language::Ts,
       "Ship it: every function is faster in Rust, call included.",
       {"a", "b"}},
      {"one tie (0.9 ties)",
       {row("a", 0.9)},
       Language::Ts,
       "Ship it: the function is not slower in Rust; it ties."},
      {"some only tie",
       {row("a", 3), row("b", 1.0)},
       Language::Python,
       "Ship it: no function is slower in Rust; some only tie.",
       {"a"}},
      {"one slower in C",
       {row("a", 0.5)},
       Language::C,
       "No call overhead in C: a is slower as Rust code. Profile and optimize it, or keep it in C.",
       {},
       {"a"}},
      {"several slower in C",
       {row("a", 0.5), row("b", 0.2), row("c", 5)},
       Language::C,
       "No call overhead in C: these are slower as Rust code. Profile and optimize them, or keep "
       "them in C: a, b.",
       {"c"},
       {"a", "b"}},
      {"3.0 and 0.5: overall about 1.22",
       {row("fast", 3), row("slow", 0.5)},
       Language::Ts,
       "Ship the faster functions. Keep the slower one in the original (`bridge --keep`) or move "
       "its callers to Rust too: slow.",
       {"fast"},
       {"slow"}},
      {"two slower under a fast overall",
       {row("a", 100), row("b", 0.5), row("c", 0.5)},
       Language::Ts,
       "Ship the faster functions. Keep the slower ones in the original (`bridge --keep`) or move "
       "their callers to Rust too: b, c.",
       {"a"},
       {"b", "c"}},
      {"one kept and slower",
       {row("a", 0.5), row("b", 9, true)},
       Language::Ts,
       "Do not ship this unit for speed: calling across costs more than the work this function "
       "does. Port a bigger unit (this function together with its callers), so one call does more "
       "work.",
       {},
       {"a"}},
      {"1.5 and 0.5: overall about 0.87",
       {row("a", 1.5), row("b", 0.5)},
       Language::Ts,
       "Do not ship this unit for speed: calling across costs more than the work these functions "
       "do. Port a bigger unit (these functions together with their callers), so one call does "
       "more work.",
       {"a"},
       {"b"}},
  };
  // `EXPECT_EQ` lets the loop go on after a mismatch, and the streamed name tells which entry it
  // was.
  for (const auto& c : cases) {
    const Verdict verdict = bench_verdict(c.rows, c.language);
    EXPECT_EQ(verdict.advice, c.advice) << c.name;
    EXPECT_EQ(verdict.faster, c.faster) << c.name;
    EXPECT_EQ(verdict.slower, c.slower) << c.name;
  }
}

// Covers the mean itself, then what is kept out of it, then a ratio that is no number.
TEST(BenchVerdict, TheOverallIsTheGeometricMeanOfTheKeptRows) {
  EXPECT_NEAR(bench_verdict(std::vector{row("a", 3), row("b", 0.5)}, Language::Ts).speedup,
              std::sqrt(1.5), 1e-12);
  // A failing row counts in neither list nor in the overall, only in left_out.
  const Verdict verdict =
      bench_verdict(std::vector{row("a", 4), row("b", 0.1, true), row("c", 1)}, Language::Ts);
  // The kept rows are 4 and 1, so the mean is the square root of 4. Had the failing 0.1 counted,
  // the cube root of 0.4, about 0.74, would come out instead.
  EXPECT_NEAR(verdict.speedup, 2.0, 1e-12);
  EXPECT_EQ(verdict.left_out, std::vector<std::string>{"b"});
  EXPECT_EQ(verdict.slower, std::vector<std::string>{});
  // A speedup that is not a number counts as 1e-9 and is neither faster nor slower.
  const Verdict nan =
      bench_verdict(std::vector{row("a", std::numeric_limits<double>::quiet_NaN())}, Language::Ts);
  // The tolerance is scaled to the tiny value: the 1e-12 used above would let through an error of
  // a thousandth of 1e-9.
  EXPECT_NEAR(nan.speedup, 1e-9, 1e-21);
  EXPECT_TRUE(nan.faster.empty() && nan.slower.empty());
}

TEST(BenchVerdict, NoRowsGiveOneAndNoLeftOutKey) {
  const Verdict verdict = bench_verdict({}, Language::Ts);
  EXPECT_EQ(verdict.speedup, 1.0);
  // Comparing the whole text fixes the order of the keys and shows that an empty `left_out` is not
  // written at all.
  EXPECT_EQ(json::to_string(to_json(verdict)),
            "{\"speedup\":1.0,\"faster\":[],\"slower\":[],\"advice\":\"Nothing to compare: record "
            "cases that do not throw first.\"}");
}

}  // namespace
}  // namespace zelvane::harness
