/*
 * Checks the cleaning of recorded output and the helpers beside it, mostly through small tables of
 * inputs and expected texts. The snapshot test works on real files in a scratch folder, and the
 * pipe test starts real `true` processes.
 */
#include "app_compare/output_cleanup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/scratch.h"
#include "process/process.h"
#include "support/error_text.h"
#include "support/file_tree.h"

namespace zelvane::app_record {
namespace {

TEST(ReplaceRunFolderPaths, ReplacesEachFormInTurn) {
  std::vector<std::string> one = {"/tmp/run-1"};
  EXPECT_EQ(replace_run_folder_paths(one, "/tmp/run-1/out.txt written\nagain /tmp/run-1\n"),
            "[CWD]/out.txt written\nagain [CWD]\n");

  std::string not_utf8 = "/tmp/run-1/out\xff";
  // The folder does occur in this text, but one invalid byte keeps the whole of it from being
  // changed.
  EXPECT_EQ(replace_run_folder_paths(one, not_utf8), not_utf8);

  std::vector<std::string> both = {"C:\\work\\run", "C:/work/run"};
  EXPECT_EQ(replace_run_folder_paths(both, "a C:\\work\\run\\x b C:/work/run/y"),
            "a [CWD]\\x b [CWD]/y");

  // A later form works on the result of the earlier ones.
  std::vector<std::string> nested = {"/private/tmp/r", "/tmp/r"};
  // The longer form has to come first because it contains the shorter one. In the reverse order
  // the result would be `/private[CWD] [CWD]`.
  EXPECT_EQ(replace_run_folder_paths(nested, "/private/tmp/r /tmp/r"), "[CWD] [CWD]");
}

TEST(ReplaceRunFolderPaths, AnEmptyFormReplacesNothing) {
  std::vector<std::string> forms = {"", "/tmp/r"};
  EXPECT_EQ(replace_run_folder_paths(forms, "ab /tmp/r"), "ab [CWD]");
}

TEST(NoteProgramName, KeepsDistinctLowerCaseNamesThatAreNoLaunchers) {
  std::vector<std::string> names;
  // `python3` and `npx` are launchers, `mytool` repeats the first word, and the empty word and
  // `dir/` have no last part. A backslash does not separate folders, so the Windows path stays
  // whole, and lower-casing also covers letters beyond ASCII.
  for (const char* word : {"./bin/MyTool", "/usr/bin/python3", "mytool", "", "dir/", "npx",
                           "C:\\tools\\Gadget", "ÉCLAIR"})
    note_program_name(names, word);
  EXPECT_EQ(names, (std::vector<std::string>{"mytool", "c:\\tools\\gadget", "éclair"}));
}

TEST(SameAsSnapshot, ComparesBytesAndCountsAnUnreadableSnapshotAsChanged) {
  ScratchDir dir("snapshot");
  testing::write_file(dir.path() / "a.txt", "same");
  EXPECT_TRUE(same_as_snapshot(dir.path() / "a.txt", "same"));
  EXPECT_FALSE(same_as_snapshot(dir.path() / "a.txt", "other"));
  // Comparing with empty bytes shows that a missing file is not mistaken for an empty one.
  EXPECT_FALSE(same_as_snapshot(dir.path() / "missing.txt", ""));
  EXPECT_FALSE(same_as_snapshot(dir.path(), ""));  // a folder cannot be read as a file
}

TEST(PathArgSuffix, LeavesOutTheCurrentFolderAndQuotesOtherPaths) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {".", ""},   {"./", ""},          {"./.", ""}, {"repo", " repo"}, {"my repo", " 'my repo'"},
      {"/", " /"}, {"./sub", " ./sub"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(path_arg_suffix(c.path), c.want) << c.path;
}

TEST(TakeOutputPipes, BothOutputsMustBePiped) {
  struct Case {
    bool stdout_piped;
    bool stderr_piped;
    const char* want;
  } cases[] = {
      {true, true, "no error"},
      {false, true, "no stdout pipe"},
      {true, false, "no stderr pipe"},
  };
  for (const Case& c : cases) {
    process::Command command("true");
    command.set_stdout(c.stdout_piped ? process::Stdio::piped() : process::Stdio::null());
    command.set_stderr(c.stderr_piped ? process::Stdio::piped() : process::Stdio::null());
    process::SpawnedChild spawned = process::spawn_checked(command, process::Stdio::null());
    EXPECT_EQ(testing::error_of([&] { take_output_pipes(spawned.child); }), c.want);
    // The child is waited for after an error too, so no process is left over when the next case
    // starts.
    process::wait_with_timeout(spawned.child, command, std::chrono::seconds(30));
  }
}

}  // namespace
}  // namespace zelvane::app_record
