/*
 * Covers the path form stored in entries and the reading of the last diff counts, using units
 * saved into a scratch folder and a history file rewritten for each case.
 */
#include "ledgers/audit_entries.h"

#include <gtest/gtest.h>

#include "bridge/unit_fixture_test.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::ledgers {
namespace {

using ::zelvane::testing::ScratchDir;
using ::zelvane::testing::write_file;

TEST(AuditEntries, CratePartAndPathsAreRelativeToTheRepository) {
  ScratchDir dir;
  const std::filesystem::path root = std::filesystem::canonical(dir.path()) / "repo";
  bridge::testing::save_test_unit(root / "rust/a-rs", root, Language::Python,
                                  model::BindingKind::Pyo3, "a-rs", {{"f", "src/a.py"}});
  // This crate lies beside the repository while its manifest still names `root`, which is what
  // forces the "../" form checked below.
  bridge::testing::save_test_unit(dir.path() / "elsewhere/b-rs", root, Language::Python,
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
  // The root itself has no components left after the common part, hence the empty string.
  EXPECT_EQ(repo_relative_display(root, root), "");
}

TEST(AuditEntries, LastDiffCountsComeFromTheHistorysLastLine) {
  ScratchDir dir;
  const std::filesystem::path history = dir.path() / ".zelvane/diff-history.jsonl";
  // No history file exists yet, so this is the missing file case; the loop below creates it.
  EXPECT_FALSE(last_diff_counts(dir.path()));
  struct Case {
    const char* text;
    std::optional<uint64_t> matched;
  };
  // Each case pairs a history text with the passed count expected from it. A Windows line end is
  // tolerated, while a negative or fractional count voids the result. In the last case the final
  // line has no newline but still counts as the last one, and its failure does not fall back to
  // the good line before it.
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

}  // namespace
}  // namespace zelvane::ledgers
