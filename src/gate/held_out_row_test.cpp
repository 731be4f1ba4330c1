/*
 * Checks the wording and the verdict of the held-out row without running a port. Most cases hand
 * held_out_row an invented outcome and a fixed duration, which makes the printed seconds
 * predictable. check_held_out is called only with settings that make it return before the run, so
 * the crate path "c" need not exist. Commands and numbers are compared literally, so changing a
 * format in the row means changing the text here.
 */
#include "gate/held_out_row.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "json/read.h"

namespace zelvane::gate {
namespace {

using namespace std::chrono_literals;

// Gives distinct inputs for distinct n, so a description such as f(3) shows which entry was
// printed. The doubled braces are how fmt writes a literal brace.
json::Value failure(int n) {
  return json::parse(fmt::format(R"({{"fn":"f","args":[{}],"expected":1,"actual":2}})", n));
}

TEST(HeldOutRow, OffSkippedAndNothingNew) {
  std::vector<json::Value> used;
  HeldOutSettings settings{.cases = 0};
  Check row = check_held_out("c", settings, used);
  EXPECT_TRUE(row.passed);
  EXPECT_TRUE(row.detail.starts_with("off (--held-out-cases 0): only the recorded cases"));

  // Leaving out the case count restores its default of 50, so the call gets past the switched-off
  // check and reaches the language check.
  settings = {.language = Language::Swift, .kind = model::BindingKind::Ffi};
  row = check_held_out("c", settings, used);
  EXPECT_TRUE(row.passed);
  EXPECT_EQ(row.detail,
            "skipped: fuzz is only tested for TypeScript/JavaScript, Python, C, Go, Ruby, Java, "
            "Kotlin and PHP ports that are not bound by wasm-bindgen, and this one is Swift (a "
            "JSON dispatcher); the recorded cases are the only inputs checked");

  // No fresh or perturbed count is given, so nothing was tried and the row passes. The single
  // left-out input checks the singular "input".
  row = held_out_row("c", {}, diffing::HeldOutOutcome{.seed = 7, .left_out = 1}, 0.4s);
  EXPECT_EQ(row.detail,
            "nothing new to try (0.4s): every input it generated is already in the recording, so "
            "only the recorded cases were checked; 1 generated input outside the declared "
            "parameter types left out");
}

TEST(HeldOutRow, DifferencesNameTheSeedAndAtMostFourMore) {
  // The counts add up to the headline: 5 and 2 failed make 7, out of 10 and 10 tried. Seven
  // failures are listed so that f(5) and f(6) have to be cut from the "also" lines.
  diffing::HeldOutOutcome outcome{
      .seed = 42, .fresh = 10, .fresh_failed = 5, .perturbed = 10, .perturbed_failed = 2};
  for (int i = 0; i < 7; ++i)
    outcome.failures.push_back(failure(i));
  // The space in the crate name forces quoting in the commands. 1.25 is held exactly in binary, so
  // one decimal rounds the tie to the even digit and prints 1.2.
  const Check row =
      held_out_row("my crate", {.cases = 50, .node_args = {"--import=tsx"}}, outcome, 1.25s);
  EXPECT_FALSE(row.passed);
  EXPECT_EQ(row.detail,
            "7 of 20 inputs the recording does not hold differ from the original; shortest: "
            "f(0): expected 1, got 2\n"
            "5 of 10 fresh and 2 of 10 perturbed inputs differ (seed 42, 1.2s)\n"
            "also: f(1): expected 1, got 2\nalso: f(2): expected 1, got 2\n"
            "also: f(3): expected 1, got 2\nalso: f(4): expected 1, got 2");
  ASSERT_TRUE(row.fix);
  // Recording the inputs that differed keeps the perturbed ones too, which no fuzz draws.
  EXPECT_NE(row.fix->find("Replay this draw with `zelvane gate 'my crate' --held-out-seed 42 "
                          "--held-out-cases 50 --node-arg=--import=tsx`; `zelvane record 'my "
                          "crate' --inputs 'my crate/.zelvane/held-out-failed.jsonl' "
                          "--node-arg=--import=tsx` adds the inputs that differed"),
            std::string::npos)
      << *row.fix;
}

TEST(HeldOutRow, PassingTextsAndMissingExports) {
  // 0.05 prints as 0.1 because the nearest double lies slightly above it.
  EXPECT_EQ(held_out_row("c", {}, {.seed = 3, .fresh = 4, .perturbed = 2}, 0.05s).detail,
            "4 fresh and 2 perturbed inputs match the original (seed 3, 0.1s)");
  // Accepted inputs are not counted as failed, so the row passes, and they are taken from the
  // total: 6 tried less 2 leaves 4 that match.
  const Check accepted = held_out_row(
      "c", {}, {.seed = 3, .fresh = 4, .fresh_failed = 0, .perturbed = 2, .accepted = 2}, 1s);
  EXPECT_TRUE(accepted.passed);
  EXPECT_EQ(accepted.detail,
            "4 fresh and 2 perturbed inputs, 4 match the original, 2 accepted as known differences "
            "in known-diffs.jsonl (seed 3, 1.0s)");
  // A missing export fails the row even though none of the inputs differ, and the counts line
  // still follows it.
  const Check missing = held_out_row("c", {}, {.missing = {"g", "h"}, .seed = 3, .fresh = 1}, 2s);
  EXPECT_FALSE(missing.passed);
  EXPECT_TRUE(missing.detail.starts_with("missing exports: g, h (2.0s)\n0 of 1 fresh"))
      << missing.detail;
}

// Inputs that reached lines no recorded case ran are named with the command that records them,
// whether the row passes or fails.
TEST(HeldOutRow, NamesTheInputsThatReachLinesNoRecordedCaseRan) {
  diffing::HeldOutOutcome outcome{.seed = 3, .fresh = 4, .perturbed = 2};
  // The row uses only the number of reaching inputs and does not describe them, so any entry will
  // do here.
  outcome.reaching = {failure(1)};
  EXPECT_EQ(held_out_row("c", {}, outcome, 0.05s).detail,
            "4 fresh and 2 perturbed inputs match the original (seed 3, 0.1s); 1 of them reaches "
            "lines of the original no recorded case ran: `zelvane record c --inputs "
            "c/.zelvane/held-out-reaching.jsonl` adds it to the recording");
  // A second entry switches the wording to "reach" and "them". The failed count and the failure
  // are set together, since the verdict comes from the count and the headline from the list.
  outcome.reaching.push_back(failure(2));
  outcome.fresh_failed = 1;
  outcome.failures = {failure(2)};
  const Check failed = held_out_row("c", {}, outcome, 0.05s);
  EXPECT_FALSE(failed.passed);
  EXPECT_NE(failed.detail.find("(seed 3, 0.1s); 2 of them reach lines of the original no recorded "
                               "case ran: `zelvane record c --inputs "
                               "c/.zelvane/held-out-reaching.jsonl` adds them to the recording"),
            std::string::npos)
      << failed.detail;
}

}  // namespace
}  // namespace zelvane::gate
