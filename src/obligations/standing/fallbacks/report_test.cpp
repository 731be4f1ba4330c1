/*
 * Pins the text and the JSON of a fallbacks report against literal strings, so a change of wording
 * or key order fails here. `counted` gives both tests the same small set of counts, and the tests
 * then add lists and the results of the two writing options. The text test keeps changing one
 * report and renders it again at each stage, so its later checks depend on the earlier
 * assignments.
 */
#include "obligations/standing/fallbacks/report.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "json/write.h"

namespace zelvane::obligations::standing {
namespace {

// Leaves the candidate and outside lists empty and the two optional results absent, so a test sees
// just the parts it adds itself.
FallbacksReport counted() {
  FallbacksReport report;
  report.kind = "cli";
  report.journals = 2;
  report.lines = 5;
  report.distinct = 4;
  report.refused = 1;
  report.recorded = 1;
  report.explained = 1;
  return report;
}

TEST(FallbacksReport, TextListsCountsItemsAndWhatWasWritten) {
  FallbacksReport empty = counted();
  // The last two counts have no field of their own and follow the sizes of the lists, here 0.
  // Empty lists also drop their sections and the closing `--write` hint.
  EXPECT_EQ(render_fallbacks_text(empty),
            "Fallbacks of the cli front door, from 2 journal(s): 5 line(s), 4 distinct.\n"
            "  refused by the original (counted, they do not block): 1\n"
            "  already recorded: 1\n"
            "  explained by the registry, covering no new obligation: 1\n"
            "  explained and covering an obligation: 0\n"
            "  outside the registry: 0\n");

  // Fifty-one candidates are one over the 50 that the text lists, so ids 00 to 49 appear and the
  // last becomes `... and 1 more`. Their covered ids are shown, not their status or note.
  FallbacksReport report = counted();
  report.warnings = {"w"};
  for (int i = 0; i < 51; ++i)
    report.candidates.push_back({fmt::format("fallback:cli#{:02}", i),
                                 "run",
                                 0,
                                 false,
                                 "a command line the registry reads",
                                 {"a", "b"},
                                 {}});
  // The waived entry still counts among the 2 outside. Having no status, it is shown without an
  // arrow.
  report.outside = {{"fallback:cli#x", "x", 2, false, "why", {}, {}},
                    {"fallback:cli#y", "y", {}, false, "why not", {}, "ADR-003"}};
  const std::string text = render_fallbacks_text(report);
  EXPECT_NE(text.find("  outside the registry: 2\n  warning: w\n\n"
                      "Explained, and a recorded case would cover an obligation: 51\n"
                      "  fallback:cli#00  run\n      covers: a, b\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  fallback:cli#49  run\n      covers: a, b\n"
                      "  ... and 1 more (see --json)\n\n"
                      "Outside the registry (served by the original or unreadable, recorded "
                      "nowhere, explained by nothing): 2\n"
                      "  fallback:cli#x  x -> 2\n      why\n"
                      "  fallback:cli#y  y (waived, ADR-003)\n      why not\n\n"
                      "`--write` stores the entries outside the registry in "
                      "rust/obligations-fallbacks.jsonl, where `app lift` stops on them.\n"),
            std::string::npos)
      << text;

  // With no path the text says that no file was created, yet it still gives the reason for the
  // target left out.
  report.inputs = InputsOut{{}, 0, {}, {{"fallback:skipped#1", "nothing is known"}}};
  report.stored = StoredOut{"rust/obligations-fallbacks.jsonl", 3, 0};
  const std::string written = render_fallbacks_text(report);
  EXPECT_TRUE(
      written.ends_with("\nNo inputs to write: no file was created.\n"
                        "  fallback:skipped#1  not written: nothing is known\n"
                        "\nNothing new to store: rust/obligations-fallbacks.jsonl holds 3 "
                        "entries already.\n"))
      << written;
  report.inputs =
      InputsOut{"in.jsonl", 2, {{"fallback:cli#x", "add its stdin (3 bytes) by hand"}}, {}};
  // Now 2 of the 3 stored entries are new, which replaces the `Nothing new` wording that 0 gave.
  report.stored->added = 2;
  EXPECT_TRUE(render_fallbacks_text(report).ends_with(
      "\nWrote 2 line(s) to in.jsonl: record them with `zelvane app record --inputs in.jsonl`.\n"
      "  fallback:cli#x  add its stdin (3 bytes) by hand\n"
      "\nStored 2 new entries in rust/obligations-fallbacks.jsonl (3 in all): `app lift` stops "
      "on each until it is recorded or waived.\n"));
}

// Zero counts and empty report lists keep their keys, while a false `lossy`, an empty `covers` and
// unset optionals lose theirs.
TEST(FallbacksReport, JsonLeavesOutWhatIsAbsent) {
  FallbacksReport report = counted();
  report.outside = {{"fallback:cli#x", "x", {}, false, "why", {}, {}}};
  report.inputs = InputsOut{};
  EXPECT_EQ(json::to_string(to_json(report)),
            R"({"schema":"zelvane/fallbacks@1","kind":"cli","journals":2,"lines":5,"distinct":4,)"
            R"("skipped":0,"warnings":[],"refused":1,"recorded":1,"explained":1,"candidates":[],)"
            R"("outside":[{"id":"fallback:cli#x","entry":"x","note":"why"}],)"
            R"("inputs":{"written":0,"by_hand":[],"not_written":[]}})");
  report.outside[0] = {"fallback:cli#x", "x", 1, true, "why", {"c"}, "ADR-001"};
  EXPECT_EQ(json::to_string(*to_json(report).find("outside")),
            R"([{"id":"fallback:cli#x","entry":"x","status":1,"lossy":true,"note":"why",)"
            R"("covers":["c"],"waived":"ADR-001"}])");
}

}  // namespace
}  // namespace zelvane::obligations::standing
