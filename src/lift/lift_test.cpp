/*
 * Exercises the lift from outside: the order of its early refusals, the resumption of a stopped
 * commit, the lines that report open obligations, and the text and JSON of an outcome. The tests
 * build small repositories in scratch folders and compare the messages a user would see. The
 * resumption test runs cargo for real, on a library small enough to build alone.
 */
#include "lift/lift.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "case_files/front_door_state.h"
#include "json/write.h"
#include "lift/lift_journal.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::front_door {
namespace {

namespace fs = std::filesystem;
using ::zelvane::testing::ScratchDir;
using ::zelvane::testing::write_file;

// Gives the message of a failed lift. A lift that succeeds gives `no error`, so a comparison fails
// with readable text; exceptions of other types pass through and fail the test.
std::string lift_error(const fs::path& repo) {
  try {
    run_lift(repo);
  } catch (const Error& e) {
    return e.render();
  }
  return "no error";
}

TEST(Lift, StopsBeforeLookingAtBlockers) {
  ScratchDir dir;
  const fs::path repo = fs::canonical(dir.path());
  fs::create_directories(repo / "rust/app");
  app_record::State state;
  state.name = "tool";
  app_record::write_front_door_state(state, repo);
  // The state is valid but there is no cases folder, so this is the first refusal to show once
  // nothing else stands in the way.
  EXPECT_EQ(lift_error(repo), "no recorded cases: run `app record` first");

  // There are still no cases, so this message shows that the leftover is looked for before them.
  write_file(repo / "main.py.zelvane-hidden", "");
  EXPECT_TRUE(lift_error(repo).starts_with((repo / "main.py.zelvane-hidden").string() +
                                           " is left over from an earlier lift"));
  fs::remove(repo / "main.py.zelvane-hidden");

  // Cases are still missing here too: a lifted state must be reported ahead of them.
  state.lifted = true;
  app_record::write_front_door_state(state, repo);
  EXPECT_EQ(lift_error(repo), (repo / "rust/app").string() + " is already lifted");

  // A journal is finished first, whatever else the repository says.
  Journal journal;
  // The folder is never created, which stands for a stage that was cleaned away between two lifts.
  // The repository's name in it keeps runs apart.
  journal.stage = fs::temp_directory_path() / ("zelvane-lift-gone-" + repo.filename().string());
  journal.syncs = {{journal.stage / "rust/app", repo / "rust/app"}};
  write_lift_journal(journal, repo);
  // The state still says lifted, yet the message is about the journal, which shows that the
  // journal is handled before the state.
  EXPECT_TRUE(lift_error(repo).starts_with(
      "a lift stopped while it copied the lifted crates into rust/, and the checked copy it "
      "copied from (" +
      journal.stage.string() + ") is gone"))
      << lift_error(repo);
  EXPECT_TRUE(fs::exists(repo / kLiftJournalFile)) << "the journal stays";
}

// A library's commit that stopped after copying: the resume builds the library, which has no
// executable, and a library that does not build keeps the journal for the next try.
TEST(Lift, ResumedLibraryCommitBuildsTheLibrary) {
  ScratchDir dir;
  const fs::path repo = fs::canonical(dir.path());
  // The empty `[workspace]` table makes the crate its own workspace root, so cargo does not look
  // for one in the folders above the scratch folder.
  write_file(repo / "rust/app/Cargo.toml",
             "[package]\nname = \"lift-resume-lib\"\nversion = \"0.1.0\"\nedition = \"2021\"\n\n"
             "[workspace]\n");
  write_file(repo / "rust/app/src/lib.rs", "pub fn one() -> u8 {\n    1\n}\n");
  app_record::State state;
  state.name = "lib";
  state.kind = app_record::FrontDoorKind::Library;
  state.lifted = true;
  app_record::write_front_door_state(state, repo);
  // The checked copy the commit copied from is still there, and its checks run again.
  Journal journal;
  journal.stage = fs::temp_directory_path() / ("zelvane-lift-lib-" + repo.filename().string());
  journal.library = true;
  // With the copying marked as done, what is left of the commit is the build.
  journal.copied = true;
  journal.syncs = {{journal.stage / "rust/app", repo / "rust/app"}};
  write_lift_journal(journal, repo);
  // The parent folder must exist first, because fs::copy creates the target folder itself but not
  // the folders above it.
  fs::create_directories(journal.stage / "rust");
  fs::copy(repo / "rust/app", journal.stage / "rust/app", fs::copy_options::recursive);
  // The stage lies in the temporary folder, outside the scratch folder, so it needs its own
  // cleanup. A destructor also runs when an ASSERT returns early, and the error code keeps it from
  // throwing.
  struct RemoveStage {
    fs::path stage;
    ~RemoveStage() {
      std::error_code ignored;
      fs::remove_all(stage, ignored);
    }
  } remove_stage{journal.stage};
  // The obligations are checked again too; this library has nothing of the five families.
  ASSERT_EQ(testing::run_zelvane({"obligations", "attest", "command", "flag", "route", "env",
                                  "error-path", "--reason", "a one-function library", "--repo",
                                  repo.string()})
                .exit_code,
            0);

  const LiftOutcome outcome = run_lift(repo);
  EXPECT_TRUE(outcome.lifted);
  EXPECT_FALSE(outcome.binary.has_value());
  ASSERT_FALSE(outcome.checklist.empty());
  EXPECT_EQ(outcome.checklist.back().name, "commit");
  // The build output lies in the repository's crate and not just in the stage, so the resumed lift
  // built the copied result.
  EXPECT_TRUE(fs::exists(repo / "rust/app/target"));
  EXPECT_NE(lift_text(outcome, "repo").find("Lifted: repo/rust/app is a pure Rust library."),
            std::string::npos)
      << lift_text(outcome, "repo");

  // The function's brace is never closed, so the build must fail. The message has to name the
  // repository's folder, not the stage.
  write_file(repo / "rust/app/src/lib.rs", "pub fn one() -> u8 {\n");
  EXPECT_TRUE(lift_error(repo).starts_with("cargo build in " + (repo / "rust/app").string() +
                                           " failed:\n"));
  EXPECT_TRUE(fs::exists(repo / kLiftJournalFile)) << "the journal stays for the next lift";
}

TEST(Lift, ObligationsBlockersNameTheRepositoryOrWhyTheyCouldNotBeChecked) {
  ScratchDir dir;
  const fs::path repo = fs::canonical(dir.path());
  // The parser defines one flag itself and argparse adds `--help`, which makes the two flags
  // counted below.
  write_file(repo / "tool.py",
             "import argparse\n\n"
             "def _main():\n"
             "    parser = argparse.ArgumentParser(prog=\"tool\")\n"
             "    parser.add_argument(\"--out\", help=\"where\")\n"
             "    parser.parse_args()\n");
  // The second argument is the repository as the suggested command should show it; it must reach
  // the text with its quotes intact.
  const std::vector<std::string> lines = obligations_blockers(repo, "'my repo'");
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_TRUE(
      lines[0].starts_with("2 obligations no recorded case exercises: flag 2 (flag:tool.py#--help, "
                           "flag:tool.py#--out): "))
      << lines[0];
  EXPECT_NE(lines[0].find("--repo 'my repo'"), std::string::npos) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("5 families the ledger cannot prove complete")) << lines[1];

  // A failure of the standing is the one line that blocks, never an error of the lift.
  write_file(repo / "rust/obligations-decisions.toml", "[[waiver\n");
  const std::vector<std::string> broken = obligations_blockers(repo, ".");
  ASSERT_EQ(broken.size(), 1U);
  EXPECT_TRUE(broken[0].starts_with("the obligations could not be checked: ")) << broken[0];
  EXPECT_NE(broken[0].find("obligations-decisions.toml"), std::string::npos) << broken[0];

  // A missing repository is also reported as a line and not thrown.
  EXPECT_EQ(obligations_blockers(repo / "gone", "gone"),
            std::vector<std::string>{"the obligations could not be checked: no folder " +
                                     (repo / "gone").string() +
                                     ": No such file or directory (os error 2)"});
}

TEST(Lift, TextShowsTheChecklistAndWhatBlocks) {
  LiftOutcome outcome;
  // Each row has a detail of a different shape. The failing row must show its further lines,
  // indented and without the carriage return, while the skipped row shows only its first line, so
  // `more` is absent below.
  outcome.checklist = {{"no original", Mark::Pass, "nothing leads back"},
                       {"rust/app: clippy", Mark::Fail, "two findings\r\nfirst\nsecond"},
                       {"targets", Mark::Skip, "no target\nmore"}};
  outcome.blockers = {"rust/app: clippy: two findings"};
  outcome.stage = "/tmp/zelvane-lift-1-2";
  EXPECT_EQ(lift_text(outcome, "repo"),
            "pass  no original              nothing leads back\n"
            "FAIL  rust/app: clippy         two findings\n"
            "      first\n"
            "      second\n"
            "skip  targets                  no target\n"
            "Not lifted:\n"
            "- rust/app: clippy: two findings\n"
            "The lifted copy is in /tmp/zelvane-lift-1-2 for a look.\n");
  // The first 40 characters are enough to fix the order of the leading keys and the compact form.
  EXPECT_EQ(json::to_string(to_json(outcome)).substr(0, 40),
            "{\"lifted\":false,\"blockers\":[\"rust/app: c");
}

}  // namespace
}  // namespace zelvane::front_door
