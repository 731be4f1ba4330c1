/*
 * Exercises the functions that judge a recording: the note about captured test calls, the row for
 * accepted differences, the row for the recording's state and the choice of the accepted dropped
 * count. The three tests that need files build a crate folder in their own scratch directory,
 * write the files that matter, call the function, then change a file or an option and call it
 * again. Files written earlier in a test stay in place, so the later steps depend on the order of
 * the ones before them.
 */
#include "gate/recording_rows.h"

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

// Builds `n` lines for known-diffs.jsonl whose arguments run from 0 to n - 1, so no two entries
// are alike: entries(3) has the arguments [0], [1] and [2].
std::string entries(int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += "{\"fn\":\"f\",\"args\":[" + std::to_string(i) +
           "],\"actual\":{\"ok\":1},\"reason\":\"meant\"}\n";
  return out;
}

// Only a recording of a language whose tests can be captured, and that holds none of their
// calls, is noted.
TEST(AppCallsNote, NamesRecordFromTestsUntilTheTestsCallsAreRecorded) {
  ScratchDir scratch("app-calls");
  const fs::path crate = scratch.path() / "c";
  fs::create_directories(crate);
  model::Manifest manifest;
  manifest.language = Language::Python;
  EXPECT_FALSE(app_calls_note(crate, manifest)) << "no recording yet";
  write_file(crate / "cases.jsonl", "{\"fn\":\"f\",\"args\":[1],\"ok\":1}\n");
  const std::optional<std::string> note = app_calls_note(crate, manifest);
  ASSERT_TRUE(note);
  EXPECT_TRUE(
      note->starts_with("the recording holds no call from the app's own tests, so the "
                        "parameter types are taken on trust: `zelvane record "))
      << *note;
  EXPECT_TRUE(note->ends_with(" --from-tests -- <test command>` records what the tests pass"));
  // The recording is untouched, so the language alone takes the note away here.
  manifest.language = Language::C;
  EXPECT_FALSE(app_calls_note(crate, manifest)) << "C tests are not captured";
  manifest.language = Language::Python;
  // With Python set again, the new test-inputs.jsonl is what silences the note; cases.jsonl is
  // still the same.
  write_file(crate / "test-inputs.jsonl", "{\"fn\":\"f\",\"args\":[\"1\"]}\n");
  EXPECT_FALSE(app_calls_note(crate, manifest));
}

// Covers both reasons for the row to fail, new entries and too large a share of accepted cases,
// each first without enough acceptance and then with it.
TEST(AcceptedDiffsRow, AddedEntriesAndTheTenthRule) {
  ScratchDir scratch("accepted-diffs");
  const fs::path crate = scratch.path() / "c";
  fs::create_directories(crate);
  EXPECT_FALSE(check_known_diffs(crate, 0, 10, std::nullopt));
  write_file(crate / "known-diffs.jsonl", "");
  EXPECT_FALSE(check_known_diffs(crate, 0, 10, std::nullopt));

  // 3 of 100 cases is below a tenth, so this failure comes from the three added entries alone.
  write_file(crate / "known-diffs.jsonl", entries(3));
  std::optional<Check> row = check_known_diffs(crate, 3, 100, std::nullopt);
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->passed);
  EXPECT_EQ(row->detail,
            "3 entries were added to known-diffs.jsonl since the last passing gate (there is no "
            "baseline, so every entry counts): each one makes a case that differs count as a "
            "match; read them, and if they are meant, run `zelvane gate " +
                crate.string() + " --accept-known-diffs 3`");

  // Naming 3 covers the three added entries, and the detail records that the option was used.
  row = check_known_diffs(crate, 3, 100, 3);
  EXPECT_TRUE(row->passed);
  EXPECT_EQ(row->detail,
            "3 of 100 cases accepted as known differences, 3 entries in known-diffs.jsonl; 3 named "
            "by --accept-known-diffs");

  // More than a tenth of the cases accepted, and the option names fewer.
  row = check_known_diffs(crate, 12, 100, 3);
  // The option's 3 would cover the added entries but not the 12 accepted cases, and 12 is above a
  // tenth of 100.
  EXPECT_FALSE(row->passed);
  EXPECT_TRUE(
      row->detail.starts_with("12 of 100 recorded cases (12%) are accepted as known "
                              "differences, more than a tenth: "))
      << row->detail;
  // Naming 12 covers the accepted cases and the three added entries at once.
  EXPECT_TRUE(check_known_diffs(crate, 12, 100, 12)->passed);
  // No cases at all: the percentage divides by one.
  EXPECT_NE(check_known_diffs(crate, 1, 0, 0)->detail.find("1 of 0 recorded cases (100%)"),
            std::string::npos);

  // A baseline that allowed 12 and counted the 3 entries lets a smaller option pass.
  write_file(crate / ".zelvane/tests.json",
             "{\"tests\":0,\"asserts\":0,\"ignored\":0,\"should_panic\":0,\"known_diffs\":3,"
             "\"known_diffs_accepted\":12}");
  // The 5 is below the 12 accepted cases, so it is the baseline's count of 12 that lets the row
  // pass.
  row = check_known_diffs(crate, 12, 100, 5);
  EXPECT_TRUE(row->passed) << row->detail;
  // Without the option, 1 of 100 is below a tenth and no entry is new, so there is nothing to
  // accept and the detail names no option.
  row = check_known_diffs(crate, 1, 100, std::nullopt);
  EXPECT_TRUE(row->passed) << row->detail;
  EXPECT_EQ(row->detail,
            "1 of 100 cases accepted as known differences, 3 entries in "
            "known-diffs.jsonl");
}

TEST(RecordingRow, AbsentWithoutCasesAndShrinkAgainstTheBaseline) {
  ScratchDir scratch("recording-row");
  const fs::path crate = scratch.path() / "c";
  model::Manifest manifest;
  manifest.root = scratch.path();
  manifest.unit = "m.py";
  manifest.language = Language::Python;
  manifest.kind = model::BindingKind::Pyo3;
  manifest.crate_name = "c";
  fs::create_directories(crate);
  bridge::save_unit_manifest(manifest, crate);
  std::vector<std::string> notes;
  // A saved manifest alone makes no row; cases.jsonl has to exist.
  EXPECT_FALSE(check_recording_state(crate, manifest, {}, notes));

  // One case now against 50 in the baseline is what makes the recording count as shrunk.
  write_file(crate / "cases.jsonl", "{\"fn\":\"f\",\"args\":[1],\"ok\":1}\n");
  write_file(crate / ".zelvane/tests.json",
             "{\"tests\":0,\"asserts\":0,\"ignored\":0,\"should_panic\":0,\"recorded_cases\":50}");
  std::optional<Check> row = check_recording_state(crate, manifest, {}, notes);
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->passed);
  EXPECT_NE(row->detail.find("the recording shrank: 50 cases at the last passing gate, 1 now. A "
                             "port passes more easily against fewer cases"),
            std::string::npos)
      << row->detail;

  // Emptied so that the search below can find only a note added by the next call.
  notes.clear();
  // Accepting the smaller recording moves the shrink message out of the row's detail and into the
  // notes, where it stays visible.
  row = check_recording_state(crate, manifest, {.accept_smaller_recording = true}, notes);
  EXPECT_EQ(row->detail.find("the recording shrank"), std::string::npos) << row->detail;
  EXPECT_NE(std::find(notes.begin(), notes.end(),
                      "the recording has 1 cases, 50 at the last passing gate: accepted with "
                      "--accept-smaller-recording"),
            notes.end());
}

}  // namespace
}  // namespace zelvane::gate

namespace zelvane::gate {
namespace {

// The option wins over the baseline, 7 over 4. With neither, the result is empty, which is not the
// same as an accepted count of 0.
TEST(RecordingRow, AcceptedDroppedComesFromTheOptionElseTheLastPass) {
  const TestCounts baseline{.dropped_accepted = 4};
  EXPECT_EQ(accepted_dropped({.accept_dropped = 7}, baseline), 7u);
  EXPECT_EQ(accepted_dropped({}, baseline), 4u);
  EXPECT_EQ(accepted_dropped({}, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace zelvane::gate
