// Usage errors, bare invocations and the parser's edge cases, seen from outside the binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

// Takes the colour and terminal variables out of the child's environment, so the exact texts
// compared below do not change with the shell or CI job that starts the tests. It is const and
// shared: a test that needs a working folder or variables of its own changes a copy.
const BinaryOptions kPlain{.unset_env = {"NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE", "TERM", "CI"}};

// Gives the text up to its first line break, without the break. With no break, `find` returns npos
// and `substr` gives the whole text, so an empty text stays empty instead of throwing.
std::string first_line(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// The empty vector is the program run with no arguments at all. The expected page comes from a
// second run with `--help`, so no help wording is fixed here, only where the page goes: standard
// error with exit code 2 when bare, standard output when asked for.
TEST(CliUsage, BareGroupsPrintTheirHelpAsAnError) {
  for (const auto& group : {std::vector<std::string>{}, std::vector<std::string>{"app"},
                            std::vector<std::string>{"spec"}}) {
    const BinaryRun bare = run_zelvane(group, kPlain);
    std::vector<std::string> help_args = group;
    help_args.push_back("--help");
    EXPECT_EQ(bare.exit_code, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err, run_zelvane(help_args, kPlain).out);
  }
}

TEST(CliUsage, VersionText) {
  for (const char* flag : {"--version", "-V"}) {
    const BinaryRun run = run_zelvane({flag}, kPlain);
    EXPECT_EQ(run.exit_code, 0);
    // The version is written out in full, so this line has to change together with the program's
    // version.
    EXPECT_EQ(run.out, "zelvane 5.1.1\n");
  }
  // `package --version` is the package's version, not the program's.
  EXPECT_EQ(run_zelvane({"package", "--version", "1.2.3"}, kPlain).out, "");
}

// Words the parser accepts reach the command's arm, which answers them: `waive` after `--check`
// is the repository folder, not the subcommand.
TEST(CliUsage, AcceptedCommandLinesReachTheirArm) {
  // Declared before the options that point at it: the folder has to last as long as the runs that
  // use it as their working folder.
  const ScratchDir scratch;
  // This one Python file is all the folder holds, and the heading expected from `obligations`
  // below names its language.
  write_file(scratch.path() / "tool.py", "def main():\n    return 0\n");
  BinaryOptions in_scratch = kPlain;
  in_scratch.cwd = scratch.path();

  const BinaryRun listed = run_zelvane({"obligations"}, in_scratch);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(first_line(listed.out), "Obligations of the original (Python, shape library)");

  // `waive` is looked up as a relative folder in the scratch folder, which has none. The error
  // about a folder is what shows that the word was not taken as the subcommand.
  const BinaryRun folder = run_zelvane({"obligations", "--check", "waive"}, in_scratch);
  EXPECT_EQ(folder.exit_code, 2);
  EXPECT_EQ(first_line(folder.err),
            "error: no folder waive: No such file or directory (os error 2)");

  const BinaryRun check = run_zelvane({"obligations", "--check", "--json"}, in_scratch);
  // Exit code 1, not the 2 of the refused runs around it: the check ran and answered with JSON on
  // standard output. Only the start of that JSON is compared, so later fields can change without
  // touching this test.
  EXPECT_EQ(check.exit_code, 1) << check.err;
  EXPECT_TRUE(check.out.starts_with("{\n  \"schema\": \"zelvane/standing@1\",")) << check.out;

  // `fuzz` is in this build: its arm refuses the negative time the parser let through.
  const BinaryRun fuzz = run_zelvane({"fuzz", "--time", "-5", "--keep", "all"}, kPlain);
  EXPECT_EQ(fuzz.exit_code, 2);
  EXPECT_EQ(fuzz.err, "error: `--time` must be 0 or more seconds (0 runs one round), not -5\n");
}

// `--no-http` beside an option only a server recording takes is refused with the command's own
// message, not the parser's, before the original runs or anything is written.
TEST(CliUsage, AppRecordRefusesNoHttpBesideAServerOption) {
  const ScratchDir scratch;
  write_file(scratch.path() / "cli.py", "print('ran')\n");
  // Each entry is one option with its value, if it takes one, and is tried in a run of its own. A
  // single run with all of them could pass although just one was refused.
  const std::vector<std::vector<std::string>> server_options = {
      {"--http"},      {"--port", "0"},          {"--arg", "db.json"},
      {"--pace", "5"}, {"--ready-timeout", "3"}, {"--ready", "GET /health"}};
  for (const std::vector<std::string>& option : server_options) {
    std::vector<std::string> args = {"app", "record", scratch.path().string(), "--no-http"};
    // The option has to go in before `--`, since the words after that belong to the recorded
    // command.
    args.insert(args.end(), option.begin(), option.end());
    args.insert(args.end(), {"--", "python3", "cli.py"});
    const BinaryRun run = run_zelvane(args, kPlain);
    EXPECT_EQ(run.exit_code, 2) << option[0];
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "error: --no-http cannot be combined with --http, --port, --arg, --pace, "
              "--ready-timeout or --ready\n")
        << option[0];
  }
  // One look after the loop covers all six runs: they share the scratch folder and nothing here
  // deletes from it, so a `rust` folder left by any of them would still be there.
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "rust"));
}

// An unknown normalizer names the built-in ones; a pattern that does not compile is named with
// its pattern above the engine's message. Both stop the recording before the original runs.
TEST(CliUsage, AppRecordNamesAnUnknownNormalizerAndABadPattern) {
  const ScratchDir scratch;
  write_file(scratch.path() / "cli.py", "print('ran')\n");
  // Both runs differ only in the value of `--normalize`, so a difference in their errors comes
  // from that value alone.
  const auto record = [&](std::string normalize) {
    return run_zelvane({"app", "record", scratch.path().string(), "--normalize",
                        std::move(normalize), "--", "python3", "cli.py"},
                       kPlain);
  };
  const BinaryRun unknown = record("bogus");
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_EQ(unknown.err,
            "error: unknown normalizer `bogus`: use timestamps, uuids, key-order or define it as "
            "`name=regex`\n");
  // Everything before `=` is the normalizer's name and the rest its pattern: `stamp` and `at
  // (\d+`, whose group is never closed. The value has the right form, so it gets past the
  // unknown-name error above and fails on the pattern.
  const BinaryRun bad = record("stamp=at (\\d+");
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_TRUE(bad.err.starts_with("error: normalizer `stamp`: at (\\d+: ")) << bad.err;
  // Looked for anywhere in the text because the engine's message follows the prefix checked above,
  // and its layout is not fixed here.
  EXPECT_NE(bad.err.find("unclosed group"), std::string::npos) << bad.err;
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "rust/app-cases"));
}

TEST(CliUsage, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
    // Compared as a whole line, so leading spaces count. An empty detail asks only for a blank
    // line somewhere in the error.
    std::string detail;  // a further line the error holds
  };
  // Number limits are tried from just outside or well beyond: 4294967296 is one more than the
  // largest `--api` value, 4294967295, and 70000 lies above the last port, 65535.
  const Case cases[] = {
      {{"analyz"},
       "error: unrecognized subcommand 'analyz'",
       "  tip: a similar subcommand exists: 'analyze'"},
      {{"bridge", ".", "u", "--forse"},
       "error: unexpected argument '--forse' found",
       "  tip: a similar argument exists: '--force'"},
      {{"record", "--count", "-3"},
       "error: invalid value '-3' for '--count <COUNT>': invalid digit found in string",
       "Usage: zelvane record [OPTIONS] [CRATE_DIR] [-- <TEST_COMMAND>...]"},
      {{"diff", "--profile", "ios"},
       "error: invalid value 'ios' for '--profile <PROFILE>'",
       "  [possible values: host, android]"},
      {{"refresh", ""},
       "error: invalid value '' for '[CRATE_DIR]': cannot make an empty path absolute",
       "Usage: zelvane refresh [OPTIONS] [CRATE_DIR]"},
      {{"enable", ""},
       "error: invalid value '' for '[CRATE_DIR]': cannot make an empty path absolute",
       ""},
      {{"bridge", "."}, "error: the following required arguments were not provided:", "  <UNIT>"},
      {{"record", "--pin-clock", "--no-pin-clock"},
       "error: the argument '--pin-clock' cannot be used with '--no-pin-clock'",
       ""},
      {{"gate", "--json-events", "--json"},
       "error: the argument '--json-events' cannot be used with '--json'",
       ""},
      {{"go", ".", "--root", "app", "--", "x"},
       "error: the argument '[ROOT]' cannot be used with '--root <ROOT>'",
       ""},
      {{"go", "--agent", "claude"},
       "error: the following required arguments were not provided:",
       "  <COMMAND>..."},
      {{"profile", ".", "node", "x.js"},
       "error: unexpected argument 'node' found",
       "  tip: to pass 'node' as a value, use '-- node'"},
      {{"obligations", ".", "waive", "x"}, "error: unexpected argument 'waive' found", ""},
      {{"obligations", "attest", "Export", "--reason", "x"},
       "error: invalid value 'Export' for '<FAMILIES>...': unknown family `Export` (one of "
       "export, command, flag, route, env, error-path)",
       ""},
      {{"obligations", "waive", "export:src/a.ts#f"},
       "error: the following required arguments were not provided:",
       "  --reason <REASON>"},
      {{"mcp", "--json"}, "error: unexpected argument '--json' found", "Usage: zelvane mcp"},
      {{"setup", "--agent", "other"},
       "error: invalid value 'other' for '--agent <AGENTS>'",
       "  [possible values: claude, codex, cursor, gemini, opencode]"},
      {{"analyze", "--lang", "typescript"},
       "error: invalid value 'typescript' for '--lang <LANG>'",
       "  [possible values: ts, python, c, go, ruby, java, kotlin, php, csharp, powershell, "
       "swift]"},
      {{"app", "shadow", "--listen", "70000", "--build", "b"},
       "error: invalid value '70000' for '--listen <PORT>': 70000 is not in 0..=65535",
       ""},
      {{"app", "replay", "--timeout", "10", "--timeout", "20"},
       "error: the argument '--timeout <TIMEOUT>' cannot be used multiple times",
       ""},
      {{"app", "record", ".", "python3", "cli.py"},
       "error: unexpected argument 'python3' found",
       ""},
      {{"build", "--api", "4294967296"},
       "error: invalid value '4294967296' for '--api <API>': 4294967296 is not in 0..=4294967295",
       ""},
      {{"spec", "check", "--case", "a", "--case", "b"},
       "error: the argument '--case <CASE>' cannot be used multiple times",
       ""},
  };
  for (const Case& c : cases) {
    const BinaryRun run = run_zelvane(c.args, kPlain);
    EXPECT_EQ(run.exit_code, 2) << c.first_line;
    EXPECT_EQ(run.out, "");
    // `first_line` is the function above; the field of the same name is reached only through `c`.
    EXPECT_EQ(first_line(run.err), c.first_line);
    // The break in front keeps the error's first line from matching as the detail. For `enable ""`
    // the detail is empty, so the search is for two breaks in a row.
    EXPECT_NE(run.err.find("\n" + c.detail + "\n"), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with("\nFor more information, try '--help'.\n")) << run.err;
  }
}

TEST(CliUsage, ColoursFollowTheEnvironment) {
  BinaryOptions forced = kPlain;
  forced.env = {{"CLICOLOR_FORCE", "1"}};
  const BinaryRun coloured = run_zelvane({"analyz"}, forced);
  // The bold and red codes come before `error:` and the reset right after it, so the colour ends
  // with that word.
  EXPECT_TRUE(coloured.err.starts_with("\x1b[1m\x1b[31merror:\x1b[0m")) << coloured.err;
  forced.env["NO_COLOR"] = "1";
  // CLICOLOR_FORCE is still set in this run, so equal output shows that NO_COLOR wins over it.
  EXPECT_EQ(run_zelvane({"analyz"}, forced).err, run_zelvane({"analyz"}, kPlain).err);
  // Standard error is a pipe here: without CLICOLOR_FORCE nothing is coloured.
  BinaryOptions terminal_words = kPlain;
  terminal_words.env = {{"TERM", "xterm-256color"}, {"CLICOLOR", "1"}};
  EXPECT_EQ(run_zelvane({"analyz"}, terminal_words).err.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace zelvane::testing
