/*
 * Pins the spelling of the paths CrateLayout joins by comparing each with a literal string. The
 * joins are purely lexical, so the folder /r/rust/slug need not exist and nothing is written to
 * disk.
 */
#include "paths/crate_layout.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zelvane::paths {
namespace {

namespace fs = std::filesystem;

// The names are what crates already on disk hold: changing one loses a user's recording.
TEST(CrateLayout, PathsUnderTheCrate) {
  const CrateLayout layout(fs::path("/r/rust/slug"));
  struct Case {
    fs::path got;
    const char* want;
  };
  // The last two rows go through the static work_relative, so they start at the work folder and
  // carry no crate folder.
  const Case cases[] = {
      {layout.cases(), "/r/rust/slug/cases.jsonl"},
      {layout.known_diffs(), "/r/rust/slug/known-diffs.jsonl"},
      {layout.recorded_from(), "/r/rust/slug/recorded-from.json"},
      {layout.manifest(), "/r/rust/slug/zelvane.json"},
      {layout.work_dir(), "/r/rust/slug/.zelvane"},
      {layout.dropped(), "/r/rust/slug/.zelvane/dropped.json"},
      {layout.timed_out(), "/r/rust/slug/.zelvane/timed-out.json"},
      {layout.last_diff(), "/r/rust/slug/.zelvane/last-diff.json"},
      {layout.last_gate(), "/r/rust/slug/.zelvane/last-gate.json"},
      {layout.diff_history(), "/r/rust/slug/.zelvane/diff-history.jsonl"},
      {layout.in_work_dir("coverage"), "/r/rust/slug/.zelvane/coverage"},
      {CrateLayout::work_relative(), ".zelvane"},
      {CrateLayout::work_relative(fs::path("android-device") / "record"),
       ".zelvane/android-device/record"},
  };
  // generic_string always separates with `/`, so the literals hold whatever separator the platform
  // prefers.
  for (const Case& c : cases)
    EXPECT_EQ(c.got.generic_string(), c.want);
  // A relative crate folder stays relative: the join does not resolve it against the current
  // folder.
  EXPECT_EQ(CrateLayout(fs::path("relative")).cases(), fs::path("relative/cases.jsonl"));
}

}  // namespace
}  // namespace zelvane::paths
