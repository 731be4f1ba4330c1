/*
 * Checks the clean-up after a recording against real files in scratch folders. The
 * finish_recording tests write case files, build an outcome and an earlier configuration by hand,
 * then compare the returned text, the files left on disk and the lists filled in. The remaining
 * tests call the smaller functions directly and need no files.
 */
#include "app_record/finish_recording.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/scratch.h"
#include "support/error_text.h"
#include "support/file_tree.h"
#include "support/processes.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

model::Config cli_config(std::vector<std::string> recorded) {
  model::Config config = model::Config::new_app("tool");
  config.recorded = std::move(recorded);
  return config;
}

// `cases` is read from the list before the list is moved, because its size cannot be relied on
// afterwards.
model::RecordOutcome outcome_in(const fs::path& dir, std::vector<std::string> recorded,
                                std::vector<std::string> timed_out = {}) {
  model::RecordOutcome outcome;
  outcome.dir = dir;
  outcome.cases = recorded.size();
  outcome.recorded = std::move(recorded);
  outcome.timed_out = std::move(timed_out);
  return outcome;
}

// The total in the message adds both groups: 1 timed out plus 4 recorded makes "1 of 5". With
// nothing recorded the shorter "recorded 0 cases" text is expected.
TEST(FinishRecording, TimedOutCasesFailUnlessDroppingIsAllowed) {
  struct Case {
    std::optional<std::string> allow;
    std::vector<std::string> recorded;
    std::optional<std::string> want;
  };
  const std::string one_of_five =
      "1 of 5 cases did not answer (timed out or no response) and were not recorded: slow. The 4 "
      "that did are written, and the cases recorded before were kept. Fix the app or the inputs "
      "and record again, or set ZELVANE_ALLOW_DROPPED=1 to accept the smaller recording";
  const Case cases[] = {
      {std::nullopt, {"a", "b", "c", "d"}, one_of_five},
      {"", {"a", "b", "c", "d"}, one_of_five},
      {"0", {"a", "b", "c", "d"}, one_of_five},
      {"1", {"a", "b", "c", "d"}, std::nullopt},
      {std::nullopt,
       {},
       "recorded 0 cases (1 did not answer: slow); the cases recorded before were kept. Fix the "
       "app or the inputs and record again"},
  };
  for (const Case& c : cases) {
    // Each row needs a fresh folder, since the accepted row deletes old.toml.
    const ScratchDir dir("test-finish");
    write_file(dir.path() / "old.toml", "args = []\n");
    testing::ScopedEnv allow(kAllowDroppedVar, c.allow);
    model::Config config = cli_config({});
    model::RecordOutcome outcome = outcome_in(dir.path(), c.recorded, {"slow"});
    EXPECT_EQ(finish_recording(config, cli_config({"old", "slow"}), outcome), c.want);
    // Only an accepted recording removes what the earlier one recorded; a refused one keeps the
    // earlier cases listed.
    EXPECT_EQ(fs::exists(dir.path() / "old.toml"), c.want.has_value());
    if (c.want) {
      // Carried-over names are appended behind those of this run, so "old" comes last, and is the
      // only entry in the row that recorded nothing.
      EXPECT_EQ(config.recorded.back(), "old");
      EXPECT_TRUE(outcome.stale.empty());
    } else {
      // "slow" was not recorded again either, but it has no slow.toml on disk and so is not
      // reported.
      EXPECT_EQ(outcome.stale, std::vector<std::string>{"old"});
    }
  }
}

TEST(FinishRecording, RemovesStaleCasesButKeepsWhatOthersUse) {
  const ScratchDir dir("test-finish");
  const fs::path& d = dir.path();
  write_file(d / "gone.toml", "args = []\n");
  write_file(d / "gone.stdout", "out");
  write_file(d / "gone.in/data.txt", "shared");
  // This `fs.base` is what protects gone.in, although the case that gave the folder its name is
  // removed.
  write_file(d / "stays.toml", "args = []\nfs.base = \"gone.in\"\n");
  write_file(d / "hand.toml", "args = []\n");
  write_file(d / "other.stdout", "left alone");
  model::Config config = cli_config({});
  model::RecordOutcome outcome = outcome_in(d, {"stays"});
  outcome.noise = {{"stays", "stdout", model::NoiseKind::Order},
                   {"stays", "stderr", model::NoiseKind::Values}};
  // "../other" and "a/b" hold a separator, so they are skipped before any path is built from them.
  EXPECT_EQ(finish_recording(config, cli_config({"gone", "stays", "../other", "a/b"}), outcome),
            std::nullopt);
  EXPECT_EQ(outcome.stale, std::vector<std::string>{"gone"});
  EXPECT_FALSE(fs::exists(d / "gone.toml"));
  EXPECT_FALSE(fs::exists(d / "gone.stdout"));
  EXPECT_TRUE(fs::exists(d / "gone.in/data.txt"));
  EXPECT_TRUE(fs::exists(d / "other.stdout"));
  // No recording lists hand.toml, so it is reported as kept but stays out of `config.recorded`.
  EXPECT_EQ(outcome.kept, std::vector<std::string>{"hand"});
  EXPECT_EQ(config.recorded, std::vector<std::string>{"stays"});
  // Only noise of kind Order reaches `unordered`; the Values entry for stderr leaves no trace.
  const std::map<std::string, std::vector<std::string>> unordered = {{"stays", {"stdout"}}};
  EXPECT_EQ(config.unordered, unordered);
}

TEST(FinishRecording, AnEarlierServerRecordingHasNoStaleCases) {
  const ScratchDir dir("test-finish");
  write_file(dir.path() / "route.toml", "args = []\n");
  model::Config server = cli_config({"route"});
  // Having `http` on one side only makes finish_recording ignore the earlier configuration, so
  // "route" is not stale even though it was not recorded again.
  server.http = model::HttpConfig{};
  model::Config config = cli_config({});
  model::RecordOutcome outcome = outcome_in(dir.path(), {});
  finish_recording(config, server, outcome);
  EXPECT_TRUE(fs::exists(dir.path() / "route.toml"));
  EXPECT_EQ(outcome.kept, std::vector<std::string>{"route"});
}

TEST(FinishRecording, AcrossLinesFollowsPatternsThatCanMatchALineBreak) {
  const std::map<std::string, std::vector<std::string>> now = {{"a", {"stdout"}}};
  model::Config previous = cli_config({"a", "b"});
  previous.across_lines = std::map<std::string, std::vector<std::string>>{{"b", {"stderr"}}};

  model::Config config = cli_config({"a", "b"});
  // A blank or a tab cannot match a line break, so the entries are cleared; `\s` below includes
  // the newline and brings them back.
  config.normalizers = {{"gap", "[ \\t]+"}};
  update_across_lines(config, previous, {"a"}, now);
  EXPECT_EQ(config.across_lines, std::nullopt);

  config.normalizers = {{"gap", "\\s+"}};
  update_across_lines(config, previous, {"a"}, now);
  // "a" was recorded now and takes the new entry, while "b" is only listed and keeps its earlier
  // one.
  const std::map<std::string, std::vector<std::string>> want = {{"a", {"stdout"}},
                                                                {"b", {"stderr"}}};
  EXPECT_EQ(config.across_lines, want);
}

TEST(FinishRecording, DeferredFailureAddsTheNote) {
  EXPECT_EQ(testing::error_of([] { deferred_failure(std::nullopt, "note"); }), "no error");
  EXPECT_EQ(testing::error_of([] { deferred_failure("failed", std::nullopt); }), "failed");
  EXPECT_EQ(testing::error_of([] { deferred_failure("failed", "note"); }), "failed\nnote");
}

TEST(FinishRecording, PathsOverlapEitherWay) {
  const std::set<fs::path> bases = {"/c/x.in/sub"};
  EXPECT_TRUE(contains_path_under(bases, "/c/x.in", std::nullopt));
  // "/c/x.i" is a prefix as text but not as a path component, which is what this line guards.
  EXPECT_FALSE(contains_path_under(bases, "/c/x.i", std::nullopt));
  EXPECT_FALSE(contains_path_under(bases, "/c/x.in/sub/deeper", std::nullopt));
  EXPECT_TRUE(paths_overlap(bases, "/c/x.in/sub/deeper", std::nullopt));
  // The plain path is unrelated here; the match comes from the canonical one alone.
  EXPECT_TRUE(paths_overlap(bases, "/elsewhere", fs::path("/c/x.in")));
  EXPECT_FALSE(paths_overlap(bases, "/c/y.in", std::nullopt));
}

}  // namespace
}  // namespace zelvane::app_record
