/*
 * Exercises the recording helpers on real files in scratch folders and on short literal texts. The
 * first two tests take a PreviousRecording through its two endings: going out of scope, which puts
 * the saved files back, and keep_new, which leaves the new ones. The others pin down how blank,
 * incomplete or missing input is read.
 */
#include "recording/case_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/error.h"
#include "json/read.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::recording {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// The previous recording is put back into the work folder it was saved from: a link leading
// out of the crate, put in place of that folder during the run, neither receives the files nor
// loses its own.
TEST(PreviousRecordingFiles, GoBackIntoTheFolderTheyWereSavedIn) {
  namespace fs = std::filesystem;
  ScratchDir scratch;
  const fs::path crate = scratch.path() / "crate";
  const fs::path outside = scratch.path() / "outside";
  write_file(crate / "cases.jsonl", "{\"fn\":\"f\",\"args\":[],\"ok\":1}\n");
  write_file(crate / ".zelvane/timed-out.json", "[{\"fn\":\"slow\"}]");
  for (const char* name : {"timed-out.json", "dropped.json"})
    write_file(outside / name, "kept\n");
  {
    // Only cases.jsonl and timed-out.json exist here, so dropped.json is remembered without a
    // saved copy, and putting back means deleting that name.
    const PreviousRecording previous(crate);
    EXPECT_FALSE(fs::exists(crate / ".zelvane/timed-out.json"));
    // A new recording replaces the file, as the run's atomic write does.
    fs::remove(crate / "cases.jsonl");
    // The old file was removed first because its saved copy may be a hard link to it: writing in
    // place would change the saved content too.
    write_file(crate / "cases.jsonl", "{\"fn\":\"f\",\"args\":[],\"ok\":2}\n");
    // The folder descriptor held by the handle follows the rename to "moved", while the path
    // ".zelvane" now leads to "outside".
    fs::rename(crate / ".zelvane", crate / "moved");
    fs::create_directory_symlink(outside, crate / ".zelvane");
  }
  EXPECT_EQ(read_file(outside / "timed-out.json"), "kept\n");
  // Nothing was saved for dropped.json, so this one shows that the deletion, too, went through the
  // held folder.
  EXPECT_EQ(read_file(outside / "dropped.json"), "kept\n");
  EXPECT_EQ(read_file(crate / "moved/timed-out.json"), "[{\"fn\":\"slow\"}]");
  EXPECT_EQ(read_file(crate / "cases.jsonl"), "{\"fn\":\"f\",\"args\":[],\"ok\":1}\n");
  for (const fs::directory_entry& entry : fs::directory_iterator(crate / "moved"))
    EXPECT_FALSE(entry.path().filename().string().starts_with("previous-")) << entry.path();
}

// Keeping the new recording leaves it in place and removes every saved file of the previous one.
TEST(PreviousRecordingFiles, KeepingTheNewOneRemovesEverySavedFile) {
  namespace fs = std::filesystem;
  ScratchDir scratch;
  const fs::path crate = scratch.path() / "crate";
  write_file(crate / "cases.jsonl", "{\"fn\":\"f\",\"args\":[],\"ok\":1}\n");
  write_file(crate / ".zelvane/timed-out.json", "[{\"fn\":\"slow\"}]");
  write_file(crate / ".zelvane/dropped.json", "{\"generated\":1,\"dropped\":[]}");
  write_file(crate / "recorded-from.json", "{}\n");
  {
    PreviousRecording previous(crate);
    fs::remove(crate / "cases.jsonl");
    write_file(crate / "cases.jsonl", "{\"fn\":\"f\",\"args\":[],\"ok\":2}\n");
    // This drops the registration that the destructor tests, so leaving the scope puts nothing
    // back.
    previous.keep_new();
  }
  EXPECT_EQ(read_file(crate / "cases.jsonl"), "{\"fn\":\"f\",\"args\":[],\"ok\":2}\n");
  // Its saved name is gone, but the run never touched the original name.
  EXPECT_EQ(read_file(crate / "recorded-from.json"), "{}\n");
  for (const fs::directory_entry& entry : fs::directory_iterator(crate / ".zelvane"))
    EXPECT_FALSE(entry.path().filename().string().starts_with("previous-")) << entry.path();
}

TEST(RecordedCases, BlankLinesCarryNoCaseAndLegacyLinesHaveNoEffects) {
  // Four lines go in: two cases, one empty and one of spaces, so two values come out.
  const auto values = read_case_values(
      "{\"fn\":\"f\",\"args\":[],\"ok\":1,\"post\":true}\n\n  \n{\"fn\":\"g\",\"args\":[],"
      "\"error\":\"E: x\"}\n");
  ASSERT_EQ(values.size(), 2u);
  const RecordedCase first = recorded_case_from_value(values[0]);
  const RecordedCase legacy = recorded_case_from_value(values[1]);
  EXPECT_TRUE(first.post);
  EXPECT_EQ(*first.ok, json::Value(1));
  EXPECT_FALSE(legacy.post);
  // A missing member stays empty rather than becoming a JSON null.
  EXPECT_FALSE(legacy.ok);
  EXPECT_EQ(*legacy.error, json::Value("E: x"));
  EXPECT_EQ(count_nonblank_lines("a\n\n \nb"), 2u);
}

TEST(TimedOut, CountsElementsAndTreatsMalformedAsEmpty) {
  const ScratchDir scratch;
  // No file has been written yet, which counts as zero.
  EXPECT_EQ(count_timed_out(scratch.path()), 0u);
  write_file(scratch.path() / "timed-out.json", R"([{"fn":"f"},{"fn":"g"}])");
  EXPECT_EQ(count_timed_out(scratch.path()), 2u);
  // An unclosed object makes the parser throw, and the count falls back to zero.
  write_file(scratch.path() / "timed-out.json", "{");
  EXPECT_EQ(count_timed_out(scratch.path()), 0u);
}

}  // namespace
}  // namespace zelvane::recording
