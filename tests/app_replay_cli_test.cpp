// `zelvane app replay` through the binary, on cases recorded from python's slugify CLI: the
// original passes every case, a build that changes one output fails exactly that case, with its
// location and diff in the report, and `--json` prints the outcome's keys in their order; the
// fallback rate counts the cases the original answered however a build started it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json/read.h"
#include "json/value.h"
#include "support/file_tree.h"
#include "support/json_keys.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = ZELVANE_SOURCE_DIR;

TEST(AppReplayCli, SlugifyPassesAgainstItselfAndFailsTheOneChangedCase) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "slugify";
  fs::create_directories(repo);
  fs::copy(kSource / "src/app_record/testdata/slugify", repo, fs::copy_options::recursive);
  write_file(repo / "inputs.jsonl",
             "{\"name\": \"short\", \"args\": [\"--max-length\", \"8\", \"a long title here\"]}\n"
             "{\"name\": \"separator\", \"args\": [\"--separator\", \"_\", \"a b c\"]}\n");
  const std::string program = (kSource / "deps/python-packages/bin/slugify").string();
  // A build that answers like the original except for one option.
  write_file(repo / "port.sh",
             "#!/bin/sh\n"
             "if [ \"$1\" = \"--max-length\" ]; then echo a-long-x; exit 0; fi\n"
             "exec python3 '" +
                 program + "' \"$@\"\n");
  fs::permissions(repo / "port.sh", fs::perms::owner_all);
  BinaryOptions options;
  options.cwd = repo;
  options.env["PYTHONPATH"] = (kSource / "deps/python-packages").string();

  const BinaryRun recorded = run_zelvane(
      {"app", "record", ".", "--inputs", "inputs.jsonl", "--no-traps", "--", "python3", program},
      options);
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
  const fs::path cases = fs::canonical(repo / "rust/app-cases");
  const fs::path report = cases / "replay-report.md";

  // The original against its own recording.
  const BinaryRun original = run_zelvane({"app", "replay", "."}, options);
  ASSERT_EQ(original.exit_code, 0) << original.out << original.err;
  EXPECT_EQ(original.out, "4/4 cases passed\nReport: " + report.string() + "\n");
  EXPECT_EQ(read_file(report),
            "# App replay\n\nBuild: `python3 " + program +
                "`\n\nPassed: 4/4\n\nFallback rate: not reported by this build\n\n"
                "Every case matches.\n");

  // The changed build fails the one case whose output it changes, and only that one; the
  // original it starts for the others answered them.
  const BinaryRun port = run_zelvane({"app", "replay", ".", "--build", "./port.sh"}, options);
  EXPECT_EQ(port.exit_code, 1) << port.err;
  EXPECT_EQ(port.out,
            "3/4 cases passed\nFallback rate: 75.0% (3/4)\n1 distinct difference in 1 case:\n     "
            "1  4892d381  stdout (text)\n"
            "- short: stdout\nReport: " +
                report.string() + "\n");
  const std::string text = read_file(report);
  EXPECT_NE(text.find("Passed: 3/4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("| 1 | `4892d381` | `stdout` | text |\n"), std::string::npos) << text;
  EXPECT_NE(text.find("## Failing cases\n\n### short\n\nArguments: `--max-length 8 'a long title "
                      "here'`\n\nat stdout, line 1, column 8, char 7: expected \"a-long-⟨t⟩\", "
                      "got \"a-long-⟨x⟩\"\n\nstdout:\n\n```diff\n- a-long-t\n+ a-long-x\n```\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("### separator"), std::string::npos);

  // A build under the temporary folder is named as it is run, not through a $TMPDIR the user's
  // shell may not have.
  const std::string absolute = (repo / "port.sh").string();
  const BinaryRun named = run_zelvane({"app", "replay", ".", "--build", absolute}, options);
  EXPECT_EQ(named.exit_code, 1) << named.err;
  EXPECT_TRUE(read_file(report).starts_with("# App replay\n\nBuild: `" + absolute + "`\n\n"))
      << read_file(report);

  // The same as JSON: keys in their order, the fallback summary, the failure's problem located.
  const BinaryRun json_run =
      run_zelvane({"app", "replay", ".", "--build", "./port.sh", "--json"}, options);
  EXPECT_EQ(json_run.exit_code, 1) << json_run.err;
  const json::Value outcome = json::parse(json_run.out);
  EXPECT_EQ(keys_of(outcome),
            (std::vector<std::string>{"build", "passed", "total", "skipped", "failures", "fallback",
                                      "report", "groups"}));
  EXPECT_EQ(outcome.find("fallback")->find("cases")->as_u64(), 3u);
  EXPECT_EQ(outcome.find("fallback")->find("total")->as_u64(), 4u);
  EXPECT_EQ(outcome.find("report")->as_string(), report.string());
  const json::Value& failure = outcome.find("failures")->as_array().at(0);
  EXPECT_EQ(keys_of(failure), (std::vector<std::string>{"case", "args", "problems"}));
  EXPECT_EQ(failure.find("case")->as_string(), "short");
  const json::Value& problem = failure.find("problems")->as_array().at(0);
  EXPECT_EQ(keys_of(problem), (std::vector<std::string>{"field", "detail", "at"}));
  EXPECT_EQ(problem.find("detail")->as_string(), "- a-long-t\n+ a-long-x\n");
  EXPECT_EQ(problem.find("at")->find("channel")->as_string(), "stdout");

  // One case, reduced to shapes: its arguments become one hash word.
  const BinaryRun redacted = run_zelvane(
      {"app", "replay", ".", "--build", "./port.sh", "--case", "short", "--redact", "--json"},
      options);
  EXPECT_EQ(redacted.exit_code, 1) << redacted.err;
  const json::Value shapes = json::parse(redacted.out);
  EXPECT_EQ(shapes.find("total")->as_u64(), 1u);
  const json::Array& args = shapes.find("failures")->as_array().at(0).find("args")->as_array();
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0].as_string().size(), 16u);
  EXPECT_EQ(read_file(report).find("a long title"), std::string::npos);
}

// The fallback rate counts the cases the original answered however the build started it: glue
// that says it counts its fallbacks (as a front door does) and then runs the original itself
// falls back on every case, a build that answers on its own on none, and a build that is run by
// the original's own program is not taken for the original.
TEST(AppReplayCli, FallbackRateCountsTheOriginalHoweverTheBuildStartedIt) {
  ScratchDir scratch;
  const fs::path repo = fs::canonical(scratch.path());
  write_file(repo / "cli.py", "import sys\nprint('hello', ' '.join(sys.argv[1:]))\n");
  write_file(repo / "port.py", "import sys\nprint('hello', ' '.join(sys.argv[1:]))\n");
  write_file(repo / "inputs.jsonl",
             "{\"name\": \"one\", \"args\": [\"a\"]}\n{\"name\": \"two\", \"args\": [\"b\", "
             "\"c\"]}\n");
  const std::string reports = "#!/bin/sh\n: >> \"$ZELVANE_FALLBACK_LOG\"\n";
  write_file(repo / "glue.sh", reports + "exec python3 \"$(dirname \"$0\")/cli.py\" \"$@\"\n");
  write_file(repo / "own.sh", reports + "echo hello \"$@\"\n");
  for (const char* script : {"glue.sh", "own.sh"})
    fs::permissions(repo / script, fs::perms::owner_all);
  BinaryOptions options;
  options.cwd = repo;
  const BinaryRun recorded = run_zelvane(
      {"app", "record", ".", "--inputs", "inputs.jsonl", "--no-traps", "--", "python3", "cli.py"},
      options);
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;

  const struct {
    std::string build;
    std::string fallback;
  } builds[] = {
      {(repo / "glue.sh").string(), "Fallback rate: 100.0% (2/2)\n"},
      {(repo / "own.sh").string(), "Fallback rate: 0.0% (0/2)\n"},
      {"python3 port.py", ""},
  };
  for (const auto& b : builds) {
    const BinaryRun run = run_zelvane({"app", "replay", ".", "--build", b.build}, options);
    EXPECT_EQ(run.exit_code, 0) << b.build << "\n" << run.out << run.err;
    EXPECT_TRUE(run.out.starts_with("2/2 cases passed\n" + b.fallback + "Report: "))
        << b.build << "\n"
        << run.out;
  }
  // The original replayed as itself is not watched.
  const BinaryRun original = run_zelvane({"app", "replay", "."}, options);
  EXPECT_TRUE(original.out.starts_with("2/2 cases passed\nReport: ")) << original.out;
}

TEST(AppReplayCli, RefusesAMissingRecording) {
  ScratchDir scratch;
  const BinaryRun run = run_zelvane({"app", "replay", scratch.path().string()});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("no zelvane.json in " + fs::canonical(scratch.path()).string() +
                         "/rust/app-cases: run `zelvane app record` first, or pass --build"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace zelvane::testing
