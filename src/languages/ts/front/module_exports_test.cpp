/*
 * Checks which names, kinds, lines and notes the collector takes from the export declarations of a
 * TypeScript text. The helper parses the text, passes the declaration of each top-level export
 * statement to `read_export_declaration` with one shared collector, and prints the result as plain
 * lines. One test compares that listing with a table of small modules, the other builds patterns
 * and namespaces nested hundreds deep and expects a note about them.
 */
#include "languages/ts/front/module_exports.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zelvane::ts {
namespace {

// The entries and notes of a module's top-level `export <declaration>` statements, one per line.
std::string exports_of(std::string_view text) {
  syntax::SyntaxTree tree = syntax::parse_source(ts_grammar(SourceKind{}), std::string(text));
  ModuleExportsCollector collector{.line_starts = line_starts_of(tree.source()),
                                   .source = tree.source()};
  for (TSNode statement : code_children(tree.root())) {
    if (syntax::node_kind(statement) != "export_statement") continue;
    std::optional<TSNode> declaration = syntax::child_by_field(statement, "declaration");
    // Forms without a declaration, such as `export { a }`, are passed over here and leave no line
    // in the listing.
    if (!declaration) continue;
    read_export_declaration(collector, *declaration, "", true,
                            line_of_offset(collector.line_starts, ts_node_start_byte(statement)));
  }
  std::string out;
  // An entry without a kind prints `-`, as `N.f` does. Notes follow all the entries, whatever
  // their order in the source.
  for (const ModuleExport& e : collector.exports)
    out += fmt::format("{} {} {}\n", e.name, e.kind.value_or("-"), e.line);
  for (const ExportNote& n : collector.notes)
    out += fmt::format("note {}: {}\n", n.line, n.text);
  return out;
}

TEST(TsModuleExports, DeclarationForms) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  // An empty expected text means neither an entry nor a note. Members carry their own line: `y`
  // stands on the second line of its class and gives `C.y field 2`.
  const Case cases[] = {
      {"export const a = 1, { b, c: [d] } = obj;", "a value 1\nb value 1\nd value 1\n"},
      {"export const f = () => 1;", ""},
      {"export namespace N { export const f = () => 1 }", "N.f - 1\n"},
      {"export class C { constructor() {} run() {} static make() {} get x() {} set x(v) {}\n"
       "  y = 1; static z = 2; accessor w = 3; private p() {} #q() {} }",
       "C.constructor constructor 1\nC.run method 1\nC.make static method 1\nC.x getter 1\n"
       "C.x setter 1\nC.y field 2\nC.z static field 2\nC.w accessor 2\n"},
      {"export class Empty {}", "Empty class 1\n"},
      {"export class Hidden { private a() {} #b = 1 }", "Hidden class 1\n"},
      {"export class C {\n  [Symbol.iterator]() {} }",
       "C class 1\nnote 2: a computed member name in `C`\n"},
      {"export namespace A.B { export function f() {} }", "A.B.f - 1\n"},
      {"export namespace Empty {}", "Empty namespace 1\n"},
      {"export declare const x: number;\nexport declare class D {}\nexport declare namespace N {}",
       ""},
      {"export enum Color { Red }\nexport type T = string\nexport interface I {}",
       "Color enum 1\n"},
      {"export import Alias = Some.Name;", "note 1: `export import` alias is not listed\n"},
      {"export function top() {}", ""},
      {"export namespace Outer {\n  export namespace Inner { export let v = 1 }\n}",
       "Outer.Inner.v value 2\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(exports_of(c.text), c.expected) << c.text;
}

TEST(TsModuleExports, NestingLimits) {
  std::string pattern = "x";
  for (int i = 0; i < 300; ++i)
    pattern = "[" + pattern + "]";
  // The `{}` is the placeholder that takes the 300 bracket pairs, not an object pattern. `a` must
  // still be listed, so one unreadable pattern does not cost its neighbours.
  std::string out = exports_of(fmt::format("export const a = 1, {} = v;", pattern));
  EXPECT_EQ(out, "a value 1\nnote 1: a binding pattern nested too deeply to read\n");
  std::string nested;
  for (int i = 0; i < 257; ++i)
    nested += fmt::format("export namespace N{} {{ ", i);
  nested += "export const v = 1";
  for (int i = 0; i < 257; ++i)
    nested += " }";
  out = exports_of(nested);
  // The note is searched for within the output, so other lines beside it do not fail the test.
  EXPECT_NE(out.find("note 1: namespaces nested too deeply to read"), std::string::npos) << out;
}

}  // namespace
}  // namespace zelvane::ts
