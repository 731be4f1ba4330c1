/*
 * Checks `app_replay` from end to end against a throwaway repository whose build is a small shell
 * script that picks its answer by its first argument. `Repo` writes the script, and its methods
 * then write case files, the configuration and the index, in the order a test calls them. The
 * tests replay that folder and check the counts, failures and fallback rate, that cases with a
 * database reset take turns, and which refusal comes first.
 */
#include "app_replay/app_replay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "case_files/cases_folder.h"
#include "support/error_text.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;
using testing::error_of;
using testing::write_file;

// A build that answers by its first argument: "ok" (slowly, so that later cases end first), "fb"
// (falls back to the original), "hd" (handled itself); anything else prints "wrong".
constexpr std::string_view kBuild = R"(#!/bin/sh
case "$1" in
  ok) sleep 0.3; echo ok ;;
  fb) echo fb; echo fell > "$ZELVANE_FALLBACK_LOG" ;;
  hd) echo hd; : > "$ZELVANE_FALLBACK_LOG" ;;
  db) echo start >> "$2"; sleep 0.1; echo end >> "$2"; echo db ;;
  *) echo wrong ;;
esac
)";

// The members are initialised in the order they are declared: `root` needs `scratch`, and `cases`
// needs `root`, so the three must not be reordered.
struct Repo {
  testing::ScratchDir scratch;
  fs::path root = scratch.path();
  fs::path cases = root / "rust" / "app-cases";

  Repo() {
    write_file(root / "build.sh", kBuild);
    fs::permissions(root / "build.sh", fs::perms::owner_all);
  }

  // `args` is pasted between the quotes unescaped, so a text holding `", "` makes two arguments;
  // `status` is a whole line of the case file.
  void add_case(const std::string& name, const std::string& args, const std::string& out,
                const std::string& status = "status.code = 0") {
    write_file(cases / (name + ".toml"),
               "bin.name = \"build\"\nargs = [\"" + args + "\"]\n" + status + "\n");
    write_file(cases / (name + ".stdout"), out);
  }

  void write_config(std::uint64_t timeout_secs = 30,
                    std::optional<model::EffectsConfig> effects = std::nullopt) {
    model::Config config = model::Config::new_app("build");
    config.run = {(root / "build.sh").string()};
    config.timeout_secs = timeout_secs;
    config.effects = std::move(effects);
    write_app_config(cases, config);
  }

  // Indexes every case file now in the folder, plus the names in `gone`.
  void write_index(const std::vector<std::string>& gone = {}) {
    // The digests are taken from the files as they are now: a case file changed after this call
    // counts as edited, and one added later has no entry.
    model::CaseMeta index;
    for (const fs::path& file : list_case_files(cases)) {
      const std::string name = file.stem().string();
      index.cases[name] = model::CaseEntry{case_digest(cases, name), {}};
    }
    // These names have no case file, which is what makes the replay report them as removed.
    for (const std::string& name : gone)
      index.cases[name] = model::CaseEntry{std::string(64, '0'), {}};
    write_cases_index(index, cases);
  }
};

std::vector<std::string> failure_names(const model::ReplayOutcome& outcome) {
  std::vector<std::string> names;
  for (const model::Failure& failure : outcome.failures)
    names.push_back(failure.case_);
  return names;
}

TEST(AppReplay, AssemblesFailuresSkippedRemovedAndFallback) {
  Repo repo;
  repo.write_config();
  repo.add_case("a-ok", "ok", "ok\n");
  repo.add_case("b-fb", "fb", "fb\n");
  repo.add_case("c-hd", "hd", "hd\n");
  repo.add_case("d-bad", "bad", "right\n");
  repo.add_case("e-skip", "skip", "", "status = \"skipped\"");
  repo.write_index({"gone"});
  // Edited by hand after the recording: it still runs and matches, yet fails as edited.
  write_file(repo.cases / "a-ok.toml", "bin.name = \"build\"\nargs = [\"ok\"]\n# note\n");

  // Five case files and the entry `gone` make 6. Only `b-fb` and `c-hd` pass; the skipped case
  // counts both under `skipped` and among the 4 failures, so 2 + 4 = 6.
  const model::ReplayOutcome outcome = app_replay({.root = repo.root});
  EXPECT_EQ(outcome.build, std::vector<std::string>{(repo.root / "build.sh").string()});
  EXPECT_EQ(outcome.total, 6u);
  EXPECT_EQ(outcome.passed, 2u);
  EXPECT_EQ(outcome.skipped, 1u);
  EXPECT_EQ(failure_names(outcome), (std::vector<std::string>{"a-ok", "d-bad", "e-skip", "gone"}));
  EXPECT_EQ(outcome.passed + outcome.failures.size(), outcome.total);

  const model::Problem& edited = outcome.failures[0].problems.at(0);
  EXPECT_EQ(outcome.failures[0].problems.size(), 1u);
  EXPECT_EQ(edited.field, "recording");
  EXPECT_EQ(edited.at->kind, "edited");
  EXPECT_EQ(edited.at->channel, "recording");
  EXPECT_EQ(outcome.failures[1].problems.at(0).field, "stdout");
  EXPECT_EQ(outcome.failures[2].args, std::vector<std::string>{"skip"});
  EXPECT_EQ(outcome.failures[2].problems.at(0).detail,
            "the case says `status = \"skipped\"`, so it was not run: remove the case or its "
            "`skipped` status\n");
  EXPECT_TRUE(outcome.failures[3].args.empty());
  EXPECT_EQ(outcome.failures[3].problems.at(0).at->kind, "removed");

  ASSERT_TRUE(outcome.fallback);
  // Only `b-fb` writes text to the fallback log. `c-hd` leaves the log empty, which counts as
  // handled, and the total takes in the cases that were not run: 1 / 6.
  EXPECT_EQ(outcome.fallback->cases, 1u);
  EXPECT_EQ(outcome.fallback->total, 6u);
  EXPECT_DOUBLE_EQ(outcome.fallback->rate, 1.0 / 6);
  EXPECT_EQ(outcome.fallback->names, std::vector<std::string>{"b-fb"});
  EXPECT_EQ(outcome.report, repo.cases / "replay-report.md");
  EXPECT_FALSE(outcome.groups.empty());
  EXPECT_FALSE(fs::exists(outcome.report));  // only the wrappers write it

  // One case by name: removed entries are not reported, and no run reported a fallback state.
  const model::ReplayOutcome one = app_replay({.root = repo.root, .case_ = "d-bad"});
  EXPECT_EQ(one.total, 1u);
  EXPECT_EQ(failure_names(one), std::vector<std::string>{"d-bad"});
  EXPECT_FALSE(one.fallback);

  // Another build, given on the command line, answers every case wrongly.
  const model::ReplayOutcome other =
      replay_and_report({.root = repo.root, .build = "/bin/echo wrong"});
  EXPECT_EQ(other.passed, 0u);
  EXPECT_TRUE(fs::exists(other.report));
}

// Each run logs `start`, waits 0.1 seconds and logs `end`. Had two runs overlapped, two `start`
// lines would stand together; strict pairs show that the reset command makes the cases take turns.
TEST(AppReplay, CasesSharingADatabaseNeverOverlap) {
  Repo repo;
  model::EffectsConfig effects;
  effects.db_reset = "true";
  repo.write_config(30, effects);
  // The log lies outside the repository, which a replay must leave as it is.
  const testing::ScratchDir outside;
  const std::string log = (outside.path() / "runs.log").string();
  // The argument text closes its quote and opens another, so the case file lists two arguments and
  // the script gets the log path as `$2`.
  for (const char* name : {"a", "b", "c"})
    repo.add_case(name, "db\", \"" + log, "db\n");
  EXPECT_EQ(app_replay({.root = repo.root}).passed, 3u);
  EXPECT_EQ(testing::read_file(log), "start\nend\nstart\nend\nstart\nend\n");
}

// The steps build on each other: the folder starts with neither configuration nor cases, then
// gains a configuration whose saved timeout is 0, and one case.
TEST(AppReplay, RefusesBadOptionsAndFolders) {
  Repo repo;
  // No configuration exists yet, so this shows that a zero option is refused before the
  // configuration is missed.
  EXPECT_EQ(error_of([&] { app_replay({.root = repo.root, .timeout = 0}); }),
            "--timeout must be at least 1 second");
  EXPECT_EQ(error_of([&] { app_replay({.root = repo.root}); }),
            "no zelvane.json in " + repo.cases.string() +
                ": run `zelvane app record` first, or pass --build");
  // A given build lets the replay go on without a configuration, so the next refusal is the lack
  // of cases.
  EXPECT_TRUE(
      error_of([&] {
        app_replay({.root = repo.root, .build = "/bin/echo"});
      }).starts_with("no cases in " + repo.cases.string() + ": run `zelvane app record` first"));
  EXPECT_EQ(error_of([&] { app_replay({.root = repo.root / "nope"}); }).substr(0, 9), "no folder");

  repo.write_config(0);
  repo.add_case("a-ok", "ok", "ok\n");
  EXPECT_EQ(error_of([&] { app_replay({.root = repo.root}); }),
            "--timeout must be at least 1 second (saved timeout_secs in zelvane.json is 0; pass "
            "--timeout 1 or higher)");
  EXPECT_EQ(app_replay({.root = repo.root, .timeout = 5}).passed, 1u);
  // No timeout is passed here and the saved one is 0, yet the empty build is the error reported.
  EXPECT_EQ(error_of([&] { app_replay({.root = repo.root, .build = "  "}); }),
            "the build command is empty");
  EXPECT_EQ(error_of([&] { app_replay({.root = repo.root, .timeout = 5, .port = 8080}); }),
            "--port is for server recordings (`app record --http`), but the recording in " +
                repo.cases.string() + " is a CLI's");
  EXPECT_EQ(error_of([&] { app_replay({.root = repo.root, .timeout = 5, .case_ = "b"}); }),
            "no case named b; the cases are: a-ok");
  // A build that cannot be started ends the replay instead of failing a case.
  EXPECT_NE(error_of([&] { app_replay({.root = repo.root, .build = "/no/such/build"}); }), "");
}

}  // namespace
}  // namespace zelvane::app_record
