/*
 * Checks how unit diffs turn into replay cases, mostly with diff outcomes built by hand. The fold
 * functions are called directly with a fresh outcome, so the counts show exactly what one unit
 * adds. The last test goes through the full check, on an empty scratch folder where no crate
 * exists. The helper wired builds the units for all of them.
 */
#include "app_replay/unit_bindings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json/read.h"
#include "process/shell_words.h"
#include "support/error_text.h"
#include "support/run_binary.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;

// The unit argument has to equal the unit of an API entry for the fallback to see that entry as
// wired; kept lists the exports that still fall back.
WiredUnit wired(std::string name, std::string unit, std::vector<std::string> kept = {}) {
  WiredUnit wired;
  wired.name = std::move(name);
  wired.crate = wired.name + "-rs";
  wired.path = "../" + wired.crate;
  wired.unit = std::move(unit);
  wired.kept = std::move(kept);
  return wired;
}

TEST(UnitBindings, MismatchesBecomeCasesWithDefaultsForWhatIsMissing) {
  model::DiffOutcome diff;
  diff.total = 10;
  diff.passed = 6;
  // The first mismatch is complete. The second has no function name, no argument list and no
  // actual value. The third has a position that is not an object, and the fourth a valid position
  // with an empty channel.
  for (const char* mismatch : {
           R"({"fn":"add","args":[1,"x"],"expected":3,"actual":4})",
           R"({"args":"not a list","expected":[1]})",
           R"({"fn":"sub","expected":1,"actual":2,"at":"return"})",
           R"({"fn":"mul","expected":1,"actual":2,"at":{"channel":"","kind":"value","path":"$"}})",
       })
    diff.mismatches.push_back(json::parse(mismatch));
  model::ReplayOutcome outcome;
  add_unit_diff(outcome, wired("calc", "calc.js"), diff);

  EXPECT_EQ(outcome.passed, 6u);
  // The total stays at 10, because the four mismatches are cases that the diff had already
  // counted.
  EXPECT_EQ(outcome.total, 10u);
  ASSERT_EQ(outcome.failures.size(), 4u);
  const model::Failure& add = outcome.failures[0];
  EXPECT_EQ(add.case_, "calc: add");
  // Arguments are kept as JSON text, so the string keeps its quotes and cannot be confused with a
  // bare word.
  EXPECT_EQ(add.args, (std::vector<std::string>{"1", "\"x\""}));
  ASSERT_EQ(add.problems.size(), 1u);
  EXPECT_EQ(add.problems[0].field, "result");
  EXPECT_EQ(add.problems[0].detail, "- 3\n+ 4\n");
  EXPECT_FALSE(add.problems[0].at);

  EXPECT_EQ(outcome.failures[1].case_, "calc: ?");
  EXPECT_TRUE(outcome.failures[1].args.empty());
  EXPECT_EQ(outcome.failures[1].problems[0].detail, "- [1]\n+ null\n");
  // The unreadable position is dropped, yet the failure is still there.
  EXPECT_FALSE(outcome.failures[2].problems[0].at);
  ASSERT_TRUE(outcome.failures[3].problems[0].at);
  // The empty channel was filled in, while the kind was kept as given.
  EXPECT_EQ(outcome.failures[3].problems[0].at->channel, "result");
  EXPECT_EQ(outcome.failures[3].problems[0].at->kind, "value");
}

TEST(UnitBindings, MissingExportsAndFailedBatchesAreExtraCases) {
  model::DiffOutcome diff;
  diff.total = 2;
  diff.passed = 2;
  diff.missing = {"a", "b"};
  // Has neither an error nor failed checks, so it must not show up in the counts; the next two are
  // copies with one thing wrong each.
  model::BatchDiff clean;
  clean.function = "f";
  clean.index = "clean";
  model::BatchDiff ranked = clean;
  ranked.index = "by_key";
  ranked.rank_failed = 1;
  model::BatchDiff broken = clean;
  broken.index = "broken";
  broken.error = "could not run";
  diff.batches = {clean, ranked, broken};
  model::ReplayOutcome outcome;
  add_unit_diff(outcome, wired("calc", "calc.js"), diff);

  EXPECT_EQ(outcome.passed, 2u);
  // The diff's own 2, one for the missing exports and one for each of the two failing batches make
  // 5, while passed stays at 2.
  EXPECT_EQ(outcome.total, 5u);
  ASSERT_EQ(outcome.failures.size(), 3u);
  EXPECT_EQ(outcome.failures[0].case_, "calc: api");
  EXPECT_EQ(outcome.failures[0].problems[0].field, "exports");
  // Two missing exports share one failure and are joined in its detail.
  EXPECT_EQ(outcome.failures[0].problems[0].detail, "missing: a, b\n");
  ASSERT_TRUE(outcome.failures[0].problems[0].at);
  EXPECT_EQ(outcome.failures[0].problems[0].at->kind, "missing key");
  EXPECT_EQ(outcome.failures[1].case_, "calc: batch by_key");
  EXPECT_EQ(outcome.failures[1].problems[0].field, "batch");
  // The report puts its closing fence right after the detail, so the line break has to be there.
  EXPECT_TRUE(outcome.failures[1].problems[0].detail.ends_with("\n"));
  EXPECT_FALSE(outcome.failures[1].problems[0].at);
  EXPECT_EQ(outcome.failures[2].case_, "calc: batch broken");
}

TEST(UnitBindings, FallbackListsUnwiredAndKeptExports) {
  State state;
  state.kind = FrontDoorKind::Library;
  state.api = {{"calc.js", "calc", {"add", "sub"}}, {"text/", "text", {"slug"}}};
  // Nothing is wired yet, so all three exports fall back and the rate is 1.
  model::Fallback none = library_fallback(state);
  EXPECT_EQ(none.names, (std::vector<std::string>{"calc.js: add", "calc.js: sub", "text/: slug"}));
  EXPECT_EQ(none.cases, 3u);
  EXPECT_EQ(none.total, 3u);
  EXPECT_EQ(none.rate, 1.0);

  // Wiring calc.js takes "add" off the list; "sub" stays because it is kept, and "slug" because
  // its unit is still unwired. The total still counts all three.
  state.units = {wired("calc", "calc.js", {"sub"})};
  const model::Fallback some = library_fallback(state);
  EXPECT_EQ(some.names, (std::vector<std::string>{"calc.js: sub", "text/: slug"}));
  EXPECT_EQ(some.total, 3u);

  // With no exports, 0 divided by the minimum of 1 gives 0; a plain 0/0 would be not a number and
  // fail the comparison.
  state.api = {{"empty.js", "empty", {}}};
  EXPECT_EQ(library_fallback(state).rate, 0.0);
}

TEST(UnitBindings, AUnitThatCannotBeDiffedIsAFailedCaseAndUnknownNamesAreRefused) {
  testing::ScratchDir scratch;
  const fs::path root = scratch.path();
  State state;
  state.kind = FrontDoorKind::Library;
  state.api = {{"calc.js", "calc", {"add"}}};
  // Two units are wired, so the single counted case below shows that the requested name limits the
  // diffs.
  state.units = {wired("calc", "calc.js"), wired("text", "text/")};

  // The crate folder was never created, so the diff throws and the error becomes a failed case
  // instead of leaving the call.
  const model::ReplayOutcome outcome = check_app_unit_bindings(root, state, "calc");
  EXPECT_EQ(outcome.build, std::vector<std::string>{"the units' bindings"});
  EXPECT_EQ(outcome.report, root / "rust/app/replay-report.md");
  EXPECT_EQ(outcome.passed, 0u);
  EXPECT_EQ(outcome.total, 1u);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].case_, "calc");
  const model::Problem& problem = outcome.failures[0].problems.at(0);
  EXPECT_EQ(problem.field, "replay");
  // The start of the detail is the diff's own error, so only the build hint at its end is
  // compared.
  EXPECT_TRUE(problem.detail.ends_with("\n(build it first: zelvane build " +
                                       process::quote_path_for_shell(root / "rust/app/../calc-rs") +
                                       ")\n"))
      << problem.detail;
  ASSERT_TRUE(problem.at);
  EXPECT_EQ(problem.at->channel, "replay");
  EXPECT_EQ(problem.at->kind, "no response");
  ASSERT_TRUE(outcome.fallback);
  // The failed diff has no effect here: calc is wired and keeps nothing, so no export falls back.
  EXPECT_EQ(outcome.fallback->cases, 0u);

  // An unknown name throws before any diff starts, and the message lists the names of all wired
  // units.
  EXPECT_EQ(testing::error_of([&] { check_app_unit_bindings(root, state, "nope"); }),
            "no case named nope; the cases are: calc, text");
}

}  // namespace
}  // namespace zelvane::app_record
