// `zelvane obligations --evidence` through the binary on recordings of command lines laid out
// as published tools lay theirs out: an argparse SQL formatter whose switches come before its
// value options, a yargs data server whose launcher imports a package zelvane does not know,
// and an argparse file server started with options of its own. Every flag a passing case gives
// is evidence, those of the recording's fixed command line included, and argparse's own help
// option is listed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "json/read.h"
#include "json/value.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = ZELVANE_SOURCE_DIR;

fs::path copy_fixture(const ScratchDir& scratch, const std::string& name) {
  const fs::path repo = scratch.path() / name;
  fs::create_directories(repo);
  fs::copy(kSource / "tests/fixtures" / name, repo, fs::copy_options::recursive);
  return repo;
}

// The state of every flag obligation of the evidence, with its cases or its note.
std::map<std::string, std::string> flag_states(const fs::path& repo) {
  const BinaryRun run = run_zelvane({"obligations", repo.string(), "--evidence", "--json"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::map<std::string, std::string> states;
  const json::Value evidence = json::parse(run.out);
  for (const json::Value& entry : evidence.find("entries")->as_array()) {
    if (entry.find("family")->as_string() != "flag") continue;
    std::string state = entry.find("state")->as_string();
    if (const json::Value* cases = entry.find("cases"))
      for (const json::Value& id : cases->as_array())
        state += " " + id.as_string();
    if (const json::Value* note = entry.find("note")) state += ": " + note->as_string();
    states[entry.find("id")->as_string()] = state;
  }
  return states;
}

TEST(EvidenceFlagsCli, ArgparseFlagsAfterSwitchesAreEvidenceAndHelpIsListed) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = copy_fixture(scratch, "sqlfmt-cli");
  const BinaryRun record =
      run_zelvane({"app", "record", repo.string(), "--inputs", (repo / "inputs.jsonl").string(),
                   "--no-traps", "--", "python3", "sqlfmt.py"});
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;

  // argparse never reads `--keywords` as the value of the switch `-r` before it, and a case that
  // failed (a refused choice) gives no evidence beside the one that ran.
  EXPECT_EQ(flag_states(repo),
            (std::map<std::string, std::string>{
                {"flag:sqlfmt.py#--comma_first", "matched cli:comma-first-out"},
                {"flag:sqlfmt.py#--help",
                 "uncovered: help and version cases are not read: bind a case explicitly"},
                {"flag:sqlfmt.py#--indent_width", "matched cli:strip-width"},
                {"flag:sqlfmt.py#--keywords", "matched cli:reindent-upper"},
                {"flag:sqlfmt.py#--outfile", "matched cli:comma-first-out"},
                {"flag:sqlfmt.py#--reindent", "matched cli:reindent-upper cli:strip-width"},
                {"flag:sqlfmt.py#--strip-comments", "matched cli:comma-first-out cli:strip-width"},
                {"flag:sqlfmt.py#<filename>",
                 "uncovered: a positional argument is not linked automatically: bind a case"},
            }));

  const BinaryRun ledger = run_zelvane({"obligations", repo.string()});
  EXPECT_NE(ledger.out.find("flag        enumerated          8"), std::string::npos) << ledger.out;
}

// A positional taking any number of words is listed by its usage text, and its candidate holds
// a placeholder to fill in, not that text.
TEST(EvidenceFlagsCli, PositionalCandidateIsAPlaceholder) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "words";
  fs::create_directories(repo);
  write_file(
      repo / "words.py",
      "import argparse\n\nparser = argparse.ArgumentParser()\nparser.add_argument(\"paths\", "
      "nargs=\"*\")\nparser.add_argument(\"--upper\", action=\"store_true\")\nargs = "
      "parser.parse_args()\nprint(\" \".join(args.paths))\n");
  write_file(repo / "inputs.jsonl", "{\"name\": \"two\", \"args\": [\"a\", \"b\"]}\n");
  const BinaryRun record =
      run_zelvane({"app", "record", repo.string(), "--inputs", (repo / "inputs.jsonl").string(),
                   "--no-traps", "--", "python3", "words.py"});
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  const BinaryRun text = run_zelvane({"obligations", repo.string(), "--evidence"});
  EXPECT_NE(text.out.find("  flag:words.py#[paths...]\n    a positional argument is not linked "
                          "automatically: bind a case\n    candidate: {\"args\":[\"<paths>\"]}\n"),
            std::string::npos)
      << text.out;
}

TEST(EvidenceFlagsCli, YargsFlagsAreNotBlockedByAPackageTheLauncherImports) {
  ScratchDir scratch;
  const fs::path repo = copy_fixture(scratch, "yargs-data-server");
  const BinaryRun record =
      run_zelvane({"app", "record", repo.string(), "--inputs", (repo / "inputs.jsonl").string(),
                   "--no-traps", "--", "sh", "echo-args.sh"});
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;

  // bin/index.js imports please-upgrade-node, which the scan does not know; it cannot change how
  // lib/cli.js parses its own command line. yargs never takes `--port` as the value of the
  // switch `--watch`. The data file named only in the usage line is a positional.
  EXPECT_EQ(flag_states(repo),
            (std::map<std::string, std::string>{
                {"flag:lib/cli.js#--delay", "matched cli:read-only-host"},
                {"flag:lib/cli.js#--help",
                 "uncovered: help and version cases are not read: bind a case explicitly"},
                {"flag:lib/cli.js#--host", "matched cli:read-only-host"},
                {"flag:lib/cli.js#--port", "matched cli:watch-port"},
                {"flag:lib/cli.js#--read-only", "matched cli:read-only-host"},
                {"flag:lib/cli.js#--watch", "matched cli:watch-port"},
                {"flag:lib/cli.js#<source>",
                 "uncovered: a positional argument is not linked automatically: bind a case"},
            }));
}

// The server's fixed command line is given to every request of the recording: each flag on it
// is exercised by every request answered with a success, and by no other. The address after
// `--bind` and the `{port}` placeholder are values, not flags.
TEST(EvidenceFlagsCli, FlagsOfTheServersFixedCommandLineAreEvidence) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = copy_fixture(scratch, "uploadserver-fixed-args");
  BinaryOptions options;
  options.env["PYTHONPATH"] = repo.string();
  const BinaryRun record =
      run_zelvane({"app", "record", repo.string(), "--http", "--no-traps", "--fresh", "uploads",
                   "--inputs", (repo / "inputs.jsonl").string(), "--", "python3", "-m",
                   "uploadserver", "--bind", "127.0.0.1", "--directory", "uploads", "{port}"},
                  options);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;

  EXPECT_EQ(
      flag_states(repo),
      (std::map<std::string, std::string>{
          {"flag:uploadserver/__init__.py#--allow-replace",
           "uncovered: no recorded case passes `--allow-replace`"},
          {"flag:uploadserver/__init__.py#--bind", "matched http:01-file http:02-upload-page"},
          {"flag:uploadserver/__init__.py#--directory", "matched http:01-file http:02-upload-page"},
          {"flag:uploadserver/__init__.py#--help",
           "uncovered: help and version cases are not read: bind a case explicitly"},
          {"flag:uploadserver/__init__.py#--theme", "uncovered: no recorded case passes `--theme`"},
          {"flag:uploadserver/__init__.py#[port]",
           "uncovered: a positional argument is not linked automatically: bind a case"},
      }));
}

// A command-line recording's fixed words after the program come before every case's own
// arguments: `--reindent` there is given to every case, and exercised by those that pass.
TEST(EvidenceFlagsCli, FlagsOfTheFixedCommandPrefixAreGivenToEveryCase) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = copy_fixture(scratch, "sqlfmt-cli");
  const fs::path inputs = scratch.path() / "prefix-inputs.jsonl";
  write_file(
      inputs,
      R"({"name": "upper", "args": ["--keywords", "upper", "q.sql"], "files": {"q.sql": "select a from t\n"}})"
      "\n"
      R"({"name": "plain", "args": ["q.sql"], "files": {"q.sql": "select b from t\n"}})"
      "\n"
      R"({"name": "bad-choice", "args": ["-s", "--keywords", "shout", "q.sql"], "files": {"q.sql": "select 1\n"}})"
      "\n");
  const BinaryRun record = run_zelvane({"app", "record", repo.string(), "--inputs", inputs.string(),
                                        "--no-traps", "--", "python3", "sqlfmt.py", "--reindent"});
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;

  const std::map<std::string, std::string> states = flag_states(repo);
  EXPECT_EQ(states.at("flag:sqlfmt.py#--reindent"), "matched cli:plain cli:upper");
  EXPECT_EQ(states.at("flag:sqlfmt.py#--keywords"), "matched cli:upper");
  EXPECT_EQ(states.at("flag:sqlfmt.py#--strip-comments"),
            "uncovered: cli:bad-choice is not read: it records exit code 2: bind a case");
}

// A click group declared in `cli.py` and run from the package's `__main__.py`, as a launcher
// starts it with `python3 -m`: its commands and flags are known, and the group's options before
// the command are passed over with the values their declarations say they take. An option whose
// declaration does not say (`is_flag=False` with a `flag_value`: a value only when one follows)
// still stops its case, and a group option after a command
// that takes extra arguments is that command's word, not the option.
TEST(EvidenceFlagsCli, ClickGroupRunFromMainWithOptionsBeforeTheCommand) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  if (run_shell("python3 -c 'import click'").exit_code != 0) GTEST_SKIP() << "click is missing";
  ScratchDir scratch;
  const fs::path repo = copy_fixture(scratch, "click-group-main");
  const BinaryRun record =
      run_zelvane({"app", "record", repo.string(), "--inputs", (repo / "inputs.jsonl").string(),
                   "--no-traps", "--fresh", "sample.env", "--", "./envtool-cli"});
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;

  const BinaryRun ledger = run_zelvane({"obligations", repo.string()});
  EXPECT_EQ(ledger.out.find("declared here but run or mounted elsewhere"), std::string::npos)
      << ledger.out;

  const BinaryRun evidence = run_zelvane({"obligations", repo.string(), "--evidence", "--json"});
  ASSERT_EQ(evidence.exit_code, 0) << evidence.err;
  std::map<std::string, std::string> states;
  const json::Value parsed = json::parse(evidence.out);
  for (const json::Value& entry : parsed.find("entries")->as_array()) {
    const std::string family = entry.find("family")->as_string();
    if (family != "flag" && family != "command") continue;
    std::string state = entry.find("state")->as_string();
    if (const json::Value* cases = entry.find("cases"))
      for (const json::Value& id : cases->as_array())
        state += " " + id.as_string();
    if (const json::Value* note = entry.find("note")) state += ": " + note->as_string();
    states[entry.find("id")->as_string()] = state;
  }
  const std::string color_note =
      "uncovered: cli:color-first is not read: it puts an option before the command: whether "
      "`--color` takes a value is not known from its declaration: bind a case";
  const std::string echo_note =
      "uncovered: a flag declaration is not read (`envtool/cli.py:42`: command `echo`: "
      "context_settings may accept arguments the command does not declare): what an argument "
      "means on this command line is not known: bind a case";
  EXPECT_EQ(states,
            (std::map<std::string, std::string>{
                {"command:envtool/cli.py#echo", "matched cli:echo-after"},
                {"command:envtool/cli.py#get", "matched cli:get-quiet"},
                {"command:envtool/cli.py#list", "matched cli:list cli:list-export"},
                {"flag:envtool/cli.py#--color", color_note},
                {"flag:envtool/cli.py#--export", "matched cli:list-export"},
                {"flag:envtool/cli.py#--file", "matched cli:get-quiet cli:list cli:list-export"},
                {"flag:envtool/cli.py#--quiet", "matched cli:get-quiet"},
                {"flag:envtool/cli.py#echo/<words...>", echo_note},
                {"flag:envtool/cli.py#get/<key>",
                 "uncovered: a positional argument is not linked automatically: bind a case"},
            }));
}

}  // namespace
}  // namespace zelvane::testing
