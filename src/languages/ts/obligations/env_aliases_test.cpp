#include "languages/ts/obligations/env_aliases.h"

#include <gtest/gtest.h>

#include <string>

#include "syntax/grammar.h"

namespace zelvane::obligations::ts {
namespace {

struct AliasRun {
  EnvAliasSets sets;
  int rounds = 0;
};

AliasRun run_pass(const std::string& code, TsNameSet env_functions = {}) {
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::TypeScript, code);
  AliasRun result;
  result.sets.env_function_names = std::move(env_functions);
  result.rounds = run_env_alias_rounds(result.sets, tree.root(), tree.source());
  return result;
}

TEST(TsEnvAliases, RoundsGrowTheSets) {
  AliasRun simple = run_pass("const env = process.env; const port = env.PORT;");
  EXPECT_EQ(simple.sets.env_names, (TsNameSet{"env"}));
  EXPECT_EQ(simple.rounds, 2);

  AliasRun reversed =
      run_pass("function f() { return e.PORT } const e = p.env; const p = process;");
  EXPECT_EQ(reversed.sets.process_names, (TsNameSet{"p"}));
  EXPECT_EQ(reversed.sets.env_names, (TsNameSet{"e"}));
  EXPECT_EQ(reversed.rounds, 3);

  // Five aliases in reverse order: four rounds reach only so far.
  AliasRun chain = run_pass(
      "const a5 = a4; const a4 = a3; const a3 = a2; const a2 = a1; "
      "const a1 = process.env;");
  EXPECT_EQ(chain.rounds, 4);
  EXPECT_EQ(chain.sets.env_names, (TsNameSet{"a1", "a2", "a3", "a4"}));
}

TEST(TsEnvAliases, BindingForms) {
  struct Case {
    const char* code;
    TsNameSet process;
    TsNameSet env;
    TsNameSet meta;
  };
  for (const Case& c : std::vector<Case>{
           {"const { env } = process;", {}, {"env"}, {}},
           {"const { env: vars = {} } = process;", {}, {"vars"}, {}},
           {"const { argv } = process;", {}, {}, {}},
           {"const { env } = import.meta;", {}, {"env"}, {"env"}},
           {"const e = import.meta.env;", {}, {"e"}, {"e"}},
           {"const { env } = Bun; const b = Bun.env;", {}, {"env", "b"}, {}},
           {"async function f() { const { default: proc } = await import('node:process'); }",
            {"proc"},
            {},
            {}},
           {"const proc = require('process').default;", {"proc"}, {}, {}},
           {"const g = globalThis.process;", {"g"}, {}, {}},
           {"const c = env(ctx);", {}, {"c"}, {}},
           {"x = process.env;", {}, {"x"}, {}},
           {"x ||= process.env; obj.x = process.env; [a] = [process.env];", {}, {}, {}},
           {"const port = process.env.PORT;", {}, {}, {}},
           {"let process = 1; const e = process.env;", {}, {"e"}, {}},
       }) {
    AliasRun r = run_pass(c.code, {"env"});
    EXPECT_EQ(r.sets.process_names, c.process) << c.code;
    EXPECT_EQ(r.sets.env_names, c.env) << c.code;
    EXPECT_EQ(r.sets.meta_env_names, c.meta) << c.code;
  }
}

}  // namespace
}  // namespace zelvane::obligations::ts
