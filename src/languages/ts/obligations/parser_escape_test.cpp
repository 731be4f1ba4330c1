/*
 * Runs the escape walk over short TypeScript snippets and compares what it appends with compact
 * expected lists. `escapes` parses a snippet, sets up the inputs the walk needs with fixed names
 * and small stand-alone predicates, runs the walk, and flattens caveats and argument notes into
 * strings. The comparisons are ordered, so an expected list has to follow the order in which
 * `escapes` writes its results.
 */
#include "languages/ts/obligations/parser_escape.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "obligations/ledger.h"
#include "syntax/grammar.h"

namespace zelvane::obligations::ts {
namespace {

using syntax::node_kind;
using Texts = std::vector<std::string>;

// A text that matches none of the four constants comes back whole, so an unexpected message shows
// up in full in the failed comparison.
std::string_view short_text(std::string_view text) {
  if (text == kParserEscapeText) return "parser";
  if (text == kProcessEscapeText) return "process";
  if (text == kEnvExportText) return "env";
  if (text == kArgvExportText) return "argv";
  return text;
}

// "family:text:line" per caveat and "note:text:line" per argv note, texts shortened.
Texts escapes(const std::string& code, bool commander = true) {
  // The tree has to outlive the walk: the nodes, the source view and the predicates below all read
  // through it.
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::TypeScript, code);
  std::string_view source = tree.source();
  LineStarts starts = ts_line_starts(source);
  // `process_names` stays empty, so the snippets that use plain `process` check that the walk
  // knows the global without being told. `env` and `args` are tracked in every snippet, which is
  // why exporting `env` is reported even where it holds the number 1.
  TsNameSet process_names, env_names{"env"}, argv_names{"args"};
  DeclaredNames declared = collect_declared_names(tree.root(), source);
  ParserEscapeInputs inputs;
  inputs.source = source;
  inputs.line_starts = &starts;
  inputs.process_names = &process_names;
  inputs.env_names = &env_names;
  inputs.argv_names = &argv_names;
  inputs.declared = &declared;
  inputs.commander_imported = commander;
  inputs.is_parser_name = [](std::string_view name) { return name == "program" || name == "sub"; };
  // A chain is judged by the call at its base: `yargs(hideBin(process.argv)).command('a')` counts
  // as a parser because its innermost callee is `yargs`.
  inputs.is_parser_call = [source](TSNode call) {
    TSNode base = ts_call_chain_base(call);
    std::optional<TsCall> view = ts_call(base);
    return node_kind(base) == "call_expression" && view &&
           syntax::node_text(view->callee, source) == "yargs";
  };
  inputs.is_env_object_expression = [source, &process_names](TSNode expression) {
    return is_env_member(expression, process_names, source);
  };
  ParserEscapeFindings findings;
  run_parser_escape_visitor(inputs, ts_named_nodes(tree.root(), source.size()), findings);
  // Caveats are written before notes, whatever order the walk met them in, so `env:process:1`
  // precedes `note:process:1` in the tables.
  Texts out;
  for (const FamilyNote& c : findings.caveats)
    out.push_back(fmt::format("{}:{}:{}", family_spelling(c.family), short_text(c.text), c.line));
  for (const auto& [line, text] : findings.argv_notes)
    out.push_back(fmt::format("note:{}:{}", short_text(text), line));
  return out;
}

// One escaping parser makes two families incomplete, hence the command and flag pair. Storing
// `program` in a plain name or adding `sub` to another parser reports nothing.
TEST(TsParserEscape, ParserObjects) {
  EXPECT_EQ(escapes("module.exports = program;"), (Texts{"command:parser:1", "flag:parser:1"}));
  EXPECT_EQ(escapes("program.parse(); const p = program;"), Texts{});
  EXPECT_EQ(escapes("program.addCommand(sub);"), Texts{});
  EXPECT_EQ(escapes("register(program);"), (Texts{"command:parser:1", "flag:parser:1"}));
  EXPECT_EQ(escapes("export default yargs(hideBin(process.argv)).command('a');"),
            (Texts{"command:parser:1", "flag:parser:1"}));
  EXPECT_EQ(escapes("run(new Command());", false), Texts{});
  EXPECT_EQ(escapes("run(new commander.Command());", true),
            (Texts{"command:parser:1", "flag:parser:1"}));
}

// An escaping process object costs both the environment and the arguments, so it gives a caveat
// and a note. Neighbouring rows mark the borders: `process['env']` has a readable key while
// `process[key]` has not, `x = process` stays in a plain name while `obj.p = process` does not,
// and a parameter called `process` hides the global.
TEST(TsParserEscape, ProcessEnvironmentAndArgv) {
  struct Case {
    const char* code;
    Texts found;
  };
  for (const Case& c : std::vector<Case>{
           {"doSomething(process);", {"env:process:1", "note:process:1"}},
           {"process.exit(1); typeof process; if (process) {} const p = process;", {}},
           {"process[key];", {"env:process:1", "note:process:1"}},
           {"process['env'];", {}},
           {"x = process;", {}},
           {"obj.p = process;", {"env:process:1", "note:process:1"}},
           {"const [a] = process;", {"env:process:1", "note:process:1"}},
           {"process || fallback;", {"env:process:1", "note:process:1"}},
           {"process && process.env;", {}},
           {"function f(process) { run(process); }", {}},
           {"run(globalThis.process);", {"env:process:1", "note:process:1"}},
           {"export const vars = process.env;", {"env:env:1"}},
           {"const env = 1;\nexport { env };", {"env:env:2"}},
           {"export { args };", {"note:argv:1"}},
           {"export { argv } from 'node:process';", {"note:argv:1"}},
           {"export { default as p } from 'process';", {"env:process:1", "note:process:1"}},
           {"export { env } from 'process';", {"env:env:1"}},
           {"export * from 'process';", {"env:process:1", "note:process:1"}},
           {"import('process').then(m => m.env);", {"env:process:1", "note:process:1"}},
           {"async function f() { const m = await import('process'); }", {}},
           {"async function f() { foo(await import('process')); }",
            {"env:process:1", "note:process:1"}},
           {"run(require('node:process'));", {"env:process:1", "note:process:1"}},
       }) {
    EXPECT_EQ(escapes(c.code), c.found) << c.code;
  }
}

}  // namespace
}  // namespace zelvane::obligations::ts
