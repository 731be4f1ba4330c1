/*
 * Tests drift checking from its pure functions up to a whole `app_drift` run. Small builders make
 * failures and replay outcomes, so that verdicts and report text can be compared without running a
 * program. For the full runs, `Recorded` writes a recording into a scratch folder and answers each
 * replay from one of two scripted outcomes, noting which build was asked for. The tests can
 * therefore check both the result and which steps ran.
 */
#include "app_drift/drift.h"

#include <gtest/gtest.h>

#include "base/scratch.h"
#include "case_files/cases_folder.h"
#include "case_files/trycmd_case.h"
#include "support/error_text.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;
using model::Drifted;
using model::Failure;
using model::Problem;
using model::ReplayOutcome;
using testing::error_of;
using testing::read_file;
using testing::write_file;

// Each field becomes one problem with the same small diff, so a test that does not care about
// details names only the fields. An empty field list gives a failure without problems, which the
// caller can fill in.
Failure failure(std::string name, std::vector<std::string> args = {},
                std::vector<std::string> fields = {"stdout"}) {
  Failure f{.case_ = std::move(name), .args = std::move(args), .problems = {}};
  for (std::string& field : fields)
    f.problems.push_back({.field = std::move(field), .detail = "-a\n+b\n", .at = {}});
  return f;
}

// The passed count is derived, so one failure out of a total of 4 gives 3 passed. The total must
// be at least the number of failures, since the unsigned subtraction would wrap around.
ReplayOutcome run(std::vector<Failure> failures, std::uint64_t total = 3,
                  std::vector<std::string> build = {}) {
  ReplayOutcome outcome;
  outcome.build = std::move(build);
  outcome.total = total;
  // The size has to be read before the next statement moves the failures away.
  outcome.passed = total - failures.size();
  outcome.failures = std::move(failures);
  return outcome;
}

// Keeps the order of the list and drops arguments and fields, so one comparison checks names,
// verdicts and order.
std::vector<std::pair<std::string, std::string>> verdicts(const std::vector<Drifted>& drifted) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Drifted& d : drifted)
    out.emplace_back(d.case_, d.verdict);
  return out;
}

TEST(DriftVerdicts, EachListSaysWhichSideMoved) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The name set beside it must match these failures by hand: the classifiers take the other
  // side's failing cases as a set of names.
  const ReplayOutcome original = run({failure("a")});
  const std::set<std::string> original_names = {"a"};

  // No build: every changed case is the original's, and nothing is failing.
  EXPECT_EQ(verdicts(classify_changed_cases(original.failures, nullptr, {})),
            (Pairs{{"a", "original changed"}}));
  // Without a build there is nothing to fail, even though the original has a changed case.
  EXPECT_TRUE(classify_failing_cases(nullptr, original_names).empty());

  // The build fails `a` and `b`: `a` is in both lists as both differing, `b` is a regression.
  const ReplayOutcome both = run({failure("a"), failure("b")});
  EXPECT_EQ(verdicts(classify_changed_cases(original.failures, &both, {"a", "b"})),
            (Pairs{{"a", "original and port both differ"}}));
  EXPECT_EQ(verdicts(classify_failing_cases(&both, original_names)),
            (Pairs{{"a", "original and port both differ"}, {"b", "port regression"}}));

  // The build passes `a`: it still gives what was recorded.
  const ReplayOutcome passing = run({});
  // The name set is empty here as in the first check; only the build pointer differs, and it alone
  // turns "original changed" into "port still old".
  EXPECT_EQ(verdicts(classify_changed_cases(original.failures, &passing, {})),
            (Pairs{{"a", "original changed, port still old"}}));

  // Names are compared byte for byte.
  EXPECT_EQ(verdicts(classify_changed_cases(original.failures, &passing, {"A", "a "})),
            (Pairs{{"a", "original changed, port still old"}}));
}

// A field name may hold a space, as `file out.txt` does, and has to come through whole and in the
// order of the problems.
TEST(DriftVerdicts, EntriesCarryArgumentsAndProblemFieldsInOrder) {
  const ReplayOutcome original =
      run({failure("x", {"--n", "1"}, {"status", "stdout", "file out.txt"})});
  const std::vector<Drifted> changed = classify_changed_cases(original.failures, nullptr, {});
  ASSERT_EQ(changed.size(), 1U);
  EXPECT_EQ(changed[0], (Drifted{.case_ = "x",
                                 .args = {"--n", "1"},
                                 .fields = {"status", "stdout", "file out.txt"},
                                 .verdict = "original changed"}));
}

TEST(DriftText, ShellLinesAndFenceEscapes) {
  // No words give an empty line, while an empty word among others must stay visible as `''`. A
  // single quote cannot stand inside single quotes, so `don't` closes the quotes, adds an escaped
  // quote and opens them again.
  EXPECT_EQ(shell_words_line(std::vector<std::string>{}), "");
  EXPECT_EQ(shell_words_line(std::vector<std::string>{"a b", "don't", "", "plain"}),
            "'a b' 'don'\\''t' '' plain");

  // A zero-width space splits a run of three backticks without a visible change. Unsplit, such a
  // run at the start of a line could end the report's diff block early.
  const std::string zw = "\u200B";
  // Each full group of three backticks gets one mark after its first backtick. Four backticks are
  // one group and a leftover, so they get one mark; six are two groups and get two, which leaves
  // one, three and two backticks around the marks. Two backticks are no group and stay as they
  // are.
  const std::vector<std::pair<std::string, std::string>> fences = {
      {"no fence ``", "no fence ``"},
      {"```", "`" + zw + "``"},
      {"a````b", "a`" + zw + "```b"},
      {"``````", "`" + zw + "```" + zw + "``"},
  };
  for (const auto& [text, escaped] : fences)
    EXPECT_EQ(fence_escape(text), escaped) << text;
}

TEST(DriftReport, DriftedReportShowsEachListWithItsProblems) {
  // The backticks are put in the position's context as well as in the diff below, because the
  // report prints both and has to escape both.
  model::At at{.channel = "stdout", .kind = "value"};
  at.context = model::Context{.expected = "```", .actual = "x"};
  Failure a = failure("a", {}, {});
  a.problems = {{.field = "stdout", .detail = "-```\n+x\n", .at = at}};
  const ReplayOutcome original = run({a}, 4);
  const ReplayOutcome build =
      run({failure("b", {"it's", "two words"}, {"status"})}, 4, {"./target/app", "--fast"});
  model::DriftOutcome outcome;
  // The original fails only `a` and the build only `b`, so each name set misses the other side's
  // case and neither list says that both differ.
  outcome.changed = classify_changed_cases(original.failures, &build, {"b"});
  outcome.failing = classify_failing_cases(&build, {"a"});
  outcome.new_ = {"tool 'x y'"};
  outcome.drifted = true;

  const std::string zw = "\u200B";
  // Compared as one whole text, so the blank lines and the order of the sections count too. Case
  // `a` has no arguments and shows an empty code span, while `b` shows its arguments quoted for a
  // shell.
  EXPECT_EQ(
      drift_report_text(original, &build, outcome),
      "# App drift\n\n"
      "Original: 3/4 cases match\n\n"
      "Build: `./target/app --fast`: 3/4 cases match\n\n"
      "## Changed upstream\n\n"
      "The original no longer gives what was recorded. If the change is intended, record "
      "again (`zelvane app record`) and port it.\n"
      "\n### a (original changed, port still old)\n\nArguments: ``\n"
      "\nat stdout (value): expected `" +
          zw +
          "``, got x\n"
          "\nstdout:\n\n```diff\n-`" +
          zw +
          "``\n+x\n```\n"
          "\n## Port failures\n\nThe build no longer matches the recording.\n"
          "\n### b (port regression)\n\nArguments: `'it'\\''s' 'two words'`\n"
          "\nstatus:\n\n```diff\n-a\n+b\n```\n"
          "\n## New examples\n\nDocumented but not recorded; `zelvane app record` adds them.\n\n"
          "- `tool 'x y'`\n");
}

TEST(DriftReport, QuietAndExampleOnlyReports) {
  const ReplayOutcome original = run({}, 2);
  // An outcome left at its defaults has not drifted, so the report ends in the quiet sentence
  // instead of sections.
  model::DriftOutcome outcome;
  EXPECT_EQ(drift_report_text(original, nullptr, outcome),
            "# App drift\n\nOriginal: 2/2 cases match\n\n"
            "Build: none (pass --build, or create rust/app with `app front-door`)\n\n"
            "No drift: the recording still describes the original, and every documented "
            "example is recorded.\n");

  // A new example alone counts as drift; the two empty case lists must then leave out their
  // headings.
  outcome.new_ = {"tool new"};
  outcome.drifted = true;
  const std::string text = drift_report_text(original, nullptr, outcome);
  EXPECT_EQ(text.find("## Changed upstream"), std::string::npos);
  EXPECT_EQ(text.find("## Port failures"), std::string::npos);
  EXPECT_TRUE(
      text.ends_with("\n## New examples\n\nDocumented but not recorded; `zelvane app "
                     "record` adds them.\n\n- `tool new`\n"))
      << text;
}

// A repository recorded with the cases of `tool`, whose replays the test scripts.
struct Recorded {
  // Must stay declared before `root` and `cases`: members are initialised in this order, and each
  // of those is computed from the one before.
  testing::ScratchDir dir;
  fs::path root = fs::canonical(dir.path());
  fs::path cases = root / "rust/app-cases";
  std::vector<std::optional<std::string>> replays;  // the build of each replay asked for
  // These two are what the scripted replays return. A test may replace them after construction,
  // because the steps read them only when called.
  ReplayOutcome original = run({});
  ReplayOutcome build = run({}, 3, {"port"});
  int app_builds = 0;

  // A given folder is taken relative to the root, and has to be set before the files below are
  // written into it.
  explicit Recorded(fs::path cases_dir = {}) {
    if (!cases_dir.empty()) cases = root / cases_dir;
    model::Config config = model::Config::new_app("tool");
    config.run = {"tool"};
    model::Input input;
    input.args = {"greet"};
    // The recorded case and the README example are the same command, `tool greet`, so an untouched
    // repository has no new example.
    write_trycmd_case(cases, "tool", "greet", input, {.stdout = "hi\n"});
    write_app_config(cases, config);
    write_file(root / "README.md", "```sh\ntool greet\n```\n");
  }

  // The steps hold a pointer to this object, so it must outlive them and stay in place while they
  // are used.
  DriftSteps steps() {
    return {.replay =
                [this](std::optional<std::uint64_t>, const fs::path& at,
                       const std::optional<std::string>& command, const OrderNoise&) {
                  EXPECT_EQ(at, root);
                  replays.push_back(command);
                  // A replay without a build command stands for the original, one with a command
                  // for the port.
                  return command ? build : original;
                },
            .build_app =
                [this](const fs::path& at) {
                  EXPECT_EQ(at, root);
                  ++app_builds;
                  // The space in the file name shows whether the path is quoted when it becomes a
                  // command line.
                  return root / "rust/app/target/debug/my app";
                }};
  }
};

TEST(AppDrift, RefusalsBeforeAnyReplay) {
  Recorded repo;
  const auto drift = [&](DriftOptions options) {
    return error_of([&] { app_drift(options, repo.steps()); });
  };
  // The root is missing here as well, so getting the timeout message proves that the timeout is
  // checked first.
  EXPECT_EQ(drift({.timeout = 0, .root = repo.root / "missing", .build = {}}),
            "--timeout must be at least 1 second");
  // Looks for the text at position 0 only, a prefix check that leaves the rest of the message
  // open.
  EXPECT_EQ(drift({.timeout = {}, .root = repo.root / "missing", .build = {}})
                .rfind("no folder " + (repo.root / "missing").string(), 0),
            0U);

  testing::ScratchDir bare_dir;
  const fs::path bare = fs::canonical(bare_dir.path());
  const std::string no_recording = "no zelvane.json in " + (bare / "rust/app-cases").string() +
                                   ": run `zelvane app record` first";
  EXPECT_EQ(drift({.timeout = {}, .root = bare, .build = {}}), no_recording);
  // Neither this record nor the unparsable one after it changes the message. Only the library
  // record further down gets an answer of its own.
  write_file(bare / "rust/app/zelvane.json", R"({"name": "web", "kind": "server"})");
  EXPECT_EQ(drift({.timeout = {}, .root = bare, .build = {}}), no_recording);
  write_file(bare / "rust/app/zelvane.json", "{not json");
  EXPECT_EQ(drift({.timeout = {}, .root = bare, .build = {}}), no_recording);
  write_file(
      bare / "rust/app/zelvane.json",
      R"({"schema": "zelvane/front-door@1", "name": "mylib", "commands": [], "kind": "library"})");
  EXPECT_EQ(drift({.timeout = {}, .root = bare, .build = {}}),
            "mylib is a library: `app drift` checks CLIs and servers; use `zelvane map --check` "
            "to find units whose original changed");
  // Every refusal on `repo.root` or `bare` went through the same scripted steps, so an empty list
  // shows that none got as far as a replay.
  EXPECT_TRUE(repo.replays.empty());
}

TEST(AppDrift, WithoutBuildOnlyTheOriginalIsReplayed) {
  Recorded repo;
  repo.original = run({failure("greet", {"greet"})}, 1);
  // A report left by an earlier plain replay must survive, since drift writes to a file of its
  // own.
  write_file(repo.cases / "replay-report.md", "earlier replay\n");
  // Adds a second example that has no recorded case. Its quoted argument must come back quoted in
  // `new_`.
  write_file(repo.root / "README.md", "```sh\ntool greet\ntool add 'a b'\n```\n");

  const model::DriftOutcome outcome =
      app_drift({.timeout = 5, .root = repo.root, .build = {}}, repo.steps());
  // A single entry without a command: only the original was replayed.
  EXPECT_EQ(repo.replays, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_EQ(outcome.build, std::nullopt);
  EXPECT_EQ(outcome.cases, 1U);
  EXPECT_EQ(verdicts(outcome.changed),
            (std::vector<std::pair<std::string, std::string>>{{"greet", "original changed"}}));
  EXPECT_TRUE(outcome.failing.empty());
  EXPECT_EQ(outcome.new_, std::vector<std::string>{"tool add 'a b'"});
  EXPECT_TRUE(outcome.drifted);
  EXPECT_EQ(outcome.report, repo.cases / "drift-report.md");
  const std::string report = read_file(outcome.report);
  EXPECT_NE(report.find("Build: none (pass --build"), std::string::npos);
  EXPECT_NE(report.find("\n### greet (original changed)\n"), std::string::npos);
  EXPECT_EQ(read_file(repo.cases / "replay-report.md"), "earlier replay\n");
}

TEST(AppDrift, BuildsTheFrontDoorWhenNoBuildIsGiven) {
  Recorded repo;
  // With this manifest in place and no build given, the front door is built.
  write_file(repo.root / "rust/app/Cargo.toml", "[package]\n");
  repo.build = run({failure("greet")}, 1, {"port"});
  const model::DriftOutcome outcome =
      app_drift({.timeout = {}, .root = repo.root, .build = {}}, repo.steps());
  EXPECT_EQ(repo.app_builds, 1);
  const std::string binary = (repo.root / "rust/app/target/debug/my app").string();
  // The original is replayed first, then the built binary, whose path is wrapped in single quotes
  // because of its space.
  EXPECT_EQ(repo.replays,
            (std::vector<std::optional<std::string>>{std::nullopt, "'" + binary + "'"}));
  // The reported build is taken from the replay's outcome, which is scripted as `port`, and not
  // from the command asked for.
  EXPECT_EQ(outcome.build, std::vector<std::string>{"port"});
  EXPECT_EQ(verdicts(outcome.failing),
            (std::vector<std::pair<std::string, std::string>>{{"greet", "port regression"}}));

  // A given build wins over the front door, which is then not built.
  app_drift({.timeout = {}, .root = repo.root, .build = "other --x"}, repo.steps());
  EXPECT_EQ(repo.app_builds, 1);
  EXPECT_EQ(repo.replays.back(), "other --x");
}

TEST(AppDrift, SpecAppReportsInItsOwnCasesFolderWithTempPathsReplaced) {
  // Puts the recording outside the default folder, so the report path shows that the folder was
  // found and not assumed.
  Recorded repo("spec/cases");
  Failure f = failure("greet");
  // The numbers in the run folder's name differ from run to run. The report must show `$TMPDIR`
  // for the temporary folder and drop `-41-7`, so equal output gives equal text.
  f.problems[0].detail = "-" + (system_temp_dir() / "zelvane-app-run-41-7/out").string() + "\n";
  repo.original = run({f}, 1);
  const model::DriftOutcome outcome =
      app_drift({.timeout = {}, .root = repo.root, .build = {}}, repo.steps());
  EXPECT_EQ(outcome.report, repo.root / "spec/cases/drift-report.md");
  const std::string report = read_file(outcome.report);
  EXPECT_NE(report.find("-$TMPDIR/zelvane-app-run/out\n"), std::string::npos) << report;
}

// The report replaces what is at its path in one step: a link planted there is replaced, and the
// file it pointed to keeps its content.
TEST(AppDrift, NothingDriftedWritesTheQuietReport) {
  Recorded repo;
  write_file(repo.root / "outside.txt", "keep me\n");
  fs::create_symlink(repo.root / "outside.txt", repo.cases / "drift-report.md");
  // Both scripted replays pass by default and the README example is recorded, so nothing is left
  // to report.
  const model::DriftOutcome outcome =
      app_drift({.timeout = {}, .root = repo.root, .build = "port"}, repo.steps());
  EXPECT_FALSE(outcome.drifted);
  EXPECT_FALSE(fs::is_symlink(outcome.report));
  EXPECT_EQ(read_file(repo.root / "outside.txt"), "keep me\n");
  EXPECT_TRUE(read_file(outcome.report)
                  .ends_with("\nNo drift: the recording still describes the original, and every "
                             "documented example is recorded.\n"));
}

}  // namespace
}  // namespace zelvane::app_record
