/*
 * Runs the writer against real files in scratch directories: a full success, failures on the
 * second change, and the undo step by itself. Results are checked by reading the files back, since
 * the contents matter as much as the returned report or error.
 */
#include "switching/write_changes.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::switching {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

TEST(WriteChanges, WritesEveryFileWhenEachStillHoldsItsText) {
  ScratchDir dir;
  write_file(dir.path() / "a.py", "a\n");
  write_file(dir.path() / "real.py", "b\n");
  // The link's target is relative, so it resolves within the scratch directory.
  std::filesystem::create_symlink("real.py", dir.path() / "b.py");
  Switched report;
  report.functions = {"f"};
  const Switched out = apply_switch_changes(
      dir.path(), "enable", report,
      {{dir.path() / "a.py", "a\n", "A\n"}, {dir.path() / "b.py", "b\n", "B\n"}});
  EXPECT_EQ(out.functions, report.functions);
  EXPECT_EQ(read_file(dir.path() / "a.py"), "A\n");
  // A linked source stays a link; its target takes the change.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "b.py"));
  EXPECT_EQ(read_file(dir.path() / "real.py"), "B\n");
}

TEST(WriteChanges, AFailureLaterPutsBackWhatWasWritten) {
  ScratchDir dir;
  write_file(dir.path() / "a.py", "a\n");
  write_file(dir.path() / "b.py", "edited by the user\n");
  struct Case {
    std::filesystem::path second;
    std::string want;
  };
  // Both cases fail on the second change, after `a.py` was written: `b.py` does not hold the
  // expected "b\n", and `gone.py` cannot be read.
  const Case cases[] = {
      {dir.path() / "b.py", "no file was changed: " + (dir.path() / "b.py").string() +
                                " changed while this ran, so it was not overwritten: run it again"},
      {dir.path() / "gone.py", "no file was changed: reading " + (dir.path() / "gone.py").string() +
                                   ": the file could not be read"},
  };
  // The cases share one directory, so the second relies on the first having put `a.py` back to
  // "a\n".
  for (const Case& c : cases) {
    try {
      apply_switch_changes(dir.path(), "enable", Switched{},
                           {{dir.path() / "a.py", "a\n", "A\n"}, {c.second, "b\n", "B\n"}});
      FAIL();
    } catch (const Error& e) {
      // The whole message is compared, which also fixes the order of contexts: the last one added
      // comes first.
      EXPECT_EQ(e.render(), c.want);
    }
    EXPECT_EQ(read_file(dir.path() / "a.py"), "a\n");
    EXPECT_EQ(read_file(dir.path() / "b.py"), "edited by the user\n");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "rust"));  // no audit entry
}

TEST(WriteChanges, AFileEditedAgainKeepsTheChange) {
  ScratchDir dir;
  const Change change{dir.path() / "a.py", "a\n", "A\n"};
  write_file(change.path, "A\n");
  EXPECT_FALSE(file_keeps_change(change));
  EXPECT_EQ(read_file(change.path), "a\n");
  // The new text begins with "A" but is not exactly `after`, so the undo must leave it alone.
  write_file(change.path, "A and more\n");
  EXPECT_TRUE(file_keeps_change(change));
  EXPECT_EQ(read_file(change.path), "A and more\n");
  std::filesystem::remove(change.path);
  // A missing file cannot be confirmed as restored, so it counts as keeping the change.
  EXPECT_TRUE(file_keeps_change(change));
}

}  // namespace
}  // namespace zelvane::switching
