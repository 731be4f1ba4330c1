#include "ledgers/audit_entries.h"

#include <gtest/gtest.h>

#include "bridge/unit_fixture_test.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::switching {
namespace {

using ::zelvane::testing::ScratchDir;
using ::zelvane::testing::write_file;

TEST(AuditEntries, CratePartAndPathsAreRelativeToTheRepository) {
  ScratchDir dir;
  const std::filesystem::path root = std::filesystem::canonical(dir.path()) / "repo";
  testing::save_test_unit(root / "rust/a-rs", root, Language::Python, model::BindingKind::Pyo3,
                          "a-rs", {{"f", "src/a.py"}});
  testing::save_test_unit(dir.path() / "elsewhere/b-rs", root, Language::Python,
                          model::BindingKind::Pyo3, "b-rs", {{"f", "src/b.py"}});
  const auto inside = prepare_crate_entry(root / "rust/a-rs");
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->first, root);
  EXPECT_EQ(inside->second.unit.value_or(""), "src/a.py");
  EXPECT_EQ(inside->second.crate.value_or(""), "a-rs");
  EXPECT_EQ(inside->second.crate_dir.value_or(""), "rust/a-rs");
  const auto outside = prepare_crate_entry(dir.path() / "elsewhere/b-rs");
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->second.crate_dir.value_or(""), "../elsewhere/b-rs");
  EXPECT_FALSE(prepare_crate_entry(dir.path() / "nope"));
  EXPECT_EQ(repo_relative_display(root, root), "");
}

TEST(AuditEntries, LastDiffCountsComeFromTheHistorysLastLine) {
  ScratchDir dir;
  const std::filesystem::path history = dir.path() / ".zelvane/diff-history.jsonl";
  EXPECT_FALSE(last_diff_counts(dir.path()));
  struct Case {
    const char* text;
    std::optional<uint64_t> matched;
  };
  const Case cases[] = {
      {"{\"passed\":1,\"total\":2}\n{\"passed\":5,\"total\":6}\n", 5},
      {"{\"passed\":5,\"total\":6}\r\n", 5},
      {"", std::nullopt},
      {"{\"passed\":-1,\"total\":6}\n", std::nullopt},
      {"{\"passed\":1.0,\"total\":6}\n", std::nullopt},
      {"{\"passed\":5,\"total\":6}\nnot json", std::nullopt},
  };
  for (const Case& c : cases) {
    write_file(history, c.text);
    const std::optional<Count> counts = last_diff_counts(dir.path());
    EXPECT_EQ(counts ? std::optional<uint64_t>(counts->matched) : std::nullopt, c.matched)
        << c.text;
  }
}

TEST(AuditEntries, GateEntryCountsRowsAndNamesTheFailedOnes) {
  ScratchDir dir;
  const std::filesystem::path root = dir.path() / "repo";
  testing::save_test_unit(root / "rust/a-rs", root, Language::Python, model::BindingKind::Pyo3,
                          "a-rs", {{"f", "src/a.py"}});
  gate::GateReport report;
  report.checks = {{"fmt", false, "", {}}, {"clippy", true, "", {}}, {"size", false, "", {}}};
  report.behavior = Count{12, 12};
  report.notes = {"a note"};
  report.comparison.float_tolerance = 1e-9;
  audit_gate_entry(root / "rust/a-rs", report);
  report.checks = {{"fmt", true, "", {}}};
  report.passed = true;
  report.comparison = {};
  report.notes = {};
  audit_gate_entry(root / "rust/a-rs", report);
  const Log log = read_audit_log(root);
  ASSERT_EQ(log.entries.size(), 2u);
  const Entry& failed = log.entries[0];
  EXPECT_EQ(failed.command, "gate");
  ASSERT_TRUE(failed.gate);
  EXPECT_EQ(failed.gate->checks_passed, 1u);
  EXPECT_EQ(failed.gate->checks, 3u);
  EXPECT_EQ(failed.gate->failed, (std::vector<std::string>{"fmt", "size"}));
  ASSERT_EQ(failed.notes.size(), 2u);
  EXPECT_EQ(failed.notes[0], "a note");
  EXPECT_TRUE(failed.notes[1].starts_with("comparison loosened: ")) << failed.notes[1];
  EXPECT_TRUE(log.entries[1].gate->failed.empty());
  EXPECT_TRUE(log.entries[1].notes.empty());
}

}  // namespace
}  // namespace zelvane::switching
