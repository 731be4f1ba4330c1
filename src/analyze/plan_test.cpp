/*
 * Checks the Markdown plan and the JSON form of a report, partly against golden files and partly
 * against properties worked out in the tests. Two builders feed them: synthetic_report fills in
 * the optional parts with plain names, while report_with_names gives one report shape in two
 * variants, with and without characters that break Markdown. The hostile rendering is compared
 * line by line with the plain one, so a field takes part in that check only if it goes through the
 * `name` helper. The pretty JSON writer, which puts its text together from pieces, is held to the
 * text of the value that report_to_json builds.
 */
#include "analyze/plan.h"

#include <gtest/gtest.h>

#include "analyze/report_json.h"
#include "json/write.h"
#include "support/golden.h"

namespace zelvane::analyze {
namespace {

using model::RiskKind;
using model::RiskSeverity;

// Gives the unit one file, its id with "x.py" added: "a/" holds "a/x.py" and "c.py" holds
// "c.pyx.py".
model::UnitReport unit(std::string id, std::uint64_t wave, std::uint32_t readiness,
                       model::UnitStatus status) {
  model::UnitReport u;
  u.id = std::move(id);
  u.package = "app";
  // Built from u.id because `id` has already been moved from.
  u.files = {u.id + "x.py"};
  u.loc = 120;
  u.wave = wave;
  u.readiness = readiness;
  u.status = status;
  u.bridge = model::BridgeKind::Fiddle;
  u.priority = 55;
  u.density = 2;
  return u;
}

model::Report synthetic_report() {
  model::Report r;
  r.language = Language::Python;
  // Written by hand rather than added up: loc is 600 although four units of 120 lines make 480.
  // The JSON copies these numbers as they stand.
  r.summary = {.packages = 1,
               .source_files = 7,
               .test_files = 1,
               .ui_files = 0,
               .loc = 600,
               .units = 4,
               .ready = 2,
               .caution = 0,
               .blocked = 1,
               .keep = 1,
               .parse_errors = 1};
  model::UnitReport risky = unit("a/", 1, 50, model::UnitStatus::Ready);
  // A count may exceed its samples: 12 here comes with three places, the most the scan keeps for
  // one kind.
  risky.risks = {
      {RiskKind::StringOffsets, RiskSeverity::High, 12, {"a/x.py:1", "a/x.py:2", "a/x.py:3"}},
      {RiskKind::RegexSyntax, RiskSeverity::High, 3, {"a/x.py:4"}},
      {RiskKind::Exceptions, RiskSeverity::Low, 2, {"a/x.py:5"}},
      {RiskKind::ClockAndRandom, RiskSeverity::Low, 1, {"a/x.py:6"}}};
  risky.notes = {"Leaf: imports no other unit."};
  risky.parse_error_files = {"a/x.py"};
  risky.parse_errors = 1;
  model::UnitReport b = unit("b/", 0, 60, model::UnitStatus::Ready);
  model::UnitReport c = unit("c.py", 0, 90, model::UnitStatus::Blocked);
  model::UnitReport d = unit("d.py", 2, 10, model::UnitStatus::Keep);
  r.units = {risky, b, c, d};
  r.packages = {{.name = "app",
                 .dir = "",
                 .order = 1,
                 .runtime = "portable",
                 .test_files = 1,
                 .units = {"a/", "b/", "c.py", "d.py"}}};
  // "missing/" names no unit of this report, so the plan also has to render a start entry that it
  // cannot look up.
  r.start_here = {"b/", "missing/", "a/"};
  r.dependencies = {{.name = "django", .used_by = 1, .crates = "axum", .fit = "none", .note = "x"},
                    {.name = "mystery", .used_by = 2, .fit = "unknown"}};
  r.warnings = {"one warning"};
  model::WholeApp app{.shape = "cli"};
  // The second entry point has no name, which leaves the "name" key out of its JSON object.
  app.entry_points = {{.kind = "cli", .path = "app.py", .name = "app", .evidence = "__main__"},
                      {.kind = "library", .path = "lib/", .evidence = "exports"}};
  app.pieces = {{.wave = 0, .units = {"b/", "c.py"}, .loc = 240, .tangled = true}};
  app.decisions = {{.id = "D1", .topic = "CLI", .question = "Keep it?", .recommendation = "Yes."}};
  r.whole_app = app;
  return r;
}

TEST(Plan, SyntheticReportGolden) {
  model::Report r = synthetic_report();
  testing::expect_golden("src/analyze/testdata/synthetic.md", render_plan_markdown(r, "demo"));
  testing::expect_golden("src/analyze/testdata/synthetic.json", report_to_pretty_json(r));
}

// A report whose names come from file names and manifests: `hostile` gives them table bars,
// line breaks and backticks, otherwise plain letters stand in their place.
model::Report report_with_names(bool hostile) {
  // Swaps each special character for one "x", so both variants have names of equal length:
  // "p|q\n`r`.py" becomes "pxqxxrx.py" in the plain one.
  auto name = [&](std::string_view text) {
    std::string out(text);
    if (!hostile) {
      for (char& c : out) {
        if (c == '|' || c == '\n' || c == '\r' || c == '`') c = 'x';
      }
    }
    return out;
  };
  model::Report r;
  r.language = Language::Python;
  r.summary = {.packages = 1, .source_files = 1, .loc = 30, .units = 1, .blocked = 1};
  model::UnitReport u = unit(name("p|q\n`r`.py"), 0, 90, model::UnitStatus::Blocked);
  u.package = name("pk|g\nx");
  u.notes = {name("`x|y` has no Rust equivalent.\r\nSee below.")};
  u.risks = {{RiskKind::Exceptions, RiskSeverity::Low, 1, {name("p|q\n`r`.py:1")}}};
  r.units = {u};
  r.start_here = {u.id};
  r.packages = {{.name = name("pk|g\nx"),
                 .dir = name("d|ir"),
                 .order = 1,
                 .runtime = "portable",
                 .workspace_deps = {name("w|s\n")},
                 .units = {u.id}}};
  r.dependencies = {{.name = name("de|p\n"),
                     .used_by = 1,
                     .crates = name("a|b"),
                     .fit = "good",
                     .note = name("n|o\nte")}};
  r.warnings = {name("warn|\ning")};
  model::WholeApp app{.shape = "cli"};
  app.entry_points = {{.kind = "cli",
                       .path = name("b|in\n.py"),
                       .name = name("n|m"),
                       .evidence = name("`x || y` at b.py:1")}};
  app.dependencies = {{.name = name("de|p"),
                       .names = {name("de|p"), name("al`t|")},
                       .declared = true,
                       .used_by = 1,
                       .crates = "c",
                       .fit = "good",
                       .note = name("n|\nx")}};
  app.pieces = {{.wave = 0, .units = {u.id}, .loc = 1}};
  app.decisions = {
      {.id = "D1", .topic = name("t\nx"), .question = name("q|\nx"), .recommendation = "r\nx"}};
  r.whole_app = app;
  return r;
}

// The cells of a table row: its `|` bars that no backslash escapes.
std::size_t table_bars(std::string_view line) {
  std::size_t bars = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A backslash takes the next character with it. In `a \| b |` only the last bar counts, while
    // in `\\|` the bar does count, because the first backslash used up the second.
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == '|') {
      ++bars;
    }
  }
  return bars;
}

// The plain rendering sets the expected structure. Any name that leaks a line break adds a line,
// and any unescaped bar adds a cell, so either shows up as a difference between the two.
TEST(Plan, NamesNeverBreakRowsItemsOrHeadings) {
  const std::string plain = render_plan_markdown(report_with_names(false), "repo");
  const std::string hostile = render_plan_markdown(report_with_names(true), "re|\npo");
  std::vector<std::string_view> plain_lines;
  std::vector<std::string_view> hostile_lines;
  // The views point into `plain`, which has to outlive them. Text after the last line break would
  // not be collected.
  for (std::size_t start = 0, end; (end = plain.find('\n', start)) != std::string::npos;
       start = end + 1)
    plain_lines.push_back(std::string_view(plain).substr(start, end - start));
  for (std::size_t start = 0, end; (end = hostile.find('\n', start)) != std::string::npos;
       start = end + 1)
    hostile_lines.push_back(std::string_view(hostile).substr(start, end - start));
  // An ASSERT rather than an EXPECT, since the loop below reads both lists with one index.
  ASSERT_EQ(hostile_lines.size(), plain_lines.size()) << hostile;
  for (std::size_t i = 0; i < plain_lines.size(); ++i) {
    EXPECT_EQ(hostile_lines[i].empty(), plain_lines[i].empty()) << hostile_lines[i];
    // The first two characters show whether a line is still a heading, an item or a row. On an
    // empty line substr(0, 2) gives an empty view and does not throw.
    EXPECT_EQ(hostile_lines[i].substr(0, 2), plain_lines[i].substr(0, 2)) << hostile_lines[i];
    if (plain_lines[i].starts_with('|')) {
      EXPECT_EQ(table_bars(hostile_lines[i]), table_bars(plain_lines[i])) << hostile_lines[i];
    }
  }
  // The counts above do not say how a name is escaped; the golden file fixes that.
  testing::expect_golden("src/analyze/testdata/names.md", hostile);
}

TEST(Plan, Cells) {
  EXPECT_EQ(render_plan_cell({}, 3), "-");
  EXPECT_EQ(backquoted_names({"a", "b", "c"}, "b"), (std::vector<std::string>{"`a`", "`c`"}));
}

TEST(Plan, PrettyReportIsTheReportWrittenWhole) {
  // The packages and units are written one by one, side by side: the text is still the one the
  // whole report's value gives, with no package, with one, and with two of one name.
  model::Report report = synthetic_report();
  model::Report two = report;
  // push_back may be given an element of the same vector, so copying the front one in place is
  // allowed.
  two.packages.push_back(two.packages.front());
  two.packages.back().order = 2;
  two.packages.back().dir = "copy";
  for (const model::Report& r : {model::Report{}, report, two})
    EXPECT_EQ(report_to_pretty_json(r), json::to_pretty_string(report_to_json(r)) + "\n");
}

TEST(Plan, ReportKeysAndOmissions) {
  model::Report empty;
  json::Value value = report_to_json(empty);
  std::vector<std::string> keys;
  for (const auto& [key, v] : value.as_object())
    keys.push_back(key);
  // Comparing vectors checks the order of the keys as well as their presence. The default report
  // has neither a whole app nor warnings, so those keys are absent.
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "language", "summary", "packages", "units",
                                            "start_here", "dependencies"}));
  model::Report full = synthetic_report();
  json::Value with = report_to_json(full);
  keys.clear();
  for (const auto& [key, v] : with.as_object())
    keys.push_back(key);
  EXPECT_EQ(keys.size(), 9u);
  EXPECT_EQ(keys[7], "whole_app");
  EXPECT_EQ(keys[8], "warnings");
  // The first unit has parse_error_files and the second has none, which is the one key between 22
  // and 21.
  EXPECT_EQ(with.as_object().at("units").as_array()[0].as_object().size(), 22u);
  EXPECT_EQ(with.as_object().at("units").as_array()[1].as_object().size(), 21u);
}

}  // namespace
}  // namespace zelvane::analyze
