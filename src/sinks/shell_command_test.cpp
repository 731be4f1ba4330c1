/*
 * Tests the command line helpers at three levels: tokens and their spans, rewritten command lines,
 * and real runs of the system shell. The rewriting and running tests build their files in scratch
 * folders first, since a word is replaced only if its file exists. The search for the dump failure
 * line is checked on plain texts.
 */
#include "sinks/shell_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/scratch.h"

namespace zelvane::sinks {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is written and closed before the next statement looks for
// it.
void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(ShellTokens, SplitsWordsOperatorsAndQuotesAsTheShellDoes) {
  // After C++ unescaping, the last word is a quoted piece with an escaped quote, directly followed
  // by z. The pieces join into the single token q"z.
  std::vector<ShellToken> tokens =
      shell_tokens("psql -f 'my dir/a b.sql' 2>>log&&x\\&y \"q\\\"\"z");
  std::vector<std::string> texts;
  for (const ShellToken& t : tokens)
    texts.push_back(t.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"psql", "-f", "my dir/a b.sql", "2", ">>", "log",
                                             "x&y", "q\"z"}));
  EXPECT_EQ(tokens[2].start, 8u);  // the span covers the quotes
  // The script path has 14 characters and two quotes, so it spans 16 bytes from offset 8 to 24.
  EXPECT_EQ(tokens[2].end, 24u);
  EXPECT_TRUE(tokens[4].is_operator);
  // An unclosed quote or a trailing backslash never fails.
  EXPECT_EQ(shell_tokens("echo 'open").back().text, "open");
  EXPECT_EQ(shell_tokens("echo a\\").back().text, "a");
}

TEST(ShellCommand, MakesScriptPathsAbsoluteWhereTheyNameScripts) {
  ScratchDir scratch("shell-scripts");
  fs::path base = scratch.path();
  write(base / "scripts/reset.sql", "select 1;\n");
  write(base / "RESET.SQL", "");
  write(base / "data.csv", "");
  write(base / "my dir/seed it.py", "");
  write(base / "run.sh", "");
  // The expected paths are in single quotes even where the command line used double quotes or
  // backslashes.
  std::string reset = "'" + (base / "scripts/reset.sql").string() + "'";
  std::string upper = "'" + (base / "RESET.SQL").string() + "'";
  std::string spaced = "'" + (base / "my dir/seed it.py").string() + "'";
  std::string run = "'" + (base / "run.sh").string() + "'";

  struct Case {
    std::string line;
    std::string want;
  };
  // The unchanged lines each fail one condition: the word is an output target, is already
  // absolute, names no existing file, or, like data.csv, lacks a script extension. A word need not
  // be run to be replaced, as the echo case shows.
  const Case cases[] = {
      {"sqlite3 app.db < scripts/reset.sql", "sqlite3 app.db < " + reset},
      {"sqlite3 app.db .dump > scripts/reset.sql", "sqlite3 app.db .dump > scripts/reset.sql"},
      {"cat x 2>scripts/reset.sql", "cat x 2>scripts/reset.sql"},
      {"sqlite3 db < RESET.SQL; cat data.csv", "sqlite3 db < " + upper + "; cat data.csv"},
      {"cat /etc/reset.sql missing.sql", "cat /etc/reset.sql missing.sql"},
      {"python3 \"my dir/seed it.py\"", "python3 " + spaced},
      {"python3 my\\ dir/seed\\ it.py", "python3 " + spaced},
      {"(sh run.sh)|cat", "(sh " + run + ")|cat"},
      // A here-document's body is left as it is; the line after its end is read again.
      {"cat <<EOF\nrun.sh\nEOF\nsh run.sh", "cat <<EOF\nrun.sh\nEOF\nsh " + run},
      {"cat <<-END >out.txt\n\trun.sh\n\tEND\nsh run.sh",
       "cat <<-END >out.txt\n\trun.sh\n\tEND\nsh " + run},
      {"echo run.sh # run.sh", "echo " + run + " # run.sh"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(absolute_script_paths(c.line, base), c.want) << c.line;
}

TEST(ShellCommand, RunsInTheWorkingFolderWithTheEnvironment) {
  ScratchDir scratch("shell-run");
  fs::path base = scratch.path() / "repo";
  fs::path work = scratch.path() / "work";
  fs::create_directories(work);
  write(base / "scripts/dump.sh", "echo \"dump of $DB_NAME in $(pwd)\"\n");

  // The script exists only under `base` while the shell starts in `work`, so the run succeeds only
  // if the path was rewritten.
  process::CapturedOutput dumped =
      run_shell_command("sh scripts/dump.sh", work, base, {{"DB_NAME", "shop"}});
  EXPECT_TRUE(dumped.status.success());
  // The expected folder is made canonical because the scratch path may contain symbolic links,
  // which pwd can print resolved.
  EXPECT_EQ(dumped.stdout, "dump of shop in " + fs::canonical(work).string() + "\n");

  // A failing command comes back as a result with its exit code and separate output streams; no
  // exception is expected.
  process::CapturedOutput failed = run_shell_command("echo oops >&2; exit 1", work, base, {});
  EXPECT_EQ(failed.status.code(), 1);
  EXPECT_EQ(failed.stderr, "oops\n");
  EXPECT_EQ(failed.stdout, "");

  EXPECT_TRUE(run_shell_command("", work, base, {}).status.success());
}

TEST(ShellCommand, FindsTheDumpFailureLine) {
  struct Case {
    std::string text;
    std::optional<std::string> want;
  };
  // The marker must open its line, so "note (db dump failed: 1)" does not count. The marker alone
  // is enough, even without a line break after it, but one letter less is not. A carriage return
  // at the end of the line is dropped from the result.
  const Case cases[] = {
      {"http GET http://sink/\ndb\n(db dump failed: exit code: 2)\n",
       "(db dump failed: exit code: 2)"},
      {"db\n(db dump failed: x)\r\nmore\n", "(db dump failed: x)"},
      {"(db dump failed", "(db dump failed"},
      {"(db dump faile\n", std::nullopt},
      {"note (db dump failed: 1)\n", std::nullopt},
      {"db\nrows\n", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(db_dump_failure_line(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace zelvane::sinks
