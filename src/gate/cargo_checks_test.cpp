/*
 * Checks the rows on scratch crates, without a working cargo: the unsafe scan and the clippy
 * excerpt are called directly, and the full runs get a PATH that holds no tools. That makes the
 * cargo rows fail in a known way while the scan still answers. The last test shows through that
 * scan, and through the files left on disk, that the locked run clears a leftover first.
 */
#include "gate/cargo_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/scratch.h"
#include "diffing/batch/batch_lock.h"
#include "support/env_guard.h"
#include "support/file_tree.h"

namespace zelvane::gate {
namespace {

using testing::write_file;

// Each source is written as a crate of its own, so the counts and line numbers of one case cannot
// leak into the next.
TEST(UnsafeRow, CountsUsesAndTheirSafetyComments) {
  struct Case {
    std::string_view source;
    bool passed;
    std::string_view detail;  // the crate folder written as "<c>"
  };
  const Case cases[] = {
      {"fn f() {}\n", true, "no unsafe code"},
      {"// SAFETY: the pointer is valid\nunsafe { g() }\n", true,
       "1 unsafe use, with a `// SAFETY:` comment"},
      {"/// SAFETY: upper line\n/// more words\npub unsafe fn f() {}\n"
       "// SAFETY: ok\nfn g() { unsafe { h() } }\n",
       true, "2 unsafe uses, each with a `// SAFETY:` comment"},
      // Words in strings and comments, and longer words, are no uses.
      {"let s = \"unsafe\";\n// unsafe here\nfn unsafe_helper() {}\n", true, "no unsafe code"},
      // A blank line breaks the run; a comment at the end of the line does not count.
      {"x\n// SAFETY: far\n\nunsafe { a() }\nunsafe { b() } // SAFETY: same line\nz\n"
       "fn t() {}\nfn u() {}\nunsafe { c() }\n",
       false,
       "unsafe without a `// SAFETY:` comment: <c>/src/port.rs:4, <c>/src/port.rs:5, "
       "<c>/src/port.rs:9"},
  };
  for (const Case& c : cases) {
    ScratchDir scratch("unsafe-row");
    write_file(scratch.path() / "src/port.rs", c.source);
    // Stands in for build output. If the scan entered `target`, this unexplained use would fail
    // the cases that expect a pass.
    write_file(scratch.path() / "target/debug/build/out.rs", "unsafe { skipped() }\n");
    const Check row = check_unsafe(scratch.path());
    std::string want(c.detail);
    // Replaces one placeholder per turn until none is left, as a detail may name several places;
    // the last case has three.
    for (std::size_t at; (at = want.find("<c>")) != std::string::npos;)
      want.replace(at, 3, scratch.path().string());
    EXPECT_EQ(row.passed, c.passed) << c.source;
    EXPECT_EQ(row.detail, want) << c.source;
    // The unsafe row offers no fix, whether it passes or fails.
    EXPECT_FALSE(row.fix);
  }
}

TEST(ClippyExcerpt, FromTheFirstErrorOrWarningAtMostFifteenLines) {
  std::string many = "   Compiling x\n";
  for (int i = 0; i < 40; ++i)
    many +=
        (i == 0 ? "warning: redundant clone" : "  line " + std::to_string(i)) + std::string("\n");
  const std::string excerpt = clippy_excerpt(many);
  EXPECT_TRUE(excerpt.starts_with("warning: redundant clone\n  line 1\n")) << excerpt;
  // Fifteen lines joined by newlines hold 14 of them, with none at the end.
  EXPECT_EQ(std::count(excerpt.begin(), excerpt.end(), '\n'), 14);

  // The error is chosen though the warning comes first, and the `\r` before its newline is
  // dropped.
  EXPECT_EQ(clippy_excerpt("warning: w\nerror: e\r\nmore\n"), "error: e\nmore");
  // With neither lead word present the excerpt falls back to the last lines, without the final
  // newline.
  EXPECT_EQ(clippy_excerpt("a\nb\n"), "a\nb");
}

TEST(CargoRows, MissingCargoFailsThreeRowsAndStillScansUnsafe) {
  ScratchDir scratch("cargo-rows");
  write_file(scratch.path() / "src/port.rs", "fn f() {}\n");
  std::vector<Check> rows;
  {
    testing::EnvGuard env;
    // The folder does not exist, so cargo cannot be found there; the inner block limits the guard
    // to this run.
    env.set("PATH", (scratch.path() / "empty").string());
    rows = run_cargo_checks(scratch.path(), scratch.path() / "target");
  }
  // Stops the test here on a wrong count, since the rows are indexed below.
  ASSERT_EQ(rows.size(), 4u);
  const char* names[] = {"fmt", "clippy", "cargo test", "unsafe"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].name, names[i]);
    EXPECT_FALSE(rows[i].passed);
    // The detail has to name the tool that could not run, and the fix checked next has to be there
    // as well.
    EXPECT_NE(rows[i].detail.find("cargo"), std::string::npos) << rows[i].detail;
    EXPECT_TRUE(rows[i].fix.has_value()) << rows[i].name;
  }
  EXPECT_EQ(rows[3].name, "unsafe");
  EXPECT_TRUE(rows[3].passed);
}

// A generated batch test left by an interrupted batch check (here with an `unsafe` block the
// scan would count) is removed before the checks, under the crate's batch lock.
TEST(CargoRows, LockedChecksClearALeftoverGeneratedBatchTest) {
  ScratchDir scratch("cargo-rows");
  write_file(scratch.path() / "src/port.rs", "fn f() {}\n");
  write_file(scratch.path() / "tests/zelvane_batch.rs",
             std::string(diffing::kBatchTestHeader) + "\nfn g() { unsafe {} }\n");
  std::vector<Check> rows;
  {
    testing::EnvGuard env;
    env.set("PATH", (scratch.path() / "empty").string());
    rows = run_batch_check_locked(scratch.path(), scratch.path() / "target");
  }
  ASSERT_EQ(rows.size(), 4u);
  // Passing depends on the order: had the scan run before the removal, the leftover's `unsafe`
  // would have failed this row.
  EXPECT_TRUE(rows[3].passed) << rows[3].detail;
  // The folder is gone too, not just the generated file that was its single entry.
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "tests"));
  // The lock file itself stays behind after the run.
  EXPECT_TRUE(std::filesystem::exists(scratch.path() / ".zelvane/batch.lock"));
}

}  // namespace
}  // namespace zelvane::gate
