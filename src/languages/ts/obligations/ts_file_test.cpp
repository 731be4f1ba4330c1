/*
 * Feeds small TS and JS sources to the module reader and compares what comes back as lists of
 * short strings, so that order, detail and line are checked together. The first tests fix the
 * results for ES exports, `export =`, CommonJS, merging, error sites and imports. The nesting test
 * covers the limits and broken code. The last two compare two routes to one result: the walk over
 * listed nodes with the walk over the tree, and `read_ts_file` with the separate readers.
 */
#include "languages/ts/obligations/ts_file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "languages/ts/front/scan.h"
#include "languages/ts/front/syntax.h"
#include "languages/ts/obligations/named_nodes.h"
#include "syntax/grammar.h"

namespace zelvane::obligations {
namespace {

using Texts = std::vector<std::string>;

// "name detail line" per export, "line text" per note, for compact comparisons.
Texts exports_of(const FileSurface& surface) {
  // A missing detail is shown as `-`, which keeps it apart from an empty one.
  Texts out;
  for (const SurfaceExport& e : surface.exports)
    out.push_back(fmt::format("{} [{}] {}", e.name, e.detail.value_or("-"), e.line));
  return out;
}

Texts notes_of(const std::vector<LineNote>& notes) {
  Texts out;
  for (const LineNote& note : notes)
    out.push_back(fmt::format("{} {}", note.line, note.text));
  return out;
}

// Gives "function | text | line" for each place that throws, exits or rejects.
Texts sites_of(const FileSurface& surface) {
  Texts out;
  for (const ErrorPathSite& site : surface.error_paths)
    out.push_back(fmt::format("{} | {} | {}", site.function, site.text, site.line));
  return out;
}

// The number after each source line is its line in the parsed text, for reading the expected
// values below.
TEST(TsFileExports, EsModuleStatements) {
  FileSurface surface = ts_file_exports_entry("src/mod.ts",
                                              "import { x } from './x';\n"                 // 1
                                              "export * from './a';\n"                     // 2
                                              "export * from '../b';\n"                    // 3
                                              "export * from '.';\n"                       // 4
                                              "export * from 'pkg';\n"                     // 5
                                              "export * as ns from './c';\n"               // 6
                                              "export type * from './t';\n"                // 7
                                              "export type { T } from './t';\n"            // 8
                                              "export function f() {}\n"                   // 9
                                              "const v = 1, g = () => 1;\n"                // 10
                                              "enum Color { Red }\n"                       // 11
                                              "class Point { norm() { return 1; } }\n"     // 12
                                              "export { f, v, Color, x as y, Point };\n"   // 13
                                              "export { a as b } from './m';\n"            // 14
                                              "export const k = 2, h = function () {};\n"  // 15
                                              "export default class extends Base {\n"      // 16
                                              "  run() {}\n"                               // 17
                                              "}\n");
  // The pinned grammar reads `export type * from` as an error node; it is no syntax error.
  EXPECT_EQ(surface.syntax_errors, 0u);
  EXPECT_EQ(exports_of(surface), (Texts{
                                     "f [-] 9",
                                     "h [-] 15",
                                     "v [value] 13",
                                     "Color [enum] 13",
                                     "y [binding] 13",
                                     "Point.norm [method] 12",
                                     "b [re-export of a from './m'] 14",
                                     "k [value] 15",
                                     "default [-] 16",
                                     "default.run [method] 17",
                                 }));
  EXPECT_EQ(notes_of(surface.star_reexports), (Texts{"2 ./a", "3 ../b"}));
  EXPECT_EQ(notes_of(surface.caveats),
            (Texts{"4 `export * from '.'` re-exports names this scan does not list",
                   "5 `export * from 'pkg'` re-exports names this scan does not list",
                   "6 `export * as ns from './c'` re-exports names this scan does not list"}));
}

// Runs through the branches for `export =` and `export default`, one small file per case.
TEST(TsFileExports, ExportAssignmentsAndDefaults) {
  struct Case {
    const char* code;
    Texts exports;
    Texts caveats;
  };
  // `export = { a: 1 }` gives `default` alone, without its key. For `export = C` the entry has the
  // line of the statement, 2, while `default.m` has the line of the method, 1. `make()` is neither
  // a literal form nor an identifier, so it leaves just a caveat.
  for (const Case& c : std::vector<Case>{
           {"export = { a: 1 };", {"default [export =] 1"}, {}},
           {"export = function () {};", {"default [export =] 1"}, {}},
           {"export = make();", {}, {"1 `export =` of an expression the scan cannot read"}},
           {"class C { m() {} }\nexport = C;",
            {"default [export = C] 2", "default.m [method] 1"},
            {}},
           // The unit reader lists the function under its own name too.
           {"export default function named() {}", {"named [-] 1", "default [named] 1"}, {}},
           {"const v = 1;\nexport default v;", {"default [v] 2"}, {}},
           {"export default 1 + 2;", {"default [-] 1"}, {}},
           {"export default interface I {}", {}, {}},
       }) {
    // The `.ts` name matters because it decides how the text is parsed, and `export =` and
    // `interface` are TypeScript syntax.
    FileSurface surface = ts_file_exports_entry("m.ts", c.code);
    EXPECT_EQ(exports_of(surface), c.exports) << c.code;
    EXPECT_EQ(notes_of(surface.caveats), c.caveats) << c.code;
  }
}

// Mixes assignments whose names can be read with forms that are merely known to export something.
// The first kind must show up as exports, the second as caveats.
TEST(TsFileExports, CommonJsAssignments) {
  FileSurface surface =
      ts_file_exports_entry("lib.js",
                            "class Engine {}\n"                                     // 1
                            "module.exports = { a, b: 1, ...rest, [k]: 2 };\n"      // 2
                            "exports.c = exports.d = 1;\n"                          // 3
                            "exports['e'] = 1;\n"                                   // 4
                            "exports[key] = 1;\n"                                   // 5
                            "module.exports.x = 1;\n"                               // 6
                            "function setup() { exports.run = function () {}; }\n"  // 7
                            "const e = exports;\n"                                  // 8
                            "Object.assign(exports, { p: 1 }, other);\n"            // 9
                            "Object.defineProperty(exports, 'q', {});\n"            // 10
                            "Object.freeze(module.exports);\n"                      // 11
                            "module.exports.Engine = Engine;\n"                     // 12
                            "module.exports = {};\n"                                // 13
                            "eval('x');\n");                                        // 14
  EXPECT_EQ(exports_of(surface), (Texts{
                                     "a [commonjs] 2",
                                     "b [commonjs] 2",
                                     "c [commonjs] 3",
                                     "e [commonjs] 4",
                                     "x [commonjs] 6",
                                     "p [commonjs] 9",
                                     "q [commonjs] 10",
                                     "Engine [commonjs] 12",
                                 }));
  EXPECT_EQ(notes_of(surface.caveats),
            (Texts{
                "2 a spread in an exported object",
                "2 a computed key in an exported object",
                "3 `d` is exported inside a function or block",
                "5 a computed key on `exports`",
                "7 `run` is exported inside a function or block",
                "8 `exports` is used in a way the scan cannot follow",
                "9 `Object.assign` on `exports` with a value that is not an object literal",
                "11 `exports` is passed to an `Object` method the scan cannot follow",
                "12 the class `Engine` is exported by assignment: its methods are not listed",
                "14 code is evaluated from a string: the exports it makes are not listed",
            }));
}

TEST(TsFileExports, ReexportsAndMergeOrder) {
  // Handing on a whole required module names no export, so the list stays empty and one caveat
  // remains.
  FileSurface required = ts_file_exports_entry("a.js", "module.exports = require('./b');\n");
  EXPECT_TRUE(required.exports.empty());
  EXPECT_EQ(notes_of(required.caveats), (Texts{"1 `module.exports` re-exports a `require(...)`"}));

  // An ES export later assigned by CommonJS keeps its place and takes the CommonJS content.
  FileSurface merged = ts_file_exports_entry("b.js",
                                             "export const a = 1;\n"
                                             "export const b = 2;\n"
                                             "exports.a = 3;\n");
  EXPECT_EQ(exports_of(merged), (Texts{"a [commonjs] 3", "b [value] 2"}));
}

// Covers two questions at once: which calls count as failing, and which function name a site is
// given.
TEST(TsFileExports, ErrorPathSitesAndTheirFunctions) {
  FileSurface surface =
      ts_file_exports_entry("e.js",
                            "throw new Error('top');\n"                                     // 1
                            "exports.go = function inner() { throw   new Error('x'); };\n"  // 2
                            "exports.run = () => process.exit(1);\n"                        // 3
                            "process.exit(0); process.exit();\n"                            // 4
                            "function stop(code) { process.exit(code); }\n"                 // 5
                            "class Svc { load() { return Promise.reject(e); } }\n"          // 6
                            "const handler = async (ctx) => { ctx.throw(400); };\n"         // 7
                            "const o = { check() { Deno.exit(2); } };\n");                  // 8
  EXPECT_EQ(sites_of(surface), (Texts{
                                   "(module) | throw new Error('top'); | 1",
                                   "inner | throw new Error('x'); | 2",
                                   "run | process.exit(1) | 3",
                                   "stop | process.exit(code) | 5",
                                   "Svc.load | Promise.reject(e) | 6",
                                   "handler | ctx.throw(400) | 7",
                                   "check | Deno.exit(2) | 8",
                               }));
}

TEST(TsFileExports, ImportsThatCannotBeFollowed) {
  FileSurface surface = ts_file_exports_entry("i.js",
                                              "import(`./pages/${name}`);\n"  // 1
                                              "require(name);\n"              // 2
                                              "require('./a/' + name);\n"     // 3
                                              "require(...args);\n"           // 4
                                              "require('./fine');\n"          // 5
                                              "import('./fine');\n");         // 6
  EXPECT_EQ(
      notes_of(surface.gaps),
      (Texts{
          "1 a relative import whose specifier is not a literal: the file it loads is not read",
          "2 an import whose specifier is not a literal: the module it loads is not known",
          "3 a relative import whose specifier is not a literal: the file it loads is not read",
          "4 a `require` of a spread argument: the module it loads is not known",
      }));
}

// Two limits are tested here: 1000 open brackets, past which the file is not parsed, and 256
// levels, past which the walk skips the deeper part but goes on with the rest.
TEST(TsFileExports, DeepFilesBecomeGaps) {
  std::string deep = "x = [\n";
  for (int i = 0; i < 1000; ++i)
    deep += "[";
  FileSurface refused = ts_file_exports_entry("deep.js", deep);
  EXPECT_EQ(notes_of(refused.gaps),
            (Texts{"2 the file nests brackets deeper than 1000 levels: it is not read"}));
  EXPECT_TRUE(refused.exports.empty());

  // Closing brackets never drive the count below zero; brackets in strings count too.
  std::string unbalanced = ")))'";
  for (int i = 0; i < 1001; ++i)
    unbalanced += "(";
  // If the three leading `)` counted below zero, the 1001 opening brackets would reach a depth of
  // just 998 and the file would be parsed.
  EXPECT_EQ(ts_file_exports_entry("u.js", unbalanced).gaps.size(), 1u);

  // The line of the bracket past the limit, with brackets closed on the way and line breaks
  // among them; 1000 open at once are still read.
  auto repeat = [](std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
      out += text;
    return out;
  };
  struct Case {
    std::string source;
    std::string gap;  // empty: the file is read
  } const cases[] = {
      {repeat("(", 1000) + repeat(")", 1000), ""},
      {repeat("([{}])", 2000), ""},  // many brackets, none deep
      {repeat("{", 999) + "}\n{" + repeat("[", 1), ""},
      {"a\r\nb\n" + repeat("(", 600) + "\n\n" + repeat(")", 100) + repeat("[", 501),
       "5 the file nests brackets deeper than 1000 levels: it is not read"},
      {repeat("(\n", 1001), "1001 the file nests brackets deeper than 1000 levels: it is not read"},
      {"}])\n" + repeat("{", 1001),
       "2 the file nests brackets deeper than 1000 levels: it is not read"},
  };
  for (const Case& c : cases) {
    FileSurface surface = ts_file_exports_entry("c.js", c.source);
    Texts gaps = notes_of(surface.gaps);
    // A file that is read can still have other gaps, such as the one for 256 levels, so the
    // wording tells a refusal from those.
    bool deep = !gaps.empty() && gaps.front().find("brackets deeper") != std::string::npos;
    // Prints the start of the source, as some of these run to thousands of characters.
    EXPECT_EQ(deep ? gaps.front() : std::string(), c.gap) << c.source.substr(0, 40);
  }

  // 300 nested levels: one nesting gap, the rest of the file still read.
  std::string nested = "const a = ";
  // 300 pairs stay under the bracket limit, so the file is parsed, yet they go past the 256 levels
  // of the walk.
  for (int i = 0; i < 300; ++i)
    nested += "(1 + ";
  nested += "1";
  for (int i = 0; i < 300; ++i)
    nested += ")";
  nested += ";\nexports.after = 1;\nthrow e;\n";
  FileSurface surface = ts_file_exports_entry("n.js", nested);
  // Asserted rather than expected, because the next line reads the first gap and would be out of
  // range on an empty list.
  ASSERT_EQ(surface.gaps.size(), 1u);
  EXPECT_TRUE(surface.gaps[0].text.starts_with("the file nests deeper than 256 levels"));
  EXPECT_EQ(exports_of(surface), (Texts{"after [commonjs] 2"}));
  EXPECT_EQ(surface.error_paths.size(), 1u);

  FileSurface broken =
      ts_file_exports_entry("b.ts", "export const a = ;\nexport function f() {}\n");
  // Broken code is counted, not refused. The exact number depends on how the parser recovers, so
  // the test asks for more than zero.
  EXPECT_GT(broken.syntax_errors, 0u);
}

// The walk that takes each node's children from the list of named nodes reads what the walk of
// the tree reads: comments among the parts, the parts an assignment or an exports object walks
// alone, the names of functions and classes, the nesting limit and broken code.
TEST(TsFileExports, TheListedWalkReadsWhatTheTreeWalkReads) {
  // 300 parentheses around `exports` take the expression past 256 levels, so both walks must stop
  // at the same point and report the same gap.
  const std::string deep =
      "function f() { return " + std::string(300, '(') + "exports" + std::string(300, ')') + "; }";
  struct Case {
    std::string path;
    std::string source;
  } const cases[] = {
      {"a.js",
       "module.exports = /* c */ { a, b: () => { throw new Error('x'); } };\n"
       "exports.c = function () { if (x) process.exit(2); };\n"
       "exports /* c */ ['d'] = 1; module.exports.e = exports; f(exports);\n"
       "Object.assign(exports, { g }, h); Object.defineProperty(exports, k, {});\n"
       "class C { m() { Promise.reject(1); } #p = () => { ctx.throw(4); }; }\n"
       "const o = { n() { throw 1; }, [q]: function () { throw 2; } };\n"
       "require(`./${name}`); require(...list); import(x + '.js'); eval('s');"},
      {"b.ts",
       "export default class extends Base { run(): void { throw new E(); } }\n"
       "namespace N { export const v = () => { throw 3; }; }\n"
       "const w = <T,>(t: T) => { switch (t) { case 1: throw 5; default: } };"},
      {"c.tsx", "export const A = () => <div onClick={() => { throw 6; }}>{exports.z}</div>;"},
      {"d.js", deep},
      {"e.js", "module.exports = { a: function ( { throw 1 }; exports.b = (;\nfunction g() {"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    syntax::SyntaxTree tree =
        syntax::parse_source(::zelvane::ts::ts_grammar(c.path), std::string(c.source));
    // The list has to come from the very tree it is passed with below, since its nodes belong to
    // that tree.
    ts::TsNamedNodes nodes = ts::ts_named_nodes(tree.root(), tree.source().size());
    ASSERT_TRUE(nodes.kept);
    FileSurface listed = read_ts_module_exports(c.path, tree, &nodes);
    // With no third argument `nodes` is null, and the reader walks the tree on its own.
    FileSurface walked = read_ts_module_exports(c.path, tree);
    EXPECT_EQ(exports_of(listed), exports_of(walked));
    EXPECT_EQ(notes_of(listed.gaps), notes_of(walked.gaps));
    EXPECT_EQ(notes_of(listed.caveats), notes_of(walked.caveats));
    EXPECT_EQ(sites_of(listed), sites_of(walked));
    // Two empty results would be equal and prove nothing, so each source must give at least one
    // site, caveat or gap.
    EXPECT_FALSE(sites_of(walked).empty() && walked.caveats.empty() && walked.gaps.empty());
  }
}

// One parse gives the exports the exports reader gives and the imports the risk scan gives, for
// a plain module, one with syntax errors and one refused for its nesting.
TEST(TsFileExports, OneReadGivesExportsAndImports) {
  std::string nested =
      "import { a } from './a';\nexport const x = " + std::string(kMaxBracketDepth + 1, '[') +
      ";\n";
  // `imports` names specifiers that have to be found; it is not compared as the complete list.
  struct Case {
    std::string path;
    std::string source;
    Texts imports;
  };
  std::vector<Case> cases = {
      {"src/mod.ts",
       "import type { T } from './types';\n"
       "import { run } from 'pkg';\n"
       "const lazy = require('./lazy');\n"
       "export function go(t: T) { return run(t); }\n"
       "export * from './more';\n",
       {"./types", "pkg", "./lazy", "./more"}},
      {"src/broken.js", "import x from './x';\nexport function f( {\n", {"./x"}},
      {"src/deep.js", nested, {"./a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TsFileReading reading = read_ts_file(c.path, c.source);
    // This route parses the text again and runs on the larger stack, while `read_ts_file` stays on
    // the test's own stack. Neither may change the result.
    FileSurface alone = ts_file_exports_entry(c.path, c.source);
    EXPECT_EQ(exports_of(reading.surface), exports_of(alone));
    EXPECT_EQ(notes_of(reading.surface.gaps), notes_of(alone.gaps));
    EXPECT_EQ(notes_of(reading.surface.caveats), notes_of(alone.caveats));
    EXPECT_EQ(notes_of(reading.surface.star_reexports), notes_of(alone.star_reexports));
    EXPECT_EQ(sites_of(reading.surface), sites_of(alone));
    EXPECT_EQ(reading.surface.syntax_errors, alone.syntax_errors);
    // For the two parsed files this compares two different readers. For the refused one
    // `read_ts_file` takes its imports from this same scan, so there it shows that they are passed
    // on.
    std::vector<model::ImportRef> scanned = ::zelvane::ts::scan_ts_file(c.path, c.source).imports;
    Texts specifiers, scanned_specifiers;
    for (const model::ImportRef& ref : reading.imports)
      specifiers.push_back(ref.specifier);
    for (const model::ImportRef& ref : scanned)
      scanned_specifiers.push_back(ref.specifier);
    // Compares order and repeats as well, not just which specifiers occur.
    EXPECT_EQ(specifiers, scanned_specifiers);
    // Guards against both lists being equally incomplete. In the first case the type-only import
    // and the `export *` target count as imports too.
    for (const std::string& want : c.imports)
      EXPECT_NE(std::find(specifiers.begin(), specifiers.end(), want), specifiers.end()) << want;
  }
}

}  // namespace
}  // namespace zelvane::obligations
