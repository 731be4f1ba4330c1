/*
 * Tests the two halves of guided keeping: stripping marks from a recording, and shrinking the set
 * of unreached lines. The second test runs the steps in sequence on one set, so each expectation
 * builds on what the step before it left.
 */
#include "recording/guided_inputs.h"

#include <gtest/gtest.h>

#include "json/read.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::recording {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_file;

// Covers both spacings, a CRLF line, an empty line, a last line without a line feed, and a line
// where `reached_new` is only a value and must survive. Three lines are marked true;
// `reaching_lines` ends each with a line feed, even the last, which had none.
TEST(TakeReachMarks, TakesTheLastMemberOffAndKeepsTheLinesThatReachedNew) {
  const MarkedRecording marked = take_reach_marks(
      "{\"fn\": \"f\", \"args\": [1], \"ok\": 2, \"reached_new\": true}\n"
      "{\"fn\": \"f\", \"args\": [2], \"ok\": 3, \"reached_new\": false}\r\n"
      "{\"fn\":\"f\",\"args\":[3],\"error\":\"E: x\",\"reached_new\":true}\n"
      "{\"fn\": \"f\", \"args\": [4], \"ok\": \"reached_new\"}\n"
      "\n"
      "{\"fn\": \"f\", \"args\": [5], \"ok\": 6, \"reached_new\": true}");
  EXPECT_EQ(marked.text,
            "{\"fn\": \"f\", \"args\": [1], \"ok\": 2}\n"
            "{\"fn\": \"f\", \"args\": [2], \"ok\": 3}\r\n"
            "{\"fn\":\"f\",\"args\":[3],\"error\":\"E: x\"}\n"
            "{\"fn\": \"f\", \"args\": [4], \"ok\": \"reached_new\"}\n"
            "\n"
            "{\"fn\": \"f\", \"args\": [5], \"ok\": 6}");
  EXPECT_EQ(marked.reached_new_count, 3u);
  EXPECT_EQ(reaching_lines(marked),
            "{\"fn\": \"f\", \"args\": [1], \"ok\": 2}\n"
            "{\"fn\":\"f\",\"args\":[3],\"error\":\"E: x\"}\n"
            "{\"fn\": \"f\", \"args\": [5], \"ok\": 6}\n");
  EXPECT_EQ(take_reach_marks("").text, "");
}

// The missed lines of a summary, less those the line reports and fuzz's kept cases reached.
TEST(UnreachedLines, ReadsTheMissedRangesAndTakesOffWhatRanSince) {
  ScratchDir scratch;
  // The root is resolved first because the keys of `unreached_lines` are resolved paths; a
  // temporary folder behind a symbolic link would otherwise make the expected keys differ.
  const fs::path root = fs::canonical(scratch.path()) / "repo";
  write_file(root / "pkg/m.py", "x\n");
  write_file(root / "pkg/n.py", "y\n");
  model::Manifest manifest;
  manifest.root = root;
  manifest.language = Language::Python;
  // One file is named relative to the root and one by its whole path. The piece "x" is skipped,
  // and `pkg/o.py` has nothing missed, so it gets no entry.
  const json::Value coverage = json::parse(
      R"({"lines":9,"reached":3,"files":[{"file":"pkg/m.py","lines":6,"reached":1,"missed":"3-5, 9, x"},)"
      R"({"file":")" +
      (root / "pkg/n.py").string() +
      R"(","lines":2,"reached":1,"missed":"7"},{"file":"pkg/o.py","lines":1,"reached":1,"missed":""}]})");
  UnreachedLines unreached = unreached_lines(coverage, manifest);
  const std::string m = (root / "pkg/m.py").string();
  const std::string n = (root / "pkg/n.py").string();
  EXPECT_EQ(unreached, (UnreachedLines{{m, {3, 4, 5, 9}}, {n, {7}}}));

  const fs::path reports = scratch.path() / "coverage";
  write_file(reports / "python-1.json", R"({")" + m + R"(":{"lines":[3,4],"reached":[3,4]}})");
  write_file(reports / "ruby-2.json", R"({")" + m + R"(":{"lines":[5],"reached":[5]}})");
  remove_reached_lines(unreached, reports, manifest);
  EXPECT_EQ(unreached, (UnreachedLines{{m, {5, 9}}, {n, {7}}}));

  const fs::path crate = scratch.path() / "crate";
  add_kept_reached_lines(crate, {{n, {7}}});
  add_kept_reached_lines(crate, {{m, {9}}});
  remove_kept_reached_lines(unreached, crate);
  EXPECT_EQ(unreached, (UnreachedLines{{m, {5}}}));
}

}  // namespace
}  // namespace zelvane::recording
