/*
 * Pins the exact text and JSON of the self-test report using hand-built reports, so no tool or
 * crate is needed. The cases cover column widths, the summary counts, key order and the handling
 * of the scratch path. Since whole strings are compared, a change in spacing or wording has to be
 * made here as well.
 */
#include "selftest/selftest_report.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "json/write.h"

namespace zelvane::gate {
namespace {

// The longest bug names have 24 characters, so the second column grows from 11 to 24, while
// "Python" is padded to the 8 of its heading. The correct port has an empty detail and therefore
// no paragraph below the table.
TEST(SelftestReport, TextFormLaysOutRowsDetailsAndSummary) {
  SelftestReport report;
  // Set by hand: the printer repeats this flag and does not work it out from the rows. The text
  // form does not show strict.
  report.passed = false;
  report.strict = true;
  report.rows = {
      {"Python", "no-op-port", "no-op port", Status::Caught, "diff",
       "3 of 9 recorded cases differ"},
      {"Python", "prints-extra-output", "port prints extra output", Status::KnownGap,
       "nothing (diff and gate passed)", "gap"},
      {"Python", "good-port", "correct port (must pass)", Status::Passed, "gate passed", ""},
  };
  report.not_run = {{"C", "cc missing (C; no built-in original yet either)"}};
  report.scratch = "/tmp/zelvane-app-selftest-1-0";
  EXPECT_EQ(print_selftest_report(report),
            "language  planted bug               result       caught by\n"
            "Python    no-op port                caught       diff\n"
            "Python    port prints extra output  not caught   nothing (diff and gate passed)\n"
            "Python    correct port (must pass)  passed       gate passed\n"
            "\nPython / no-op-port: 3 of 9 recorded cases differ\n"
            "\nPython / prints-extra-output: gap\n"
            "not run: cc missing (C; no built-in original yet either)\n"
            "scratch folder kept: /tmp/zelvane-app-selftest-1-0\n"
            "\n1 caught, 1 not caught (known gaps), 0 NOT CAUGHT, 0 unexpected; correct port "
            "passed.\n"
            "Selftest failed.\n");
}

TEST(SelftestReport, SummaryCountsFailuresAsUnexpected) {
  SelftestReport report;
  // A default report has no rows and passed is false, which shows the minimum column widths, the
  // "not run" wording and the failing verdict.
  EXPECT_EQ(print_selftest_report(report),
            "language  planted bug  result       caught by\n"
            "\n0 caught, 0 not caught (known gaps), 0 NOT CAUGHT, 0 unexpected; correct port not "
            "run.\nSelftest failed.\n");
  // One Failed and one Unexpected row must add up to "2 unexpected", while the NotCaught row is
  // counted alone. The Failed row also turns the last part into "did NOT pass".
  report.rows = {{"Python", "good-port", "g", Status::Failed, "diff", ""},
                 {"Python", "setup", "s", Status::Unexpected, "the selftest itself", ""},
                 {"Python", "x", "x", Status::NotCaught, "nothing", ""}};
  const std::string text = print_selftest_report(report);
  EXPECT_NE(text.find("FAILED       diff\n"), std::string::npos);
  EXPECT_NE(text.find("0 caught, 0 not caught (known gaps), 1 NOT CAUGHT, 2 unexpected; correct "
                      "port did NOT pass.\n"),
            std::string::npos);
}

// The value is compared as serialized text, since that shows the order of the keys as well as
// their content. No scratch is set at first, so the key must be missing altogether and not null.
TEST(SelftestReport, JsonKeepsKeyOrderAndLeavesOutScratch) {
  SelftestReport report;
  report.passed = true;
  report.rows = {
      {"Python", "good-port", "correct port (must pass)", Status::Passed, "gate passed", ""}};
  report.not_run = {{"C", "why"}};
  EXPECT_EQ(json::to_string(selftest_report_json(report)),
            R"j({"schema":"zelvane/selftest@1","passed":true,"strict":false,"rows":[{"language":)j"
            R"j("Python","id":"good-port","bug":"correct port (must pass)","status":"passed",)j"
            R"j("by":"gate passed","detail":""}],"not_run":[{"language":"C","reason":"why"}]})j");
  // The byte 0xff never occurs in valid UTF-8, so the same report that was serialized above must
  // now throw.
  report.scratch = std::filesystem::path("/tmp/\xff");
  EXPECT_THROW(selftest_report_json(report), Error);
}

}  // namespace
}  // namespace zelvane::gate
