/*
 * Pins down the JSON form of the report by building reports in memory and comparing the output.
 * Two tests compare the complete text, compact in one and indented in the other, so a change in
 * field order, number format or omission rules shows up there. The other two look at single
 * aspects: the limit on hot rows and numbers that JSON cannot express.
 */
#include "profile/report_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/write.h"

namespace zelvane::profile {
namespace {

// Derives the other times from the total, so 500 gives 250 self and 50 percent. The optional
// fields stay empty, which makes an untouched row the case with everything left out.
Hot hot_row(std::string name, double total_ms) {
  Hot hot;
  hot.name = std::move(name);
  hot.file = "src/a.py";
  hot.line = 3;
  hot.total_ms = total_ms;
  hot.self_ms = total_ms / 2;
  hot.total_pct = total_ms / 10;
  hot.advice = "Hot, outside the analyzed units.";
  return hot;
}

TEST(ProfileReportJson, WritesEveryFieldInOrderWithOmissions) {
  Report report;
  report.language = Language::Python;
  report.command = {"python3", "bench.py", "--json", "-x"};
  report.total_ms = 1000;
  report.repo_pct = 42.5;
  // This row fills every optional field, while the "sampled" row after it fills none, so one
  // comparison covers both forms.
  Hot counted = hot_row("slugify", 500);
  counted.unit = "slugify/slugify.py";
  counted.exported = true;
  counted.portable = true;
  counted.calls = 4;
  counted.ns_per_call = 125000000;
  counted.params = {"text", "separator"};
  counted.callers = {Caller{"main", "bench.py", 1, 500, 4}};
  counted.batch = "slugify:text";
  counted.child_pct = 12.5;
  counted.js_only = "returns nothing";
  report.hot = {counted, hot_row("sampled", 100)};
  report.hot[1].callers = {Caller{"main", "bench.py", 1, 100, std::nullopt}};
  report.compiled = {Compiled{"fast", "src/a.py", 9, "numba"}};
  report.child_pct = 3;
  report.child_processes = {ChildProcess{std::nullopt, "src/a.py", 7, "run", 30, 3},
                            ChildProcess{"git", "src/b.py", 2, "vcs", 20, 2}};
  // Doubles keep a fraction even when whole, as in 1000.0, while lines and call counts print as
  // plain integers. The absent unit shows as null, but the absent command of the first child
  // process has no member at all.
  EXPECT_EQ(
      json::to_string(report_to_json(report)),
      R"({"schema":"zelvane/profile@1","language":"python","command":["python3","bench.py","--json","-x"],)"
      R"("total_ms":1000.0,"repo_pct":42.5,"hot":[)"
      R"({"name":"slugify","file":"src/a.py","line":3,"unit":"slugify/slugify.py","exported":true,)"
      R"("self_ms":250.0,"total_ms":500.0,"total_pct":50.0,"calls":4,"ns_per_call":125000000.0,)"
      R"("callers":[{"name":"main","file":"bench.py","line":1,"ms":500.0,"calls":4}],)"
      R"("advice":"Hot, outside the analyzed units.","portable":true,"js_only":"returns nothing",)"
      R"("params":["text","separator"],"batch":"slugify:text","child_pct":12.5},)"
      R"({"name":"sampled","file":"src/a.py","line":3,"unit":null,"exported":false,)"
      R"("self_ms":50.0,"total_ms":100.0,"total_pct":10.0,)"
      R"("callers":[{"name":"main","file":"bench.py","line":1,"ms":100.0}],)"
      R"("advice":"Hot, outside the analyzed units.","portable":false,"params":[]}],)"
      R"("compiled":[{"name":"fast","file":"src/a.py","line":9,"by":"numba"}],"child_pct":3.0,)"
      R"("child_processes":[{"file":"src/a.py","line":7,"function":"run","ms":30.0,"share":3.0},)"
      R"({"command":"git","file":"src/b.py","line":2,"function":"vcs","ms":20.0,"share":2.0}]})");
}

TEST(ProfileReportJson, EmptyListsAndZeroChildShareAreLeftOut) {
  Report report;
  report.language = Language::Go;
  report.command = {"go", "test"};
  EXPECT_EQ(report_to_json_text(report),
            "{\n  \"schema\": \"zelvane/profile@1\",\n  \"language\": \"go\",\n  \"command\": [\n"
            "    \"go\",\n    \"test\"\n  ],\n  \"total_ms\": 0.0,\n  \"repo_pct\": 0.0,\n"
            "  \"hot\": []\n}");
}

TEST(ProfileReportJson, KeepsTheFirst25HotRows) {
  Report report;
  // Counts down so that the rows are in descending order, as the report keeps them. The first 25
  // of f30 to f1 end at f6, since 30 - 24 = 6.
  for (int i = 30; i > 0; --i)
    report.hot.push_back(hot_row("f" + std::to_string(i), i));
  json::Value value = report_to_json(report);
  const json::Array& hot = value.find("hot")->as_array();
  ASSERT_EQ(hot.size(), 25u);
  EXPECT_EQ(hot.front().find("name")->as_string(), "f30");
  EXPECT_EQ(hot.back().find("name")->as_string(), "f6");
  EXPECT_EQ(report.hot.size(), 30u);
}

TEST(ProfileReportJson, NonFiniteNumbersAreNull) {
  Report report;
  report.total_ms = std::numeric_limits<double>::infinity();
  report.repo_pct = std::nan("");
  // Also checks that NaN passes the test for a zero share, so the member is written as null and
  // not dropped.
  report.child_pct = std::nan("");
  std::string text = json::to_string(report_to_json(report));
  EXPECT_NE(text.find(R"("total_ms":null,"repo_pct":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("child_pct":null)"), std::string::npos) << text;
}

}  // namespace
}  // namespace zelvane::profile
