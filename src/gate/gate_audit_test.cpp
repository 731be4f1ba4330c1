#include "gate/gate_audit.h"

#include <gtest/gtest.h>

#include "bridge/unit_fixture_test.h"
#include "ledgers/audit_log.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::gate {
namespace {

using ::zelvane::testing::ScratchDir;

TEST(GateAudit, GateEntryCountsRowsAndNamesTheFailedOnes) {
  ScratchDir dir;
  const std::filesystem::path root = dir.path() / "repo";
  bridge::testing::save_test_unit(root / "rust/a-rs", root, Language::Python,
                                  model::BindingKind::Pyo3, "a-rs", {{"f", "src/a.py"}});
  GateReport report;
  report.checks = {{"fmt", false, "", {}}, {"clippy", true, "", {}}, {"size", false, "", {}}};
  report.behavior = Count{12, 12};
  report.notes = {"a note"};
  report.comparison.float_tolerance = 1e-9;
  audit_gate_entry(root / "rust/a-rs", report);
  // A row that could not run here is skipped, not passed.
  report.checks = {{"fmt", true, "", {}}, {"advisories", true, "skipped: no database", {}, true}};
  report.passed = true;
  report.comparison = {};
  report.notes = {};
  audit_gate_entry(root / "rust/a-rs", report);
  const ledgers::Log log = ledgers::read_audit_log(root);
  ASSERT_EQ(log.entries.size(), 2u);
  const ledgers::Entry& failed = log.entries[0];
  EXPECT_EQ(failed.command, "gate");
  ASSERT_TRUE(failed.gate);
  EXPECT_EQ(failed.gate->checks_passed, 1u);
  EXPECT_EQ(failed.gate->checks, 3u);
  EXPECT_EQ(failed.gate->failed, (std::vector<std::string>{"fmt", "size"}));
  ASSERT_EQ(failed.notes.size(), 2u);
  EXPECT_EQ(failed.notes[0], "a note");
  EXPECT_TRUE(failed.notes[1].starts_with("comparison loosened: ")) << failed.notes[1];
  EXPECT_TRUE(log.entries[1].gate->failed.empty());
  EXPECT_EQ(log.entries[1].gate->checks_passed, 1u);
  EXPECT_EQ(log.entries[1].gate->checks, 2u);
  EXPECT_EQ(log.entries[1].gate->skipped, std::vector<std::string>{"advisories"});
  EXPECT_TRUE(log.entries[1].notes.empty());
}

// Only a passed gate of the same crate counts; a failed one, another crate's and a log that
// cannot be read do not.
TEST(GateAudit, PassedBeforeNeedsAPassedGateOfTheSameCrate) {
  ScratchDir dir;
  const std::filesystem::path root = dir.path() / "repo";
  const std::filesystem::path crate = root / "rust/a-rs";
  bridge::testing::save_test_unit(crate, root, Language::Python, model::BindingKind::Pyo3, "a-rs",
                                  {{"f", "src/a.py"}});
  EXPECT_FALSE(passed_gate_before(crate, "a-rs"));  // no audit log yet
  GateReport report;
  report.checks = {{"fmt", false, "", {}}};
  audit_gate_entry(crate, report);
  EXPECT_FALSE(passed_gate_before(crate, "a-rs"));
  report.checks = {{"fmt", true, "", {}}};
  report.passed = true;
  audit_gate_entry(crate, report);
  EXPECT_TRUE(passed_gate_before(crate, "a-rs"));
  EXPECT_FALSE(passed_gate_before(crate, "b-rs"));
  // A log that is not UTF-8 text cannot be read, which tells nothing.
  ::zelvane::testing::write_file(root / "rust/audit.jsonl", "\xff\n");
  EXPECT_FALSE(passed_gate_before(crate, "a-rs"));
}

}  // namespace
}  // namespace zelvane::gate
