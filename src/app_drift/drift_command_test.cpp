/*
 * Checks the two printed forms of a drift outcome and the exit code. One test feeds outcomes
 * filled in by hand to the text function. The other runs the whole command on a scratch recording
 * with a scripted replay, captures what it prints, and changes the scripted outcome between runs.
 */
#include "app_drift/drift_command.h"

#include <gtest/gtest.h>

#include "base/console.h"
#include "case_files/cases_folder.h"
#include "json/read.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;

// The arguments are a fixed word because the text form does not print them.
model::Drifted drifted(std::string name, std::vector<std::string> fields, std::string verdict) {
  return {.case_ = std::move(name),
          .args = {"x"},
          .fields = std::move(fields),
          .verdict = std::move(verdict)};
}

TEST(DriftOutcomeText, ListsWhatDriftedOrSaysNoDrift) {
  model::DriftOutcome outcome;
  outcome.cases = 1;
  outcome.report = "/r/rust/app-cases/drift-report.md";
  EXPECT_EQ(drift_outcome_text(outcome),
            "1 case; build: none\nNo drift.\nReport: /r/rust/app-cases/drift-report.md\n");

  // The same outcome is filled further, so the report path set above carries over to the second
  // text.
  outcome.cases = 3;
  outcome.build = std::vector<std::string>{"./app", "--fast"};
  outcome.changed = {drifted("a", {"status", "stdout"}, "original and port both differ")};
  outcome.failing = {drifted("a", {"stdout"}, "original and port both differ"),
                     drifted("b", {"stderr"}, "port regression")};
  outcome.new_ = {"tool 'x y'"};
  outcome.drifted = true;
  EXPECT_EQ(drift_outcome_text(outcome),
            "3 cases; build: ./app --fast\n"
            "Changed upstream:\n"
            "- a: status, stdout (original and port both differ)\n"
            "Port failures:\n"
            "- a: stdout (original and port both differ)\n"
            "- b: stderr (port regression)\n"
            "New examples, not recorded:\n"
            "- tool 'x y'\n"
            "Report: /r/rust/app-cases/drift-report.md\n");
}

// The command prints only the JSON document with --json, and its exit code follows `drifted`
// in both forms.
TEST(DriftCommand, JsonDocumentAndExitCode) {
  testing::ScratchDir dir;
  // The report path is compared as a string below, and a temporary folder reached through a link
  // could otherwise be spelled in two ways.
  const fs::path root = fs::canonical(dir.path());
  model::Config config = model::Config::new_app("tool");
  config.run = {"tool"};
  write_app_config(root / "rust/app-cases", config);
  testing::write_file(root / "rust/app-cases/c.toml", "args = []\n");

  model::ReplayOutcome original;
  original.total = 2;
  original.passed = 2;
  // The replay captures `original` by reference, so the edits further down reach the next run
  // without new steps.
  const DriftSteps steps{.replay = [&](auto, const fs::path&, const std::optional<std::string>&,
                                       const OrderNoise&) { return original; },
                         .build_app = [](const fs::path&) -> fs::path {
                           // The scratch repository has no `rust/app` crate, so a call to this
                           // step would be an error and fails the test.
                           throw std::logic_error("no front door here");
                         }};
  const auto run = [&](bool json, int& code) {
    std::string printed;
    std::optional<std::string> report;
    const StdoutCapture capture(printed, report);
    code = drift_command({.repo = root, .build = {}, .timeout = {}, .json = json}, steps);
    return printed;
  };

  // Neither exit code is -1, so a run that never set the code would show.
  int code = -1;
  const json::Value value = json::parse(run(true, code));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(value.find("build")->is_null());
  EXPECT_FALSE(value.find("drifted")->as_bool());
  EXPECT_EQ(value.find("report")->as_string(), (root / "rust/app-cases/drift-report.md").string());

  // One of two cases now fails, which keeps the total equal to passed plus failures.
  original.passed = 1;
  original.failures = {{.case_ = "c",
                        .args = {},
                        .problems = {{.field = "stdout", .detail = "secret detail\n", .at = {}}}}};
  const std::string printed = run(true, code);
  EXPECT_EQ(code, 1);
  // Only the field name of a problem is printed; its detail must stay out of the JSON.
  EXPECT_EQ(printed.find("secret detail"), std::string::npos) << printed;
  EXPECT_TRUE(run(false, code)
                  .starts_with(
                      "2 cases; build: none\nChanged upstream:\n- c: stdout (original changed)\n"));
  EXPECT_EQ(code, 1);
}

}  // namespace
}  // namespace zelvane::app_record
