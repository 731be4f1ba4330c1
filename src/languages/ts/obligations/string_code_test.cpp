/*
 * Checks the string-code pass at two levels: `shell_env_names` directly on command text, and
 * `scan_string_code` on whole snippets. The `scan` helper parses a snippet, runs the import,
 * declaration and alias pre-passes, hands their results to the pass and flattens what it finds
 * into short strings. The tests then compare those strings with tables of expected lists, so the
 * order of the findings counts as well as their content. Positive and negative snippets sit side
 * by side, which pins down where the pass has to stay silent.
 */
#include "languages/ts/obligations/string_code.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "obligations/ledger.h"
#include "syntax/grammar.h"

namespace zelvane::obligations::ts {
namespace {

using Texts = std::vector<std::string>;

// Shortens the long caveat texts so that the expected lists stay readable. A text that is none of
// the four constants comes back whole, so an unexpected caveat shows itself in the failure output.
std::string_view short_text(std::string_view text) {
  if (text == kEvalCaveat) return "eval";
  if (text == kMaybeShellCaveat) return "maybe-shell";
  if (text == kIndirectCaveat) return "indirect";
  if (text == kRuntimeCommandCaveat) return "runtime";
  return text;
}

// "NAME@line" per environment read, "family:caveat@line" per caveat.
Texts scan(const std::string& code) {
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::TypeScript, code);
  std::string_view source = tree.source();
  LineStarts starts = ts_line_starts(source);
  TsModuleImports imports = collect_module_imports(tree.root(), source, starts);
  DeclaredNames declared = collect_declared_names(tree.root(), source);
  BoundAliases aliases = collect_bound_aliases(tree.root(), source);
  // The inputs hold pointers to the locals above, so each pre-pass result needs a name and has to
  // live until the scan is done.
  StringCodeInputs inputs{source, &starts, &imports.imports, &declared, &aliases};
  StringCodeFindings findings;
  scan_string_code(inputs, tree.root(), findings);
  Texts out;
  // Reads are listed before caveats whatever their order in the snippet: `'echo $HOME ' + dir`
  // gives `HOME@2` and then `env:runtime@2`.
  for (const Fact& fact : findings.found) {
    EXPECT_EQ(fact.detail, "expanded by a shell command");
    out.push_back(fmt::format("{}@{}", fact.name, fact.line));
  }
  for (const FamilyNote& note : findings.caveats)
    out.push_back(
        fmt::format("{}:{}@{}", family_spelling(note.family), short_text(note.text), note.line));
  return out;
}

TEST(TsStringCode, ShellVariableNames) {
  struct Case {
    const char* command;
    Texts names;
    bool indirect;
  };
  // Names the command sets itself (an assignment, a loop variable, the targets of `read`) are not
  // environment reads. Single quotes stop expansion, but an apostrophe inside double quotes is
  // plain text.
  for (const Case& c : std::vector<Case>{
           {"echo $HOME $HOME ${USER:-x}", {"HOME", "USER"}, false},
           {"FOO=1; echo $FOO", {}, false},
           {"for X in a b; do echo $X; done", {}, false},
           {"read -p prompt NAME; echo $NAME $REPLY", {}, false},
           {"echo '$HOME' $'$PATH' \\$X", {}, false},
           {"echo \"it's $HOME\"", {"HOME"}, false},
           {"echo ${!ref}", {}, true},
           {"echo ${#NAME} ${#}", {"NAME"}, false},
           {"echo $1 $@ $? $_", {}, false},
           {"echo ${A:-$B}", {"A", "B"}, false},
       }) {
    ShellEnvNames found = shell_env_names(c.command);
    EXPECT_EQ(found.names, c.names) << c.command;
    EXPECT_EQ(found.indirect, c.indirect) << c.command;
  }
}

TEST(TsStringCode, LaunchersAndShellUse) {
  struct Case {
    const char* code;
    Texts found;
  };
  // A plain `spawn` expands nothing, a literal `shell: true` makes it a shell, and options that
  // are not literal give the `maybe-shell` caveat in place of names. Aliases count in either order
  // of declaration, and a parameter named `exec` hides the import.
  for (const Case& c : std::vector<Case>{
           {"import { exec } from 'child_process';\nexec('echo $HOME $HOME ${USER:-x}');",
            {"HOME@2", "USER@2"}},
           {"import { exec } from 'child_process';\nexec('echo $HOME ' + dir);",
            {"HOME@2", "env:runtime@2"}},
           {"import { exec } from 'child_process';\nconst C = 'echo $A';\nexec(C);", {"A@3"}},
           {"import { exec } from 'child_process';\nexec('echo ${!ref}');", {"env:indirect@2"}},
           {"import { spawn } from 'child_process';\nspawn('sh', ['-c', 'echo $TOKEN']);", {}},
           {"import { spawn } from 'child_process';\n"
            "spawn('sh', ['-c', 'echo $TOKEN'], { shell: true });",
            {"TOKEN@2"}},
           {"import { spawn } from 'child_process';\n"
            "spawn('sh', ['-c', 'echo $TOKEN'], { shell: useShell });",
            {"env:maybe-shell@2"}},
           {"import { spawn } from 'child_process';\nspawn('sh', ['-c', 'echo $TOKEN'], opts);",
            {"env:maybe-shell@2"}},
           {"import * as cp from 'child_process';\ncp.execSync(`ls $DIR`);", {"DIR@2"}},
           {"const cp = require('child_process');\ncp.exec('echo $HOME');", {"HOME@2"}},
           {"import { promisify } from 'util';\nimport { exec } from 'child_process';\n"
            "const run = promisify(exec);\nrun('echo $HOME');",
            {"HOME@4"}},
           {"import { exec } from 'child_process';\nconst b = a;\nconst a = exec;\nb('echo $X');",
            {"X@4"}},
           {"import { exec } from 'child_process';\nfunction f(exec) { exec('echo $HOME'); }", {}},
           {"import { $ } from 'zx';\n$`echo $HOME ${x}`;", {"HOME@2"}},
           {"import 'zx/globals';\n$`echo $HOME`;", {"HOME@2"}},
           {"$`echo $HOME`;", {}},
           {"import 'zx/globals';\nawait $`echo $HOME`;", {"HOME@2"}},
           {"const $ = make();\n$`echo $HOME`;", {}},
           {"Bun.$`echo $HOME`;", {"HOME@1"}},
           {"import { $ } from 'execa';\n$({ shell: true })`echo $HOME`;", {"HOME@2"}},
           {"import { $ } from 'execa';\n$({ shell: false })`echo $HOME`;", {}},
           {"import { $ } from 'zx';\n$.sync`echo $HOME`;", {"HOME@2"}},
       }) {
    EXPECT_EQ(scan(c.code), c.found) << c.code;
  }
}

// The tag is a chain of 100,000 calls, deep enough to exhaust the stack of a walk that recurses
// without a limit. The scan has to end without a finding.
TEST(TsStringCode, LongCallChainsAreBounded) {
  std::string code = "import { $ } from 'zx';\nf";
  for (int i = 0; i < 100000; ++i)
    code += "()";
  code += "`echo $HOME`;";
  EXPECT_EQ(scan(code), Texts{});
}

TEST(TsStringCode, CodeRunFromStrings) {
  // One evaluated string yields one caveat for each of the four families, in this order.
  const Texts four = {"env:eval@1", "command:eval@1", "flag:eval@1", "route:eval@1"};
  for (const char* code :
       {"eval(code);", "(0, eval)(code);", "globalThis.eval(code);", "new Function(a, body);",
        "import * as vm from 'vm'; vm.runInNewContext(src);",
        "import { runInThisContext } from 'node:vm'; runInThisContext(src);",
        "new Worker(src, { eval: true });"}) {
    EXPECT_EQ(scan(code), four) << code;
  }
  // No argument, a literal `eval: false`, a local function named `eval` and a method of another
  // object each give no caveat.
  for (const char* code : {"eval();", "new Worker(f, { eval: false });",
                           "function eval(x) {}\neval(x);", "other.eval(code);"}) {
    EXPECT_EQ(scan(code), Texts{}) << code;
  }
}

}  // namespace
}  // namespace zelvane::obligations::ts
