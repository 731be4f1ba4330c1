/*
 * Checks the decisions of `build_family_report` with a table: each row gives a family, a language
 * and the findings, and states the completeness, reason and detectors expected. The loop turns a
 * row into a context, obligations and unresolved entries, and adds entries of another family that
 * must not leak into the result. Languages are real ones, so the expected texts also depend on the
 * facts and rows kept for them.
 */
#include "obligations/family_report.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zelvane::obligations {
namespace {

// One row of the table. Rows are filled by position, so a new field has to be added at the same
// place in each of them.
struct Case {
  // Printed when an expectation fails, to tell which row it was.
  const char* what;
  Family family;
  Language language;
  // Whether the context names a surface detector. Without it Command, Flag, Route and Env end as
  // Unknown, as in "go commands".
  bool facts_reader;
  int count;
  // The number of unresolved entries of the row's own family, made beside the `count` obligations.
  int open;
  std::set<DetectorUse> detectors;
  bool is_cli;
  Completeness want;
  // Compared in full, wording included; nullopt expects a report without a reason, as for the
  // complete exports.
  std::optional<std::string> reason;
  std::vector<std::string> want_detectors;
};

TEST(FamilyReport, DecidesCompletenessAndReason) {
  // Shared by the TypeScript and Python rows: both expect the sentence for languages whose error
  // paths are not scanned by line.
  const char* kTsLike =
      "explicit failure statements of every inventoried file (throw/raise, exit calls, rejected "
      "promises); errors raised by called code, error callbacks and HTTP error responses are not "
      "followed";
  // Rows that differ in one input show which test wins. "python exports" and "python exports open"
  // differ in one open site, which turns Complete into Partial; "python errors none" and "python
  // errors open" go from Partial to Unknown in the same way.
  Case cases[] = {
      // clang-format off
      {"ts exports", Family::Export, Language::Ts, false, 3, 0, {}, false, Completeness::Complete,
       std::nullopt, {"tree-sitter-exports"}},
      {"ts errors", Family::ErrorPath, Language::Ts, false, 0, 0, {}, false, Completeness::Partial,
       kTsLike, {"tree-sitter-throw"}},
      {"python exports", Family::Export, Language::Python, true, 3, 0, {}, false,
       Completeness::Complete, std::nullopt, {"tree-sitter-exports"}},
      {"python exports open", Family::Export, Language::Python, true, 3, 1, {}, false,
       Completeness::Partial, "1 site could not be enumerated (first at s0.ts:1)",
       {"tree-sitter-exports"}},
      // clang-format on
      {"go exports",
       Family::Export,
       Language::Go,
       false,
       2,
       0,
       {},
       false,
       Completeness::Partial,
       "the Go scan lists exported top-level functions; methods, types, constants and variables "
       "are not listed",
       {"go-function-exports"}},
      {"go no exports open",
       Family::Export,
       Language::Go,
       false,
       0,
       2,
       {},
       false,
       Completeness::Unknown,
       "2 sites could not be enumerated (first at s0.ts:1); the Go scan lists exported top-level "
       "functions; methods, types, constants and variables are not listed",
       {"go-function-exports"}},
      {"go commands",
       Family::Command,
       Language::Go,
       false,
       0,
       0,
       {},
       false,
       Completeness::Unknown,
       "no command detector for Go yet",
       {}},
      {"c errors",
       Family::ErrorPath,
       Language::C,
       false,
       4,
       0,
       {},
       false,
       Completeness::Unknown,
       "no error-path detector for C yet",
       {}},
      {"python errors none",
       Family::ErrorPath,
       Language::Python,
       true,
       0,
       0,
       {},
       false,
       Completeness::Partial,
       kTsLike,
       {"tree-sitter-raise"}},
      {"python errors open",
       Family::ErrorPath,
       Language::Python,
       true,
       0,
       1,
       {},
       false,
       Completeness::Unknown,
       "1 site could not be scanned, so error paths may be missing (first at s0.ts:1)",
       {"tree-sitter-raise"}},
      {"command detector, none",
       Family::Command,
       Language::Python,
       true,
       0,
       0,
       {{Family::Command, "argparse"}, {Family::Flag, "click"}},
       true,
       Completeness::NoneFound,
       "argparse declares no command",
       {"tree-sitter-surface", "argparse"}},
      {"cli without parser",
       Family::Flag,
       Language::Python,
       true,
       0,
       0,
       {{Family::Command, "argparse"}},
       true,
       Completeness::Unknown,
       "the app has a CLI entry point but no argument parser was recognised",
       {"tree-sitter-surface"}},
      {"library routes",
       Family::Route,
       Language::Python,
       true,
       0,
       0,
       {},
       false,
       Completeness::NoneFound,
       "no server entry point in the manifests or the code (shape lib)",
       {"tree-sitter-surface"}},
      {"found env",
       Family::Env,
       Language::Python,
       true,
       2,
       0,
       {},
       false,
       Completeness::Enumerated,
       "what the detectors recognise is listed; another way of declaring one would not be seen",
       {"tree-sitter-surface"}},
      {"no env",
       Family::Env,
       Language::Python,
       true,
       0,
       0,
       {},
       false,
       Completeness::NoneFound,
       "no inventoried file reads the environment",
       {"tree-sitter-surface"}},
  };
  for (const Case& c : cases) {
    // The shape `lib` is what the "library routes" reason quotes. `is_server` stays false, so that
    // row expects NoneFound and not Unknown.
    LedgerContext context{
        c.language, "lib",
        c.facts_reader ? std::optional<std::string>("tree-sitter-surface") : std::nullopt, c.is_cli,
        false};
    std::vector<Obligation> obligations;
    for (int i = 0; i < c.count; ++i)
      obligations.push_back({"x", c.family, "n", "a:1", {}, {}});
    // A finding of another family, which would raise the count by one if the filter on the family
    // were lost.
    obligations.push_back({"other", Family::Route, "n", "a:1", {}, {}});
    // In a Route row the extra finding would rightly be counted, so it is taken out again.
    if (c.family == Family::Route) obligations.pop_back();
    std::vector<Unresolved> unresolved;
    // An open site of another family, put before the row's own: without the filter, `z:1` would be
    // named as the first site. An Env row gets a Flag entry, since Env would be its own family.
    unresolved.push_back({c.family == Family::Env ? Family::Flag : Family::Env, "z:1", "other"});
    // Sites are numbered from 0, so the reason must name `s0.ts:1` however many there are; the row
    // with 2 open sites checks this.
    for (int i = 0; i < c.open; ++i)
      unresolved.push_back({c.family, fmt::format("s{}.ts:1", i), "r"});
    FamilyReport got = build_family_report(c.family, context, c.detectors, obligations, unresolved);
    EXPECT_EQ(got.count, static_cast<std::uint64_t>(c.count)) << c.what;
    EXPECT_EQ(got.completeness, c.want) << c.what;
    EXPECT_EQ(got.reason, c.reason) << c.what;
    // The order of the names is checked too: the surface detector stands before those from the
    // set.
    EXPECT_EQ(got.detectors, c.want_detectors) << c.what;
  }
}

}  // namespace
}  // namespace zelvane::obligations
