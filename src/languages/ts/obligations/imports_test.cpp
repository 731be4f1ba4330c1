/*
 * Checks both readings of a file's imports. The import table is flattened into short strings and
 * compared with a hand-written table of import forms. The risk-scan list has no hand-written
 * answers: collect_import_refs must give the same entries, in the same order, as the front end's
 * scan of the same tree, once from a node list and once from a walk.
 */
#include "languages/ts/obligations/imports.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "languages/ts/front/scan.h"
#include "syntax/grammar.h"

namespace zelvane::obligations::ts {
namespace {

using Texts = std::vector<std::string>;

// "package line [local=imported ...]" per record, "package line flags" per reference.
struct Listed {
  Texts records;
  Texts references;
};

// The tree lives only as long as this call, so the lists are turned into strings of their own
// before it ends.
Listed list(const std::string& code, bool with_lines = true) {
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::TypeScript, code);
  LineStarts starts = with_lines ? ts_line_starts(tree.source()) : LineStarts{};
  TsModuleImports found = collect_module_imports(tree.root(), tree.source(), starts);
  Listed listed;
  for (const TsImportRecord& record : found.imports) {
    std::string text = fmt::format("{} {}", record.package, record.line);
    for (const TsImportBinding& b : record.bindings)
      text += fmt::format(" {}={}", b.local, b.imported.value_or("*"));
    listed.records.push_back(text);
  }
  for (const TsPackageReference& ref : found.packages)
    listed.references.push_back(fmt::format("{} {}{}{}", ref.package, ref.line,
                                            ref.builtin_prefix ? " builtin" : "",
                                            ref.unbound ? " unbound" : ""));
  return listed;
}

TEST(TsImportTable, ImportForms) {
  struct Case {
    const char* code;
    Texts records;
    Texts references;
  };
  // Records and references are written out separately because one can exist without the other.
  // `import { type A }` has a record but no reference, `export * from "m"` a reference but no
  // record, and a `require` of a computed name has neither. The first row starts with a newline so
  // that its line number is 2 and not the default of the other rows.
  for (const Case& c : std::vector<Case>{
           {"\nconst x = require(\"m\");", {"m 2 x=*"}, {"m 2"}},
           {"const { a, b: c, ...rest } = require(\"m\");", {"m 1 a=a c=b"}, {"m 1"}},
           {"const { a = 1 } = require(\"m\");", {"m 1 a=a"}, {"m 1"}},
           {"const d = require(\"m\").default;", {"m 1 d=default"}, {"m 1"}},
           {"const e = require(\"m\")[k];", {"m 1 e=*"}, {"m 1"}},
           {"const { a } = require(\"m\").sub;", {"m 1 a=a"}, {"m 1"}},
           {"const [a] = require(\"m\");", {"m 1"}, {"m 1"}},
           {"foo(require(\"m\"));", {"m 1"}, {"m 1 unbound"}},
           {"require(\"m\");", {"m 1"}, {"m 1 unbound"}},
           {"require?.(\"m\");", {"m 1"}, {"m 1 unbound"}},
           {"require(\"a\" + b); require(\"m\", o); require(name);", {}, {}},
           {"import \"m\";", {"m 1"}, {"m 1 unbound"}},
           {"import {} from \"m\";", {"m 1"}, {"m 1"}},
           {"import { type A } from \"m\";", {"m 1 A=A"}, {}},
           {"import type { A } from \"m\";", {}, {}},
           {"import d, * as ns from \"node:process\";",
            {"process 1 d=* ns=*"},
            {"process 1 builtin"}},
           {"import { argv as av, 'x-y' as xy } from \"process\";",
            {"process 1 av=argv xy=x-y"},
            {"process 1"}},
           {"import x = require(\"m\");", {"m 1 x=*"}, {"m 1"}},
           {"import type x = require(\"m\");", {"m 1 x=*"}, {}},
           {"import x = A.B;", {}, {}},
           {"import(\"node:fs\");", {"fs 1"}, {"fs 1 builtin unbound"}},
           {"import(`bun:sqlite`); import(`./${a}`);",
            {"bun:sqlite 1"},
            {"bun:sqlite 1 builtin unbound"}},
           {"export * from \"m\"; export { a } from \"n\";", {}, {"m 1", "n 1"}},
           {"export type { a } from \"m\"; export { type b } from \"n\";", {}, {}},
           {"import { Command } from \"@commander-js/extra-typings\";",
            {"@commander-js/extra-typings 1 Command=Command"},
            {"@commander-js/extra-typings 1"}},
           {"function f() { const y = require('yargs/helpers'); }", {"yargs 1 y=*"}, {"yargs 1"}},
       }) {
    Listed listed = list(c.code);
    EXPECT_EQ(listed.records, c.records) << c.code;
    EXPECT_EQ(listed.references, c.references) << c.code;
  }
  // With an empty line table the line falls to 0, while package and bindings stay the same.
  Listed lineless = list("const x = require(\"m\");", false);
  EXPECT_EQ(lineless.records, (Texts{"m 0 x=*"}));
}

// "specifier type_only dynamic" per import the risk scan of the tree lists, or the list read
// from the named nodes.
Texts import_refs(const std::vector<model::ImportRef>& refs) {
  Texts texts;
  // from_name is printed although collect_import_refs does not set it, so a scan entry with
  // another value there fails the comparison.
  for (const model::ImportRef& ref : refs)
    texts.push_back(
        fmt::format("{} {}{}{}", ref.specifier, ref.type_only, ref.dynamic, ref.from_name));
  return texts;
}

TEST(TsImportRefs, ListWhatTheRiskScanOfTheTreeLists) {
  // The grammar is part of the case because the same text can parse differently: JSX needs Tsx.
  // The rows also cover calls that only look like imports, commented-out and quoted ones, an
  // escaped specifier, and broken source with an unclosed call and an empty `from`.
  struct Case {
    syntax::Grammar grammar;
    std::string code;
  } const cases[] = {
      {syntax::Grammar::TypeScript,
       "import a from 'a'; import type { B } from 'b'; import { type C } from 'c';\n"
       "import 'd'; export * from './e'; export type { F } from './f'; export { g } from 'g';\n"
       "export const h = 1; import i = require('i'); export * as j from 'j';"},
      {syntax::Grammar::TypeScript,
       "const k = require('k'); function f() { return require(`l`) + import('m'); }\n"
       "type T = typeof import('n'); let u: import('o').P; require(p); require(); import(q);\n"
       "obj.require('r'); (require)('s'); require('t', 'u'); new require('v');"},
      {syntax::Grammar::TypeScript,
       "declare module 'w' { import x from 'x'; export = x; }\nnamespace N { const y = "
       "require('y'); }\nimport z from \"\\u007a\";"},
      {syntax::Grammar::Tsx, "import A from 'a'; const e = <A b={require('b')}>{import('c')}</A>;"},
      {syntax::Grammar::JavaScript,
       "const a = require('a'\nimport b from 'b';\nexport { c } from ;\nrequire('d');"},
      {syntax::Grammar::JavaScript, "// require('a')\n/* import b from 'b' */\n'require(\"c\")';"},
  };
  for (const Case& c : cases) {
    // One tree serves the scan and both readers, so a difference between them cannot come from
    // parsing.
    syntax::SyntaxTree tree = syntax::parse_source(c.grammar, c.code);
    // The scan supplies the expected list, so a new case needs only a grammar and source text.
    Texts scanned = import_refs(::zelvane::ts::scan_ts_tree(tree).imports);
    EXPECT_EQ(import_refs(collect_import_refs(ts_named_nodes(tree.root(), tree.source().size()),
                                              tree.source())),
              scanned)
        << c.code;
    // A large file's readers walk the tree instead of a list.
    EXPECT_EQ(import_refs(collect_import_refs(ts_walked_nodes(tree.root()), tree.source())),
              scanned)
        << c.code;
  }
}

}  // namespace
}  // namespace zelvane::obligations::ts
