/*
 * Pins the texts, picture and JSON that a `Card` turns into. The number helpers are checked on
 * both sides of their rounding limits, and the SVG and JSON by searching the output for fragments,
 * so a change of wording, attribute order or key order can fail a test. The SVG and JSON tests
 * start from one shared sample card, and the SVG test alters it step by step, so its later checks
 * depend on the earlier assignments.
 */
#include "report/card.h"

#include <gtest/gtest.h>

#include "json/write.h"

namespace zelvane::report {
namespace {

TEST(ReportCard, NumberTexts) {
  struct SpeedCase {
    double ratio;
    const char* want;
  };
  // 9.94 and 9.95 stand on either side of the change from one decimal to none, and 0 reaches the
  // floor that prevents a division by zero.
  for (const SpeedCase& c : {SpeedCase{2.34, "2.3x faster"}, SpeedCase{0.5, "2.0x slower"},
                             SpeedCase{12.3, "12x faster"}, SpeedCase{9.94, "9.9x faster"},
                             SpeedCase{9.95, "10x faster"}, SpeedCase{0, "1000000000x slower"}}) {
    EXPECT_EQ(speed_text(c.ratio), c.want) << c.ratio;
  }
  struct TimeCase {
    double ns;
    const char* want;
  };
  // The values come in pairs around the point where a unit would round up to 1000, such as 999.4
  // and 999.5.
  for (const TimeCase& c :
       {TimeCase{1234, "1.2 µs"}, TimeCase{999.4, "999 ns"}, TimeCase{999.5, "1.0 µs"},
        TimeCase{2.5e9, "2.50 s"}, TimeCase{999950, "1.0 ms"}, TimeCase{999949, "999.9 µs"}}) {
    EXPECT_EQ(time_per_call_text(c.ns), c.want) << c.ns;
  }
  EXPECT_EQ(share_text(0, 12), "0.0%");
  EXPECT_EQ(share_text(1, 5000), "<0.1%");
  EXPECT_EQ(share_text(4999, 5000), ">99.9%");
  EXPECT_EQ(share_text(5, 5), "100.0%");
  EXPECT_EQ(share_text(0, 0), "0.0%");
  EXPECT_EQ(case_count_text(1), "1 recorded case");
}

Card twelve_cases() {
  Card card;
  card.crate_name = "slug";
  card.unit = "slug.py";
  card.language = "Python";
  card.functions = {"slugify", "smart_truncate"};
  card.cases = 12;
  card.matched = 12;
  card.comparison = "comparison: exact";
  card.speedup = 2.34;
  // The second row has zero times, so the sums stay 2000 and 1000 ns and the bars come to 470 and
  // 235.
  card.bench = {{"slugify", 10, 2000, 1000, 2.0, false}, {"smart_truncate", 2, 0, 0, 1, false}};
  card.machine = "cpu, 8 cores, Linux";
  return card;
}

TEST(ReportCard, SvgHeadlineLabelAndBars) {
  Card card = twelve_cases();
  const std::string svg = render_report_card(card);
  EXPECT_NE(svg.find("aria-label=\"slug: 12 of 12 recorded cases match, 2.3x faster\""),
            std::string::npos);
  EXPECT_NE(svg.find("Same result as the original on all 12 recorded cases: <tspan"),
            std::string::npos);
  EXPECT_NE(svg.find("<rect x=\"96\" y=\"360\" width=\"470\""), std::string::npos);
  EXPECT_NE(svg.find("<rect x=\"648\" y=\"360\" width=\"235\""), std::string::npos);
  EXPECT_NE(svg.find(">per call, all functions<"), std::string::npos);
  EXPECT_NE(svg.find(">not switched by enable<"), std::string::npos);
  EXPECT_TRUE(svg.ends_with("</g>\n</svg>\n"));

  // At 24 characters the name takes the smaller title size, and it holds characters that must be
  // escaped.
  card.crate_name = "a<b&c-with-a-long-name-x";
  // The failing row stays out of the sums and leaves one compared row, hence "per call". The Rust
  // share of 1000 in 1000000 ns falls to the minimum bar width of 5.
  card.bench = {{"f", 1, 1e6, 1e3, 1000, false}, {"g", 1, 5, 5, 1, true}};
  card.matched = 9;
  card.accepted = 1;
  const std::string fast = render_report_card(card);
  EXPECT_NE(fast.find("width=\"5\" height=\"14\" rx=\"7\" fill=\"#e8561a\""), std::string::npos);
  EXPECT_NE(fast.find("font-size=\"24\" font-weight=\"700\" fill=\"#1a1a1a\">a&lt;b&amp;c"),
            std::string::npos);
  EXPECT_NE(fast.find("8 of 12 recorded cases match, 1 accepted as known difference:"),
            std::string::npos);
  EXPECT_NE(fast.find("match, 1 accepted as known differences, 2.3x faster\""), std::string::npos);
  EXPECT_NE(fast.find(">per call<"), std::string::npos);

  // With only a failing row left, nothing is compared, although `speedup` still holds 2.34.
  card.bench = {{"g", 1, 5, 5, 1, true}};
  const std::string none = render_report_card(card);
  EXPECT_NE(none.find("fill=\"#1a1a1a\">–</text>"), std::string::npos);
  EXPECT_NE(none.find("width=\"0\" height=\"14\""), std::string::npos);
  EXPECT_NE(none.find(">nothing to compare</tspan>"), std::string::npos);
}

TEST(ReportCard, JsonLeavesOutEmptyListsAndWritesNulls) {
  const Card card = twelve_cases();
  const std::string text = json::to_string(card_to_json(card));
  EXPECT_EQ(text.find("\"notes\""), std::string::npos);
  EXPECT_EQ(text.find("\"differences\""), std::string::npos);
  EXPECT_EQ(text.find("\"intended\""), std::string::npos);
  EXPECT_EQ(text.find("\"kept\""), std::string::npos);
  // The run of neighbouring keys checks their order as well as the nulls.
  EXPECT_NE(text.find("\"fallback_cases\":0,\"enabled\":null,\"end_state\":null,\"machine\""),
            std::string::npos);
  Card empty;
  EXPECT_NE(json::to_string(card_to_json(empty)).find("\"bench\":[]"), std::string::npos);
}

}  // namespace
}  // namespace zelvane::report
