/*
 * Checks the assembled Rust helper text in two ways. The first test searches the text for known
 * function names to see which blocks are present and in what order. The second writes the text
 * into small crates, one per JSON variant, and lets the real cargo format-check, lint and run it;
 * it is skipped where cargo_for_tests gives a reason to.
 */
#include "diffing/batch/batch_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::diffing {
namespace {

namespace fs = std::filesystem;
using testing::BinaryRun;
using testing::cargo_for_tests;
using testing::CargoForTests;
using testing::read_file;
using testing::run_shell;
using testing::ScratchDir;
using testing::write_file;

TEST(BatchHelpers, WritesOnlyTheBlocksAskedForInOrder) {
  // No flags set: the base block alone, which also serves below as the length the error helpers
  // must lie beyond.
  const std::string base = batch_test_helpers({});
  EXPECT_NE(base.find("fn f64_matches("), std::string::npos);
  EXPECT_EQ(base.find("fn error_matches_typed("), std::string::npos);
  EXPECT_EQ(base.find("fn rank_mins("), std::string::npos);
  EXPECT_EQ(base.find("fn value_matches("), std::string::npos);

  const std::string all = batch_test_helpers({.errors = true,
                                              .go_sentinels = "const GO_SENTINELS: u8 = 0;",
                                              .rank = true,
                                              .json = JsonHelpers::Unbounded});
  const size_t errors = all.find("fn error_matches_typed(");
  const size_t sentinels = all.find("const GO_SENTINELS");
  const size_t rank = all.find("fn rank_mins(");
  const size_t json = all.find("fn parse_deep_json");
  // A missing name gives npos, the largest value. Since json is known to be found, the rising
  // chain below also proves that errors, sentinels and rank were found.
  ASSERT_NE(json, std::string::npos);
  EXPECT_LT(base.size(), errors);
  EXPECT_LT(errors, sentinels);
  EXPECT_LT(sentinels, rank);
  EXPECT_LT(rank, json);
  EXPECT_NE(all.find("disable_recursion_limit"), std::string::npos);
  EXPECT_TRUE(all.ends_with("}\n"));
  // Three line breaks in a row would mean two empty lines between blocks.
  EXPECT_EQ(all.find("\n\n\n"), std::string::npos);

  const std::string plain = batch_test_helpers({.json = JsonHelpers::Plain});
  EXPECT_EQ(plain.find("disable_recursion_limit"), std::string::npos);
  EXPECT_NE(plain.find("fn from_json"), std::string::npos);
}

// The helpers as a crate's test file: formatted, free of clippy warnings, and behaving as the
// rendered tests expect, in both JSON variants.
TEST(BatchHelpersCargo, PassFormatLintsAndTheirOwnChecks) {
  ScratchDir scratch;
  const CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const std::string checks =
      read_file(fs::path(ZELVANE_SOURCE_DIR) / "src/diffing/testdata/batch_helpers_check.rs");
  // 300 nested arrays lie beyond serde_json's default limit of 128 levels, so this test can pass
  // only with the limit switched off and is added to the unbounded variant alone.
  const std::string deep_check = R"(
#[test]
fn deep_json_parses_past_the_default_limit() {
    let text = format!("{}{}", "[".repeat(300), "]".repeat(300));
    let deep: serde_json::Value = parse_deep_json(&text);
    assert!(deep.is_array());
}
)";
  for (JsonHelpers variant : {JsonHelpers::Plain, JsonHelpers::Unbounded}) {
    const bool unbounded = variant == JsonHelpers::Unbounded;
    SCOPED_TRACE(unbounded ? "unbounded" : "plain");
    const fs::path crate = scratch.path() / (unbounded ? "unbounded" : "plain");
    const std::string name = unbounded ? "batch-helpers-unbounded-rs" : "batch-helpers-plain-rs";
    // The unbounded helpers call disable_recursion_limit, which serde_json offers only with the
    // "unbounded_depth" feature; without it that crate would not compile.
    write_file(crate / "Cargo.toml",
               "[package]\nname = \"" + name +
                   "\"\nversion = \"0.1.0\"\nedition = \"2024\"\nrust-version = \"1.97\"\n\n"
                   "[dependencies]\nserde = { version = \"1\", features = [\"derive\"] }\n"
                   "serde_json = { version = \"1\", features = [\"preserve_order\", "
                   "\"float_roundtrip\"" +
                   std::string(unbounded ? ", \"unbounded_depth\"" : "") + "] }\n");
    write_file(crate / "src/lib.rs",
               "//! Holds nothing: the helpers are checked as a test file.\n");
    // The helpers end with a single line break, so the extra one leaves an empty line before the
    // checks.
    write_file(crate / "tests/zelvane_batch.rs",
               batch_test_helpers({.errors = true, .rank = true, .json = variant}) + "\n" + checks +
                   (unbounded ? deep_check : ""));
    testing::BinaryOptions options = cargo.options;
    options.cwd = crate;
    // The steps are chained, so the first failure ends the run and its output is shown; -D
    // warnings turns each lint warning into such a failure.
    const BinaryRun run = run_shell(
        "cargo fmt --check && cargo clippy -q --all-targets -- -D warnings && cargo test -q",
        options);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  }
}

}  // namespace
}  // namespace zelvane::diffing
