/*
 * Checks the import, route, member-path and Commander queries on small sources. Snippets are
 * parsed and run through the real pre-passes, so these tests also depend on how imports,
 * declarations and Commander uses are collected. The route cases instead build import records by
 * hand, since those rules look just at packages and paths.
 */
#include "languages/ts/obligations/visitor_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/grammar.h"

namespace zelvane::obligations::ts {
namespace {

using syntax::node_kind;

// A parsed file with its import table and declared names.
struct File {
  syntax::SyntaxTree tree;
  TsModuleImports found;
  DeclaredNames declared;
  // `code` is moved into the tree, so the body reads the text back through `tree.source()`. The
  // tree must be built before the two passes run over it.
  explicit File(std::string code)
      : tree(syntax::parse_source(syntax::Grammar::TypeScript, std::move(code))) {
    found = collect_module_imports(tree.root(), tree.source(), ts_line_starts(tree.source()));
    declared = collect_declared_names(tree.root(), tree.source());
  }
  const std::vector<TsImportRecord>& imports() const { return found.imports; }
  // Takes the first named child of the last statement, so the snippet must end in an expression
  // statement. An empty program would make the index wrap below zero.
  TSNode last_expression() const {
    TSNode program = tree.root();
    TSNode statement = ts_node_named_child(program, ts_node_named_child_count(program) - 1);
    return ts_node_named_child(statement, 0);
  }
};

TEST(TsVisitorSupport, ImportQueries) {
  File f(
      "import a from './cmd';\n"
      "import b from '../lib';\n"
      "import c from '/abs/x';\n"
      "import d from '#internal/x';\n"
      "import { program as e } from 'commander';\n"
      "import fs from 'node:fs';\n"
      "import { parseArgs } from 'node:util';\n"
      "import { createServer as serve } from 'http';\n"
      "import minimist from 'minimist';\n"
      "const m2 = require('minimist');\n");
  for (const char* name : {"a", "b", "c", "d"})
    EXPECT_TRUE(import_is_local(f.imports(), name));
  // Covers both ways to get false: `e` and `fs` come from packages, and no import binds `zz`.
  for (const char* name : {"e", "fs", "zz"})
    EXPECT_FALSE(import_is_local(f.imports(), name));
  // The source says `node:fs`, so this also checks that the prefix is gone from the recorded
  // package.
  EXPECT_EQ(import_package_of(f.imports(), "fs"), "fs");
  EXPECT_EQ(import_origin(f.imports(), "e"),
            (std::make_pair(std::string("commander"), std::optional<std::string>("program"))));
  EXPECT_TRUE(find_parse_args_import(f.imports(), "parseArgs"));
  EXPECT_TRUE(find_create_server_import(f.imports(), "serve"));
  EXPECT_FALSE(find_create_server_import(f.imports(), "fs"));
  // The `http` import is what makes this true; none of the other packages in the snippet is in the
  // server lists.
  EXPECT_TRUE(imports_server_framework(f.imports()));

  std::set<std::string> reported;
  auto undetected = undetected_arg_parsers(f.imports(), reported);
  ASSERT_EQ(undetected.size(), 1u);
  // The import stands on the ninth line, counted from one. The `require` of the same package on
  // the tenth adds no second entry.
  EXPECT_EQ(undetected[0], (std::make_pair(std::string("minimist"), 9u)));
  // Passing the same set again shows that `reported` suppresses packages found earlier.
  EXPECT_TRUE(undetected_arg_parsers(f.imports(), reported).empty());

  File hono("import { env } from 'hono/adapter';\n");
  TsNameSet names;
  collect_env_function_imports(hono.imports(), hono.declared, names);
  EXPECT_EQ(names, (TsNameSet{"env"}));
  // The inner `env` lives in another scope, yet it still counts as a second binding and removes
  // the import from the result.
  File shadowed("import { env } from 'hono/adapter';\nfunction f() { const env = 1; }\n");
  TsNameSet none;
  collect_env_function_imports(shadowed.imports(), shadowed.declared, none);
  EXPECT_TRUE(none.empty());

  File modules(
      "import * as cp from 'child_process';\n"
      "import { exec } from 'child_process';\n"
      "cp;\n");
  // The named import of `exec` from the same package must not disturb the lookup of `cp`, which is
  // a namespace binding.
  EXPECT_TRUE(ts_is_module_object(modules.imports(), modules.declared, modules.last_expression(),
                                  "child_process", modules.tree.source()));
  File named("import { exec } from 'child_process';\nexec;\n");
  EXPECT_FALSE(ts_is_module_object(named.imports(), named.declared, named.last_expression(),
                                   "child_process", named.tree.source()));
  // The outer parentheses make the test cover unwrapping as well as the `node:` prefix.
  File required("(require('node:child_process'));\n");
  EXPECT_TRUE(ts_is_module_object(required.imports(), required.declared, required.last_expression(),
                                  "child_process", required.tree.source()));
}

TEST(TsVisitorSupport, FileRouteConventions) {
  std::vector<TsImportRecord> none;
  // The bindings are left empty because the route rules read nothing but the package.
  std::vector<TsImportRecord> react{{"react", {}, 1}};
  std::vector<TsImportRecord> next{{"next", {}, 1}};
  struct Case {
    const char* path;
    const std::vector<TsImportRecord>* imports;
    std::optional<std::string> pattern;
  };
  // Several rows change one input at a time: `pages/index.tsx` is a route with React and none
  // without it, and `middleware.ts` matches under `src` but not under `lib`. The last row uses
  // backslashes to cover the separator change.
  for (const Case& c : std::vector<Case>{
           {"app/blog/page.tsx", &none, "app/**/page"},
           {"app/page.css", &none, std::nullopt},
           {"page.tsx", &none, std::nullopt},
           {"route.ts", &none, std::nullopt},
           {"app/api/route.ts", &none, "app/**/route"},
           {"pages/index.tsx", &react, "pages/**"},
           {"pages/index.tsx", &none, std::nullopt},
           {"pages/_app.tsx", &react, std::nullopt},
           {"pages/api/users.ts", &none, "pages/api/**"},
           {"src/middleware.ts", &next, "middleware"},
           {"lib/middleware.ts", &next, std::nullopt},
           {"server/api/hello.ts", &none, "server/api/**"},
           {"src/routes/+server.ts", &none, "**/+server"},
           {"app/routes/index.tsx", &none, "app/routes/**"},
           {"src\\routes\\blog\\+page.server.ts", &none, "src/routes/**/+page.server"},
       }) {
    // Printing the path tells which row failed, as the rows share one assertion.
    EXPECT_EQ(file_route_convention(c.path, *c.imports), c.pattern) << c.path;
  }
}

TEST(TsVisitorSupport, RequestPathsAndPrePassQueries) {
  File f("req.headers['x-y'];");
  EXPECT_EQ(member_path_names(f.last_expression(), f.tree.source()),
            (std::vector<std::string>{"req", "headers", "x-y"}));
  // `url` is read from the result of a call, so the chain has no root identifier and no path is
  // given.
  File call("req.get().url;");
  EXPECT_FALSE(member_path_names(call.last_expression(), call.tree.source()));
  EXPECT_TRUE(is_request_path_read({"req", "url"}));
  EXPECT_TRUE(is_request_path_read({"ctx", "request", "path"}));
  EXPECT_FALSE(is_request_path_read({"req", "body"}));

  // `build` is added before its declaration, which shows that source order does not matter to the
  // collected uses.
  File program(
      "program.addCommand(build);\n"
      "const build = new Command('b');\n"
      "const lone = new Command('l');\n"
      "new Command('c').command('x');\n"
      "new Command('z');\n");
  CommanderProgramUses uses =
      collect_commander_programs(program.tree.root(), program.tree.source());
  // Builds the half-open span of the first occurrence. The text must occur in the source, or the
  // offset would be meaningless.
  auto span_of = [&](std::string_view text) {
    std::size_t at = program.tree.source().find(text);
    return TsSpan{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + text.size())};
  };
  // The commands cover the outcomes in turn: `b` is added by name, `l` is bound but unused, `c`
  // starts a chain, and `z` is neither bound nor chained.
  EXPECT_FALSE(command_is_standalone(uses, span_of("new Command('b')")));
  EXPECT_TRUE(command_is_standalone(uses, span_of("new Command('l')")));
  EXPECT_FALSE(command_is_standalone(uses, span_of("new Command('c')")));
  EXPECT_TRUE(command_is_standalone(uses, span_of("new Command('z')")));

  EXPECT_TRUE(is_noted_type_library("@nestjs/config"));
  EXPECT_FALSE(is_noted_type_library("express"));
  // `imports_server_framework` accepts this package by prefix; here an exact name is needed.
  EXPECT_FALSE(is_noted_type_library("apollo-server-express"));
}

}  // namespace
}  // namespace zelvane::obligations::ts
