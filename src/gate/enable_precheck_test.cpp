/*
 * Runs the pre-check twice on one scratch Python unit: first with a plain port and no recording,
 * then with a marker comment, a saved baseline and a one-line recording. The second run builds on
 * the files of the first, so the order matters.
 */
#include "gate/enable_precheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/scratch.h"
#include "bridge/manifest.h"
#include "support/file_tree.h"

namespace zelvane::gate {
namespace {

namespace fs = std::filesystem;

using testing::write_file;

TEST(EnablePrecheck, CleanUnitMarkersAndAShrunkRecording) {
  ScratchDir scratch("enable-precheck");
  const fs::path crate = scratch.path() / "rust/m-rs";
  model::Manifest manifest;
  manifest.root = scratch.path();
  manifest.unit = "m.py";
  manifest.language = Language::Python;
  manifest.kind = model::BindingKind::Pyo3;
  manifest.crate_name = "m-rs";
  write_file(scratch.path() / "m.py", "def f(x: int) -> int:\n    return x + 1\n");
  fs::create_directories(crate);
  bridge::save_unit_manifest(manifest, crate);
  write_file(crate / "src/port.rs",
             "pub fn f(x: i64) -> Result<i64, String> {\n    Ok(x + 1)\n}\n");
  // No cases.jsonl exists yet, so verification and the shrink test are skipped. The front() calls
  // below run only if an expectation fails, so they do not touch an empty vector.
  Precheck out = enable_precheck(crate, manifest, false);
  EXPECT_TRUE(out.failures.empty()) << out.failures.front();
  EXPECT_TRUE(out.notes.empty()) << out.notes.front();

  write_file(crate / "src/port.rs",
             "pub fn f(x: i64) -> Result<i64, String> {\n"
             "    // recorded-literal: the offset the library defines\n"
             "    Ok(x + 1)\n}\n");
  // The baseline holds 120 cases against the single line written next, and 120 > 1 gives the
  // shrink failure.
  write_file(crate / ".zelvane/tests.json",
             "{\"tests\":0,\"asserts\":0,\"ignored\":0,\"should_panic\":0,\"recorded_cases\":120}");
  write_file(crate / "cases.jsonl", "{\"fn\":\"f\",\"args\":[1],\"ok\":2}\n");
  out = enable_precheck(crate, manifest, false);
  const std::string shrink =
      "the recording shrank: 120 cases at the last passing gate, 1 now: run "
      "`zelvane gate " +
      crate.string() + "` (with --accept-smaller-recording if that is meant)";
  // Looks for the one sentence instead of comparing the whole list, since verification may add
  // problems of its own.
  EXPECT_NE(std::find(out.failures.begin(), out.failures.end(), shrink), out.failures.end())
      << ::testing::PrintToString(out.failures);
  ASSERT_FALSE(out.notes.empty());
  EXPECT_EQ(out.notes.back(),
            "escape hatches in the code: 1 of `// recorded-literal:`, 0 of `// INFALLIBLE:`");
}

}  // namespace
}  // namespace zelvane::gate
