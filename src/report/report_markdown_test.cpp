/*
 * Renders cards built in memory and looks for exact pieces of the resulting Markdown. A shared
 * builder supplies a small card with one timed function, and each test then changes the fields it
 * is about before rendering. The first test pins the start and the end of the text, while the
 * others search for single rows or sections. Because the pieces include pipes and line breaks, a
 * change of wording, column order or row order shows up here.
 */
#include "report/report_markdown.h"

#include <gtest/gtest.h>

namespace zelvane::report {
namespace {

// The speedup goes into both the card and its single row as given; it is not computed from the two
// times. The gate and the end state stay unset, which is why the first test expects "not run" and
// "not chosen".
Card card_with(std::uint64_t cases, std::uint64_t matched, std::uint64_t accepted, double speedup) {
  Card card;
  card.crate_name = "slug";
  card.unit = "slug.py";
  card.language = "Python";
  card.cases = cases;
  card.matched = matched;
  card.accepted = accepted;
  card.speedup = speedup;
  card.comparison = "comparison: exact";
  // 2340 and 1000 are nanoseconds per call, original first, and render as 2.3 µs and 1.0 µs. Their
  // ratio is the 2.34 that the first test passes in.
  card.bench = {{"slugify", cases, 2340, 1000, speedup, false}};
  card.enabled = false;
  card.machine = "cpu, 8 cores, Linux";
  return card;
}

TEST(ReportMarkdown, HeadTableForTheUsualCases) {
  const std::string all = render_report_markdown(card_with(12, 12, 0, 2.34));
  // Matching from the very first character fixes the order of all head rows, and the closing blank
  // line shows that no further row follows.
  EXPECT_TRUE(
      all.starts_with("## `slug` in Rust\n\n![slug report card](card.svg)\n\n| | |\n"
                      "| --- | --- |\n| Unit | `slug.py` (Python) |\n"
                      "| Comparison | exact |\n| Recorded cases matched | 12 / 12 |\n"
                      "| Speedup, call included | 2.3x (geometric mean) |\n"
                      "| Fallback to the original | 0.0% (0 of 12 recorded cases) |\n"
                      "| Switched on | off |\n| Last gate | not run |\n"
                      "| End state | not chosen |\n\n"))
      << all;
  EXPECT_NE(all.find("| `slugify` | 12 | 2.3 µs | 1.0 µs | 2.3x |\n"), std::string::npos);
  // The card has no differences, intended entries or kept exports, yet the closing sentence must
  // still be there.
  EXPECT_TRUE(
      all.ends_with("Reproduce: `zelvane diff` and `zelvane bench` in the crate folder.\n"));

  // 9 matched less 2 accepted leaves 7 exact matches, and a ratio of 0.5 must read as 2.0x slower.
  Card accepted = card_with(10, 9, 2, 0.5);
  accepted.notes = {"a | pipe and a `tick`"};
  // This form has no colon after the first word, so it takes the second prefix branch of the
  // renderer.
  accepted.comparison = "comparison loosened: key order ignored";
  accepted.end_state = model::EndState::Replace;
  const std::string loosened = render_report_markdown(accepted);
  EXPECT_NE(loosened.find("| Comparison | loosened: key order ignored |"), std::string::npos);
  EXPECT_NE(loosened.find("| 7 / 10 exactly, 2 accepted as known differences |"),
            std::string::npos);
  EXPECT_NE(loosened.find("| 2.0x slower (geometric mean) |"), std::string::npos);
  EXPECT_NE(loosened.find("Note: a \\| pipe and a 'tick'\n\n"), std::string::npos);
  EXPECT_NE(loosened.find("| End state | replace: delete the original once callers use the Rust |"),
            std::string::npos);
}

TEST(ReportMarkdown, LastGateSaysWhichRowsFailedAndOnWhichPort) {
  struct Row {
    GateStanding gate;
    const char* line;
  };
  // The rows cover a plain pass, a failure with two named rows, a pass on older code and a pass
  // with unchecked lines. The last one has a pipe in a file name to show that the list is escaped.
  const Row rows[] = {
      {{.passed = true, .failed = {}, .this_port = true}, "| Last gate | passed |\n"},
      {{.passed = false, .failed = {"held-out", "coverage"}, .this_port = true},
       "| Last gate | failed: held-out, coverage |\n"},
      {{.passed = true, .failed = {}, .this_port = false},
       "| Last gate | passed (on an earlier version of the port) |\n"},
      {{.passed = true,
        .failed = {},
        .this_port = true,
        .unchecked = 3,
        .unchecked_files = {"grade.rb: 6-7", "a|b.rb: 2"}},
       "| Last gate | passed, leaving unchecked the 3 lines of the original that no recorded case "
       "ran (grade.rb: 6-7, a\\|b.rb: 2) |\n"},
  };
  for (const Row& row : rows) {
    Card card = card_with(4, 4, 0, 2);
    card.enabled = true;
    card.last_gate = row.gate;
    const std::string text = render_report_markdown(card);
    // Searching for the two rows joined together checks that they are neighbours. The line break
    // that ends each expected text also rules out an unexpected suffix after the gate's result.
    EXPECT_NE(text.find(std::string("| Switched on | on |\n") + row.line), std::string::npos)
        << text;
  }
}

TEST(ReportMarkdown, FailingRowsDifferencesAndKeptExports) {
  Card card = card_with(5, 3, 0, 1);
  // This is the card's only row, so leaving it out also turns the head table's speedup into
  // "nothing to compare".
  card.bench[0].failing = true;
  card.enabled.reset();
  // The 2 cases of the group are the 5 recorded less the 3 matched; with all cases matched the
  // section would not be printed.
  card.differences = {model::Group{
      .id = "0a1b2c3d", .fn = "slugify", .channel = "ok", .kind = "value", .cases = 2}};
  card.intended = {{"slugify", "every input, when int-beyond-i64", "big | ints"}};
  card.kept = {{"helper", "slug.py", 7, "uses `eval`"}};
  const std::string text = render_report_markdown(card);
  EXPECT_NE(text.find("| Speedup, call included | nothing to compare |"), std::string::npos);
  EXPECT_NE(text.find("| left out: cases do not match |"), std::string::npos);
  EXPECT_NE(text.find("| Switched on | not switched by `enable` |"), std::string::npos);
  // The search stops at the opening backtick because the rest of the cell is worded by the diffing
  // code.
  EXPECT_NE(text.find("### Remaining differences\n\n| Cases | Id | Difference |\n"
                      "| ---: | --- | --- |\n| 2 | `0a1b2c3d` | `"),
            std::string::npos);
  EXPECT_NE(text.find("| `slugify` | `every input, when int-beyond-i64` | big \\| ints |\n"),
            std::string::npos);
  EXPECT_NE(text.find("### Kept in Python\n\n| Export | Where | Reason |\n| --- | --- | --- |\n"
                      "| `helper` | `slug.py:7` | uses 'eval' |\n\n"),
            std::string::npos);
}

}  // namespace
}  // namespace zelvane::report
