/*
 * Pins the exact wording of the summary line and the note, singular and plural, then checks that
 * `recording_summary` fills a `Loosening` from real files. The last test builds one scratch unit
 * step by step, so its order matters: empty folder first, then the files, then a changed manifest.
 */
#include "recording/comparison_summary.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/scratch.h"
#include "bridge/manifest.h"

namespace zelvane::recording {
namespace {

TEST(ComparisonSummary, ExactOrTheLoosenedParts) {
  EXPECT_EQ(comparison_summary({}), "comparison: exact");
  // Messages never enter the line.
  EXPECT_EQ(comparison_summary({.messages = true, .unchecked_messages = 4}), "comparison: exact");
  // The tolerance is shown as a plain decimal, not as 1e-09, and the parts keep a fixed order.
  EXPECT_EQ(
      comparison_summary(
          {.float_tolerance = 1e-9, .ignore_key_order = true, .known_diffs = 1, .dropped = 2}),
      "comparison loosened: float tolerance 0.000000001, key order ignored, 1 known "
      "difference in known-diffs.jsonl, 2 inputs left out of the recording");
  // The plural and singular are swapped against the case above, so both forms of each count are
  // covered.
  EXPECT_EQ(comparison_summary({.known_diffs = 3, .dropped = 1}),
            "comparison loosened: 3 known differences in known-diffs.jsonl, 1 input left out of "
            "the recording");
}

TEST(ComparisonSummary, MessagesNote) {
  EXPECT_FALSE(messages_note({}));
  EXPECT_EQ(messages_note({.unchecked_messages = 1}),
            "error messages not compared: 1 recorded error checked by class only (`record "
            "--messages` compares the text too)");
  EXPECT_EQ(messages_note({.unchecked_messages = 2}),
            "error messages not compared: 2 recorded errors checked by class only (`record "
            "--messages` compares the text too)");
}

TEST(ComparisonSummary, ReadsTheRecordingFiles) {
  ScratchDir dir("comparison-summary-test");
  // With no files at all, nothing throws and nothing is loosened.
  EXPECT_EQ(comparison_summary(recording_summary(dir.path())), "comparison: exact");

  model::Manifest manifest;
  manifest.root = dir.path();
  manifest.unit = "unit";
  manifest.crate_name = "unit-rs";
  manifest.float_tolerance = 1e-6;
  bridge::save_unit_manifest(manifest, dir.path());
  // Two cases count: the first, and the class case with an error among its results. The blank line
  // and the one that does not parse add nothing.
  std::ofstream(dir.path() / "cases.jsonl")
      << R"({"fn":"f","args":[],"error":{"class":"TypeError"}})"
      << "\n\n"
      << R"({"fn":"f","args":[],"result":1})"
      << "\n"
      << R"({"class":"C","results":[{"result":1},{"error":{"class":"E"}}]})"
      << "\n"
      << "not json\n";
  std::ofstream(dir.path() / "recorded-from.json") << R"({"dropped": 3})";
  const Loosening loosening = recording_summary(dir.path());
  EXPECT_EQ(loosening.float_tolerance, 1e-6);
  EXPECT_FALSE(loosening.messages);
  EXPECT_EQ(loosening.unchecked_messages, 2u);
  EXPECT_EQ(loosening.dropped, 3u);

  // The cases stay the same, so the 0 comes from the setting alone.
  manifest.messages = true;
  bridge::save_unit_manifest(manifest, dir.path());
  EXPECT_EQ(recording_summary(dir.path()).unchecked_messages, 0u);
}

}  // namespace
}  // namespace zelvane::recording
