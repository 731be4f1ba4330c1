/*
 * Checks the way from command text and source files to report rows. The first tests feed literal
 * strings and hand-built ChildCall lists to the helpers; the later ones write small source trees
 * into a scratch directory and run scan_child_calls and child_process_rows on them. Line numbers
 * in those expectations count lines of the embedded sources, so adding a line to a source string
 * can shift them.
 */
#include "profile/child_processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::profile {
namespace {

using testing::ScratchDir;
using testing::write_file;

const std::optional<std::string> kNone;

}  // namespace

// Declared outside the unnamed namespace because GoogleTest finds PrintTo by argument-dependent
// lookup in the namespace of ChildCall; failures then show the fields in readable form.
void PrintTo(const ChildCall& call, std::ostream* out) {
  *out << "{line " << call.line << ", scopes [";
  for (uint32_t scope : call.scopes)
    *out << scope << " ";
  *out << "], def " << (call.def_line ? std::to_string(*call.def_line) : "none") << ", command "
       << call.command.value_or("none") << "}";
}

namespace {

// "cat a | wc" passes because the pipe lies after the first word, while "$CC" fails because the
// dollar sign is inside it. "X=1 git" with interpolation fails because git, once the assignment is
// dropped, still reaches the end of the text.
TEST(ShellProgramWord, FindsTheProgramOfACommandLine) {
  struct Case {
    std::string text;
    bool interpolated;
    std::optional<std::string> want;
  } cases[] = {
      {"FOO=1 BAR=2 make all", false, "make"},
      {"  \tls -l", false, "ls"},
      {"cat a | wc", false, "cat"},
      {"echo $HOME", false, "echo"},
      {"$CC -o x x.c", false, kNone},
      {"${TOOL} run", false, kNone},
      {"FOO='a b' make", false, kNone},  // a quoted assignment hides where the program starts
      {"FOO=1", false, kNone},
      {"a-b=1 make", false, "a-b=1"},  // not an assignment: "-" before the "="
      {"`which git` log", false, kNone},
      {"l\x01s", false, kNone},
      {"", false, kNone},
      {"git ", true, "git"},
      {"git", true, kNone},  // the interpolation may continue the program's name
      {"", true, kNone},
      {"X=1 git", true, kNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell_program_word(c.text, c.interpolated), c.want) << c.text;
}

TEST(PlainProgramName, KeepsTheNameUnlessItIsBlankOrUnsafe) {
  EXPECT_EQ(plain_program_name("git"), "git");
  EXPECT_EQ(plain_program_name("my tool"), "my tool");
  EXPECT_EQ(plain_program_name(" \t"), kNone);
  EXPECT_EQ(plain_program_name("a|b"), kNone);
  EXPECT_EQ(plain_program_name("a`b"), kNone);
  EXPECT_EQ(plain_program_name("git\n"), kNone);
  // Code point 133 lies in the 127 to 159 range; it is found by decoding characters, not by
  // testing single bytes.
  EXPECT_EQ(plain_program_name("git\u0085"), kNone);  // a C1 control character
}

// Builds a call attributed to its innermost scope, so def_line equals scopes.back(); without
// scopes def_line stays empty.
ChildCall call_at(uint32_t line, std::vector<uint32_t> scopes, std::optional<std::string> command) {
  ChildCall call;
  call.scopes = std::move(scopes);
  if (!call.scopes.empty()) call.def_line = call.scopes.back();
  call.line = line;
  call.command = std::move(command);
  return call;
}

TEST(PickChildCall, TakesTheFunctionsOwnCallsBeforeNestedOnes) {
  using Picked = std::optional<std::pair<uint32_t, std::optional<std::string>>>;
  std::vector<ChildCall> mixed = {call_at(4, {3}, "git"), call_at(5, {3}, "npm")};
  std::vector<ChildCall> same = {call_at(4, {3}, "git"), call_at(6, {3}, "git")};
  // The make call sits in the definition at 11, itself inside the one at 10; the ls call has no
  // scope and belongs to the top level.
  std::vector<ChildCall> nested = {call_at(12, {10, 11}, "make"), call_at(20, {}, "ls")};
  std::vector<ChildCall> outer_and_nested = {call_at(12, {10, 11}, "make"),
                                             call_at(14, {10}, kNone)};
  std::vector<ChildCall> unknown = {call_at(4, {3}, kNone), call_at(5, {3}, kNone)};

  EXPECT_EQ(pick_child_call(mixed, "f", 3), Picked());
  EXPECT_EQ(pick_child_call(same, "f", 3), Picked({4, "git"}));
  EXPECT_EQ(pick_child_call(unknown, "f", 3), Picked());
  EXPECT_EQ(pick_child_call(nested, "outer", 10), Picked({12, "make"}));
  EXPECT_EQ(pick_child_call(nested, "inner", 11), Picked({12, "make"}));
  // The call at 14 is outer's own, so it wins although its command is unknown and the nested
  // call's is known.
  EXPECT_EQ(pick_child_call(outer_and_nested, "outer", 10), Picked({14, kNone}));
  EXPECT_EQ(pick_child_call(nested, "<module>", 0), Picked({20, "ls"}));
  EXPECT_EQ(pick_child_call(nested, "(anonymous)", 1), Picked({20, "ls"}));
  EXPECT_EQ(pick_child_call(nested, "other", 0), Picked());
  EXPECT_EQ(pick_child_call({}, "f", 3), Picked());
}

TEST(ChildProcessRows, PointsEachFunctionWithEnoughChildTimeAtItsLaunch) {
  ScratchDir scratch;
  write_file(scratch.path() / "app/tools.py",
             "import subprocess\n\ndef lint():\n    subprocess.run(['ruff', 'check'])\n\n"
             "def both():\n    subprocess.run('git status', shell=True)\n"
             "    subprocess.run('npm test', shell=True)\n");
  FunctionTable table;
  table[{"app/tools.py", "lint", 3}].child_ms = 20;
  table[{"app/tools.py", "both", 6}].child_ms = 1500;
  // 19 of 2000 ms is 0.95 %, just under the 1 % limit, while lint's 20 ms meets it exactly.
  table[{"app/tools.py", "quiet", 9}].child_ms = 19;
  table[{"app/missing.py", "gone", 2}].child_ms = 100;

  std::vector<ChildProcess> rows =
      child_process_rows(table, 2000, scratch.path(), Language::Python);
  ASSERT_EQ(rows.size(), 3u);
  // Sorting by time fixes which row is at which index without relying on the table's order.
  std::sort(rows.begin(), rows.end(),
            [](const ChildProcess& a, const ChildProcess& b) { return a.ms < b.ms; });
  EXPECT_EQ(rows[0].command, "ruff");
  EXPECT_EQ(rows[0].file, "app/tools.py");
  EXPECT_EQ(rows[0].line, 4u);
  EXPECT_EQ(rows[0].function, "lint");
  EXPECT_EQ(rows[0].ms, 20);
  EXPECT_EQ(rows[0].share, 1);
  EXPECT_EQ(rows[1].function, "gone");
  EXPECT_EQ(rows[1].line, 2u);
  EXPECT_EQ(rows[1].command, kNone);
  EXPECT_EQ(rows[2].function, "both");
  EXPECT_EQ(rows[2].line, 6u);  // two different programs: the function's own line
  EXPECT_EQ(rows[2].command, kNone);
  EXPECT_EQ(rows[2].share, 75);

  EXPECT_TRUE(child_process_rows(table, 0, scratch.path(), Language::Python).empty());
  // More child time than the run (1500 of 1000 ms) still gives a share of at most 100.
  rows = child_process_rows(table, 1000, scratch.path(), Language::Python);
  // With a total of 1000 ms, quiet reaches 1.9 % and joins the other three.
  EXPECT_EQ(rows.size(), 4u);
  for (const ChildProcess& row : rows)
    EXPECT_EQ(row.share, std::min(100.0, row.ms / 10));
}

// Both files do start a process, and both rows hold half the run, so neither is dropped for its
// time; what remains is the fallback to the function's line.
TEST(ChildProcessRows, LanguagesWithoutAScannerKeepTheFunctionsLine) {
  ScratchDir scratch;
  write_file(scratch.path() / "main.go",
             "package main\nimport \"os/exec\"\nfunc run() {\n"
             "\texec.Command(\"git\").Run()\n}\n");
  write_file(scratch.path() / "tool.rb", "def run\n  system('git status')\nend\n");
  FunctionTable table;
  table[{"main.go", "main.run", 3}].child_ms = 50;
  table[{"tool.rb", "Object#run", 1}].child_ms = 50;
  for (Language language : {Language::Go, Language::Ruby}) {
    for (const ChildProcess& row : child_process_rows(table, 100, scratch.path(), language)) {
      EXPECT_EQ(row.command, kNone) << row.file;
      EXPECT_EQ(row.line, row.file == "main.go" ? 3u : 1u);
    }
  }
}

TEST(ScanChildCalls, ReadsOnlyPlainPathsBelowTheRoot) {
  ScratchDir scratch;
  std::filesystem::path root = scratch.path() / "repo";
  const char* launch = "import os\nos.system('ls')\n";
  write_file(root / "app/run.py", launch);
  write_file(scratch.path() / "outside.py", launch);
  write_file(root / "app/page.ts", "import { execSync } from 'child_process';\nexecSync('ls');\n");

  EXPECT_EQ(scan_child_calls(root, Language::Python, "app/run.py").size(), 1u);
  EXPECT_EQ(scan_child_calls(root, Language::Ts, "app/page.ts").size(), 1u);
  // Kept in a named string because the string_view in the list below only points at its
  // characters.
  const std::string absolute = (scratch.path() / "outside.py").string();
  // app/../app/run.py and ./app/run.py name a file that gave a call above, so only the spelling of
  // the path can make them empty.
  for (std::string_view path :
       {std::string_view("../outside.py"), std::string_view(absolute),
        std::string_view("app/../app/run.py"), std::string_view("./app/run.py"),
        std::string_view("C:/x.py"), std::string_view(""), std::string_view("app/nothing.py")}) {
    EXPECT_TRUE(scan_child_calls(root, Language::Python, path).empty()) << path;
  }
  EXPECT_TRUE(scan_child_calls(root, Language::Ruby, "app/run.py").empty());
  // The link's own path is plain and passes the path check, so the empty result has to come from
  // the read, whose target here lies outside the root.
  std::filesystem::create_symlink(scratch.path() / "outside.py", root / "app/link.py");
  EXPECT_TRUE(scan_child_calls(root, Language::Python, "app/link.py").empty());
}

}  // namespace
}  // namespace zelvane::profile
