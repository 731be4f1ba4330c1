/*
 * Pins the exact text, JSON and event lines a gate report turns into, and the writing of its
 * record to disk. Most expectations start from one sample report, which each test copies and
 * alters, so a change to the sample shows up in several tests. Standard output and standard error
 * are captured around the calls that print. The row index is checked along with the output, since
 * the progress functions rely on it to avoid repeating rows.
 */
#include "gate/report_forms.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/scratch.h"
#include "json/read.h"
#include "json/write.h"
#include "paths/crate_layout.h"

namespace zelvane::gate {
namespace {

// Where the last gate of a crate is kept, relative to the crate folder.
const std::filesystem::path kLastGate =
    paths::CrateLayout::work_relative(paths::CrateLayout::kLastGateFile);

// The sample holds the awkward inputs on purpose: a passing row with a fix that the text must
// leave out, and a failing detail with "\r\n", several lines and a final line end.
GateReport sample_report() {
  GateReport report;
  report.at = "2026-01-02T03:04:05Z";
  report.port = "abc";
  report.passed = false;
  report.failed = {"held-out"};
  report.checks = {
      {.name = "fmt", .passed = true, .detail = "formatted", .fix = "never shown"},
      {.name = "held-out",
       .passed = false,
       .detail = "first\r\nsecond\nthird\n",
       .fix = "replay it"},
  };
  report.comparison.unchecked_messages = 1;
  report.notes = {"one note"};
  return report;
}

TEST(GateReportText, LaysOutRowsDetailsAndFixes) {
  // "held-out" sets the name column to 8 characters, so "fmt" gets five spaces of padding and the
  // further lines an indent of 15. The "\r" is gone and the final "\n" adds no empty line.
  EXPECT_EQ(print_gate_report(sample_report()),
            "comparison: exact\n"
            "error messages not compared: 1 recorded error checked by class only (`record "
            "--messages` compares the text too)\n"
            "note: one note\n"
            "pass  fmt      formatted\n"
            "FAIL  held-out first\n"
            "               second\n"
            "               third\n"
            "               fix: replay it\n"
            "Gate failed.\n");

  // A row whose check could not run reads "skip", with its reason, in the text and in JSON.
  GateReport report = sample_report();
  // "advisories" has ten characters, so the name column grows from 8 to 10 and the indent from 15
  // to 17.
  report.checks.push_back({.name = "advisories",
                           .passed = true,
                           .detail = "skipped: cargo-audit could not check\nno database",
                           .fix = {},
                           .skipped = true});
  const std::string text = print_gate_report(report);
  EXPECT_NE(text.find("skip  advisories skipped: cargo-audit could not check\n"
                      "                 no database\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("pass  fmt "), std::string::npos) << text;
  const std::string json_text = json::to_string(gate_report_to_json(report));
  EXPECT_NE(json_text.find("\"detail\":\"skipped: cargo-audit could not check\\nno "
                           "database\",\"skipped\":true}"),
            std::string::npos)
      << json_text;
  // The key is written only when it is true, so the two rows that ran carry no "skipped" at all.
  EXPECT_EQ(json_text.find("\"skipped\":false"), std::string::npos) << json_text;
}

TEST(GateReportJson, KeysInOrderAndOptionalKeysLeftOut) {
  GateReport report = sample_report();
  std::string text = json::to_string(gate_report_to_json(report));
  EXPECT_EQ(text.find("\"behavior\""), std::string::npos);
  // Compares positions in the compact text, which works because the keys keep their order of
  // insertion.
  EXPECT_LT(text.find("\"failed\""), text.find("\"checks\""));
  report.behavior = Count{.matched = 3, .total = 4};
  // A passing row's fix does appear in JSON, after the detail, so it has to go for the exact text
  // expected below.
  report.checks[0].fix.reset();
  text = json::to_string(gate_report_to_json(report));
  EXPECT_NE(text.find("\"failed\":[\"held-out\"],\"behavior\":{\"matched\":3,\"total\":4},"
                      "\"checks\":[{\"name\":\"fmt\",\"passed\":true,\"detail\":\"formatted\"},"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"comparison\":{\"float_tolerance\":null,"), std::string::npos);

  const std::string line = gate_result_line(report);
  EXPECT_TRUE(line.ends_with(",\"notes\":[\"one note\"],\"event\":\"result\"}\n")) << line;
}

// A pass with lines no recorded case ran says it leaves them unchecked, in the verdict and in
// the JSON (and so in the result event and last-gate.json); a pass without them, and a failure,
// say nothing of it.
TEST(GateReportText, APassNamesTheLinesItLeavesUnchecked) {
  GateReport report = sample_report();
  report.passed = true;
  report.failed.clear();
  // The row is both passed and skipped: it reads "skip" in the text and still does not fail the
  // gate.
  report.checks = {{.name = "coverage",
                    .passed = true,
                    .detail = "the recorded cases ran 7 of the original's 9 lines (77%)",
                    .fix = {},
                    .skipped = true}};
  report.unchecked = Unchecked{.lines = 2, .files = {"grade.c: 11", "util.c: 4"}};
  const std::string text = print_gate_report(report);
  EXPECT_TRUE(
      text.ends_with("skip  coverage the recorded cases ran 7 of the original's 9 lines "
                     "(77%)\nGate passed, leaving unchecked the 2 lines of the original "
                     "that no recorded case ran: grade.c: 11, util.c: 4.\n"))
      << text;
  // The "unchecked" object follows the notes, and "event" still comes last.
  EXPECT_TRUE(gate_result_line(report).ends_with(
      ",\"unchecked\":{\"lines\":2,\"files\":[\"grade.c: 11\",\"util.c: 4\"]},\"event\":"
      "\"result\"}\n"))
      << gate_result_line(report);

  // A count of one takes the singular "1 line".
  report.unchecked = Unchecked{.lines = 1, .files = {"grade.c: 11"}};
  EXPECT_TRUE(print_gate_report(report).ends_with(
      "Gate passed, leaving unchecked the 1 line of the original that no recorded case ran: "
      "grade.c: 11.\n"));
  // Without the unchecked lines, the same passing report falls back to the plain verdict and loses
  // the key in JSON.
  report.unchecked.reset();
  EXPECT_TRUE(print_gate_report(report).ends_with("\nGate passed.\n"));
  EXPECT_EQ(json::to_string(gate_report_to_json(report)).find("\"unchecked\""), std::string::npos);
}

TEST(GateRecord, WrittenAsPrettyJsonOrWarnedAbout) {
  ScratchDir scratch("gate-record");
  // Nothing is created under the scratch folder beforehand, so the write has to make the record's
  // folder itself.
  write_gate_record(scratch.path(), kLastGate, sample_report());
  // Read back through the layout's own path, which also checks that it agrees with the relative
  // path used for writing.
  std::ifstream in(paths::CrateLayout(scratch.path()).last_gate());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), json::to_pretty_string(gate_report_to_json(sample_report())) + "\n");

  // A crate whose .zelvane cannot be a folder: the report is not written, and nothing throws.
  std::ofstream(scratch.path() / "blocked") << "file";
  testing::internal::CaptureStderr();
  write_gate_record(scratch.path() / "blocked", kLastGate, sample_report());
  const std::string err = testing::internal::GetCapturedStderr();
  // Only the fixed parts of the warning are compared, since the reason after them depends on what
  // failed.
  EXPECT_TRUE(err.starts_with("warning: ")) << err;
  EXPECT_NE(err.find("last-gate.json was not written: "), std::string::npos) << err;
}

TEST(GateEvents, PrintedOnlyForARunThatAsksWithTheRootRemoved) {
  ScratchDir scratch("gate-events");
  const std::string root = scratch.path().string();
  // The scratch folder has no zelvane.json, so repo_root_of falls back to the folder itself. That
  // prefix is cut from the first detail, which leaves "built lib.so".
  const std::vector<Check> rows = {
      {.name = "build", .passed = true, .detail = "built " + root + "/lib.so", .fix = "x"},
      {.name = "api", .passed = false, .detail = "missing", .fix = {}},
  };
  // Both switches are off by default, which is how callers other than the `gate` command run.
  const GateProgress quiet;
  const GateProgress events{.json_events = true};
  std::size_t next = 0;
  testing::internal::CaptureStdout();
  emit_gate_events(quiet, scratch.path(), rows, next);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(next, 0u);

  // Runs interleaved as tool calls are: the one that asked for events prints them, the other
  // still prints none.
  std::size_t other = 0;
  // `next` goes from 0 to 1 and then to 2, so the third call prints only "api". The quiet run in
  // between uses its own index and disturbs nothing.
  testing::internal::CaptureStdout();
  emit_gate_events(events, scratch.path(), std::span(rows).first(1), next);
  emit_gate_events(quiet, scratch.path(), rows, other);
  emit_gate_events(events, scratch.path(), rows, next);
  // The first row has a fix, but event lines do not carry one.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "{\"event\":\"check\",\"name\":\"build\",\"passed\":true,\"detail\":\"built lib.so\"}\n"
            "{\"event\":\"check\",\"name\":\"api\",\"passed\":false,\"detail\":\"missing\"}\n");
  EXPECT_EQ(next, 2u);
  EXPECT_EQ(other, 0u);

  // Live rows go to standard error and have a switch of their own, which is off here too.
  testing::internal::CaptureStderr();
  show_gate_rows(quiet, scratch.path(), rows, other);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace zelvane::gate
