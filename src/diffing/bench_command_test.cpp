/*
 * Pins the wording, order and layout of the bench's output and the order of its option checks,
 * without timing anything. The table test builds rows by hand and runs them through the real
 * `bench_verdict`, so it covers verdict and rendering together. The summary test fills a `Verdict`
 * directly to reach combinations of kept and left-out rows. The refusal test calls `bench_unit`
 * with options that fail before a crate is needed.
 */
#include "diffing/bench_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "harness/bench_verdict.h"

namespace zelvane::diffing {
namespace {

using harness::BenchRow;

// The second name is longer than its column: it is printed whole and pushes the rest of its row
// right. 499.6 ns rounds to 500, and a speedup of 0.5 is shown inverted as "2.0x slower". The
// failing row stays in the table but not in the overall, hence "1 of 1 function" for two rows.
TEST(BenchTableText, AlignsColumnsAndMarksFailingRows) {
  const std::vector<BenchRow> rows = {
      {.fn = "compareIdentifiers",
       .cases = 3,
       .original_ns = 1500.0,
       .rust_ns = 499.6,
       .speedup = 3.0},
      {.fn = "a_function_name_of_thirty_chars",
       .cases = 12,
       .original_ns = 80,
       .rust_ns = 160,
       .speedup = 0.5,
       .failing = true},
  };
  const harness::Verdict verdict = harness::bench_verdict(rows, Language::Ts);
  EXPECT_EQ(bench_table_text(rows, verdict),
            "function                  cases orig ns/call Rust ns/call      speedup\n"
            "compareIdentifiers            3         1500          500  3.0x faster\n"
            "a_function_name_of_thirty_chars     12           80          160  2.0x slower"
            "  cases do not match\n"
            "\n"
            "Timed as callers call it, crossing included. Overall 3.0x faster (geometric mean); "
            "1 of 1 function at least 1.1x faster.\n"
            "Left out of the overall: a_function_name_of_thirty_chars (their recorded cases do "
            "not all match, so their time is the cost of failing, not of the work; run `diff`).\n"
            "Ship it: every function is faster in Rust, call included.\n");
}

// With nothing left out, the count of 3 is the denominator and no left-out line appears. With both
// of 2 rows left out no row is kept, so the overall line goes although `speedup` still holds 1.0.
TEST(BenchSummaryLines, CountFunctionsAndSkipTheOverallWhenAllFail) {
  harness::Verdict verdict;
  verdict.speedup = 1.0;
  verdict.faster = {"a", "b"};
  verdict.advice = "Advice.";
  EXPECT_EQ(bench_summary_lines(3, verdict),
            (std::vector<std::string>{"Timed as callers call it, crossing included. Overall "
                                      "1.00x faster (geometric mean); 2 of 3 functions at least "
                                      "1.1x faster.",
                                      "Advice."}));
  verdict.faster.clear();
  verdict.left_out = {"a", "b"};
  EXPECT_EQ(bench_summary_lines(2, verdict),
            (std::vector<std::string>{
                "Left out of the overall: a, b (their recorded cases do not all match, so their "
                "time is the cost of failing, not of the work; run `diff`).",
                "Advice."}));
}

// Several cases are wrong in more than one way, which fixes the order of the checks: the first
// also names a crate that does not exist, yet the `min_ms` error wins, and the third reports
// `resolve_from` before the absent manifest. `/nowhere` must not exist on the machine running the
// test.
TEST(BenchCommand, RefusesBadOptionsBeforeTouchingTheCrate) {
  const struct {
    BenchOptions options;
    std::string_view want;
  } cases[] = {
      {{.crate_dir = "/nowhere", .min_ms = 0}, "`--min-ms` must be at least 1"},
      {{.crate_dir = "", .min_ms = 5}, "cannot make an empty path absolute"},
      {{.crate_dir = "/nowhere", .min_ms = 5, .resolve_from = "/nowhere/node_modules"},
       "resolving /nowhere/node_modules: No such file or directory (os error 2)"},
      {{.crate_dir = "/nowhere", .min_ms = 5},
       "reading /nowhere/zelvane.json (run `zelvane bridge` first): No such file or directory (os "
       "error 2)"},
  };
  for (const auto& c : cases) {
    try {
      bench_unit(c.options);
      ADD_FAILURE() << c.want;
    } catch (const Error& e) {
      EXPECT_EQ(e.render(), c.want);
    }
  }
}

}  // namespace
}  // namespace zelvane::diffing
