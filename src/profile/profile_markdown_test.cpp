/*
 * Pins the exact text of the Markdown report, and of the two functions that give its child-process
 * sentence and its trust notes, against reports built by hand. `report_of` makes a report with
 * nothing hot, `hot_row` makes the rows to add, and the tests then change the few fields they are
 * about. Whole strings are compared in places, so a change in wording, spacing or rounding shows
 * up here.
 */
#include "profile/profile_markdown.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvane::profile {
namespace {

Report report_of(Language language, double total_ms) {
  Report report;
  report.language = language;
  report.command = {"go", "test", "-bench", "."};
  report.total_ms = total_ms;
  // A tie on purpose: the expected text says 62%, so halves go to the even digit, where rounding
  // up would give 63%. The 12.5 and 2.5 of the whole report print as 12% and 2% in the same way.
  report.repo_pct = 62.5;
  return report;
}

Hot hot_row(std::string name, std::string file, double pct, std::optional<std::string> unit) {
  Hot hot;
  hot.name = std::move(name);
  hot.file = std::move(file);
  hot.line = 4;
  hot.total_pct = pct;
  // Share and time agree for a run of 1000 ms: 40.4% gives 404 ms in total and 202 ms of self
  // time.
  hot.total_ms = pct * 10;
  hot.self_ms = pct * 5;
  hot.unit = std::move(unit);
  hot.advice = "Port it.";
  return hot;
}

TEST(ProfileMarkdown, NothingHotGivesTheTitleAndOneLine) {
  EXPECT_EQ(render_profile_markdown(report_of(Language::Go, 1000)),
            "# Profile: `go test -bench .`\n\n1000 ms in all; 62% of it in the repository's own "
            "code.\n\nNo hot function to port: the profile found no significant time in the "
            "repository's own code.\n");
}

TEST(ProfileMarkdown, WholeReport) {
  Report report = report_of(Language::Go, 1000);
  // All four rows belong in the table, but only the first in the list of what to port: `<module>`,
  // the second row named `parse` and the row without a unit are expected to stay out of it.
  report.hot = {hot_row("parse", "a.go", 40.4, "a.go"), hot_row("<module>", "b.py", 30, "b.py"),
                hot_row("parse", "c.go", 20, "c.go"), hot_row("helper", "d.go", 10, std::nullopt)};
  report.hot[0].calls = 1200;
  report.hot[0].child_pct = 55;
  report.child_pct = 12.5;
  // The second process has no command, which leaves its cell empty. With two processes the
  // sentence says "mostly" before the first.
  report.child_processes = {ChildProcess{"git", "a.go", 9, "parse", 100, 10},
                            ChildProcess{std::nullopt, "c.go", 3, "run", 25, 2.5}};
  report.compiled = {Compiled{"fast", "k.py", 2, "numba"}};
  EXPECT_EQ(render_profile_markdown(report),
            "# Profile: `go test -bench .`\n\n1000 ms in all; 62% of it in the repository's own "
            "code.\n\n"
            "| Function | File | Total | Self | Calls | Unit |\n"
            "| --- | --- | ---: | ---: | ---: | --- |\n"
            "| `parse` | `a.go:4` | 40% (404 ms) | 202 ms | 1200 | `a.go` |\n"
            "| `<module>` | `b.py:4` | 30% (300 ms) | 150 ms | - | `b.py` |\n"
            "| `parse` | `c.go:4` | 20% (200 ms) | 100 ms | - | `c.go` |\n"
            "| `helper` | `d.go:4` | 10% (100 ms) | 50 ms | - |  |\n"
            "\n## How far to trust this\n\n"
            "- Most of the time of `parse` goes to waiting (child processes, sleeps, blocked "
            "reads, locks, queues): porting does not shorten a wait.\n"
            "\n## Child processes\n\n"
            "12% of the run waits on child processes (mostly `git` from `a.go:9`). Porting code "
            "will not speed this up: keep one long-lived process open, batch the commands, or "
            "call the API directly.\n"
            "\n| Command | Called from | Time |\n| --- | --- | ---: |\n"
            "| `git` | `parse` (`a.go:9`) | 10% (100 ms) |\n"
            "|  | `run` (`c.go:3`) | 2% (25 ms) |\n"
            "\n## Already compiled\n\nThese run as machine code already; Rust is unlikely to "
            "make them much faster:\n\n- `fast` (`k.py:2`): numba\n"
            "\n## What to port\n\n- **`parse`** (40%): Port it.\n");
}

TEST(ProfileMarkdown, TableAndListStopAt25Rows) {
  Report report = report_of(Language::Go, 1000);
  for (int i = 0; i < 30; ++i) {
    // Names and shares all differ, so only the row limit can drop a row: `f24` is the 25th and
    // last one kept.
    report.hot.push_back(hot_row("f" + std::to_string(i), "a.go", 30 - i, "a.go"));
  }
  std::string text = render_profile_markdown(report);
  EXPECT_NE(text.find("| `f24` |"), std::string::npos);
  EXPECT_EQ(text.find("| `f25` |"), std::string::npos);
  EXPECT_NE(text.find("- **`f24`**"), std::string::npos);
  EXPECT_EQ(text.find("- **`f25`**"), std::string::npos);
}

TEST(ProfileMarkdown, ChildProcessSummary) {
  Report report = report_of(Language::Ts, 1000);
  report.child_pct = 0.8;
  // The list is not empty, yet the section must be missing: the share of 0.8% decides, not the
  // rows.
  report.child_processes = {ChildProcess{"git", "a.js", 9, "sync", 8, 0.8}};
  EXPECT_FALSE(child_process_summary(report).has_value());
  EXPECT_EQ(render_profile_markdown(report).find("## Child processes"), std::string::npos);

  report.child_pct = 30;
  EXPECT_EQ(child_process_summary(report),
            "30% of the run waits on child processes (`git` from `a.js:9`).");
  // Without a command the sentence falls back on the calling function and its place.
  report.child_processes[0].command.reset();
  EXPECT_EQ(child_process_summary(report),
            "30% of the run waits on child processes (from `sync` at `a.js:9`).");
  report.child_processes.clear();
  EXPECT_EQ(child_process_summary(report), "30% of the run waits on child processes.");
}

TEST(ProfileMarkdown, TrustNotes) {
  Report report = report_of(Language::Python, 250);
  for (const char* name : {"a", "b", "c", "d"}) {
    report.hot.push_back(hot_row(name, "a.py", 20, "a.py"));
    report.hot.back().child_pct = 50;
  }
  // Just under half, so `b` is left out of the waiting note, while the others, at exactly 50%, are
  // named.
  report.hot[1].child_pct = 49.9;
  EXPECT_EQ(trust_notes(report),
            (std::vector<std::string>{
                "The run took 250 ms, start-up included: shares of a run this short move by tens "
                "of points between runs. Loop the workload or give it a bigger input before "
                "acting on a share.",
                "Python is profiled with cProfile, which traces every call and slows call-heavy "
                "code several times: the times are of the profiled run, and a function with many "
                "small calls looks hotter than it is.",
                "Most of the time of `a`, `c`, `d` goes to waiting (child processes, sleeps, "
                "blocked reads, locks, queues): porting does not shorten a wait."}));
  // Go at 300 ms gets neither the short-run note nor one about its profiler.
  EXPECT_TRUE(trust_notes(report_of(Language::Go, 300)).empty());
}

}  // namespace
}  // namespace zelvane::profile
