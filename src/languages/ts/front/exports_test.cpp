// Golden tests of the TS/JS export readers: functions, JSDoc, CommonJS, declaration files,
// classes and type declarations, and the export signatures the bridge and analysis judge.
#include "languages/ts/front/exports.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "languages/ts/front/classes.h"
#include "languages/ts/front/declaration_file.h"
#include "languages/ts/front/jsdoc.h"
#include "languages/ts/front/unit_exports.h"
#include "support/golden.h"
#include "surface/export_notes.h"

namespace zelvane::ts {
namespace {

using testing::expect_golden;
using testing::read_source_file;
using testing::source_path;

// Ends in a slash because the tests append a bare fixture name straight to it. The golden files
// lie in the same folder, named after the fixture with `.txt` added, except the shared
// `units.txt`.
constexpr std::string_view kData = "src/languages/ts/front/testdata/exports/";

std::string dump_param(const model::Param& p) {
  return fmt::format("{}: {}{}{}", p.name, p.ts_type, p.optional ? " optional" : "",
                     p.rest ? " rest" : "");
}

// Writes one header line and then a line for each parameter and each property that is set, in a
// fixed order. The golden files hold this exact text, so changing a label, the order or the
// spacing here changes them all. `indent` goes before every line, which lets the class test nest
// methods under their class.
std::string dump_function(const model::ExportedFn& f, std::string_view indent) {
  std::string out =
      fmt::format("{}fn {} ({}:{}) -> {}{}{}{}\n", indent, f.name, f.file, f.line, f.returns,
                  f.is_async ? " async" : "", f.is_generator ? " generator" : "",
                  f.uses_instanceof ? " instanceof" : "");
  for (const model::Param& p : f.params)
    out += fmt::format("{}  param {}\n", indent, dump_param(p));
  if (!f.type_params.empty())
    out += fmt::format("{}  type params: {}\n", indent, fmt::join(f.type_params, "; "));
  // The blocker is optional text, so a function without one leaves no line in the golden file, as
  // with empty `type_params` and `mutates`.
  if (f.blocker) out += fmt::format("{}  blocker: {}\n", indent, *f.blocker);
  if (!f.mutates.empty())
    out += fmt::format("{}  mutates: {}\n", indent, fmt::join(f.mutates, ", "));
  if (f.prints) out += fmt::format("{}  prints\n", indent);
  return out;
}

std::string dump_functions(const std::vector<model::ExportedFn>& functions) {
  std::string out;
  for (const model::ExportedFn& f : functions)
    out += dump_function(f, "");
  return out;
}

// Each fixture is read twice into one golden file: first as ordinary source, then, below the
// "declaration mode:" line, for its bodiless declarations alone. A function that moves from one
// mode to the other therefore shows up as a change in both halves.
TEST(TsExports, GoldenFixtures) {
  for (std::string_view name : {"functions.ts", "commonjs.js", "jsdoc.js"}) {
    std::string path = fmt::format("{}{}", kData, name);
    std::string text = read_source_file(path);
    std::string out = dump_functions(read_ts_exports(name, text, false));
    out += "declaration mode:\n" + dump_functions(read_ts_exports(name, text, true));
    expect_golden(path + ".txt", out);
  }
}

// The functions a CommonJS module exports without a declaration to rebind are switched and
// captured on the exports object.
TEST(TsExports, FunctionsExportedThroughTheExportsObject) {
  // `declared` is a function declaration and `value` holds a number, so neither belongs in the
  // expected list. The other three are a variable holding a function and two functions written in
  // place.
  const std::string cjs =
      "function declared(a) { return a }\n"
      "const held = (a) => a\n"
      "exports.declared = declared\n"
      "exports.held = held\n"
      "exports.inPlace = function (a) { return a }\n"
      "exports.value = 3\n"
      "module.exports.arrow = (a) => a\n";
  // The order is part of the expectation and is not the source order: the functions written in
  // place come first, and `held` comes last although its assignment stands before theirs.
  EXPECT_EQ(exports_through_exports_object("m.js", cjs),
            (std::vector<std::string>{"inPlace", "arrow", "held"}));
  // Being exported through the exports object must not by itself block a function, so no function
  // read from this text may carry a blocker.
  for (const model::ExportedFn& f : read_ts_exports("m.js", cjs, false))
    EXPECT_FALSE(f.blocker) << f.name;

  // ES exports are switched by their binding.
  EXPECT_TRUE(exports_through_exports_object(
                  "m.mjs", "const local = (a) => a\nexport { local }\nexport let open = (a) => a\n")
                  .empty());
}

// Puts classes first and type declarations after them in one golden file. Methods go through
// `dump_function` with a two-space indent, while constructor parameters get their own label
// because a constructor is held as a bare parameter list.
TEST(TsExports, ClassesAndTypeDeclarations) {
  std::string path = fmt::format("{}classes.ts", kData);
  std::string text = read_source_file(path);
  std::string out;
  for (const model::ExportedClass& c : read_ts_unit_exports("classes.ts", text)) {
    out += fmt::format("class {} (classes.ts:{})\n", c.name, c.line);
    for (const model::Param& p : c.constructor)
      out += fmt::format("  constructor {}\n", dump_param(p));
    for (const model::ExportedFn& m : c.methods)
      out += dump_function(m, "  ");
    if (c.blocker) out += fmt::format("  blocker: {}\n", *c.blocker);
  }
  for (const model::TypeDecl& d : read_ts_type_declarations("classes.ts", text))
    out += fmt::format("type {} = {}{}\n", d.name, d.text, d.plain_alias ? " (plain)" : "");
  expect_golden(path + ".txt", out);
}

// Covers two sources in one golden file: `lib.js`, passed an empty list of declarations, then
// `units.ts` with the type declarations read from its own text. The `root` passed along is the
// fixture folder, so a declaration file beside a fixture can be found.
TEST(TsExports, UnitExportsWithDeclarationFileAndAliases) {
  std::filesystem::path root = source_path(kData);
  std::string out = dump_functions(
      ts_unit_exports(root, "lib.js", read_source_file(fmt::format("{}lib.js", kData)), {}));
  std::string units = read_source_file(fmt::format("{}units.ts", kData));
  std::vector<model::TypeDecl> declarations = read_ts_type_declarations("units.ts", units);
  for (const model::ExportedFn& f : ts_unit_exports(root, "units.ts", units, declarations)) {
    out += dump_function(f, "");
    // The same declarations are given to the judgement as to the reader, so the reason is worked
    // out against the types the signatures were read with.
    if (auto reason = surface::export_stay_reason(f, declarations))
      out += fmt::format("  stays: {}\n", *reason);
  }
  expect_golden(fmt::format("{}units.txt", kData), out);
}

// Both `lib.js` and `lib.mjs` lead to `lib.d.ts`. A TypeScript file gets no declaration file, and
// neither does a script that has none beside it.
TEST(TsExports, DeclarationFileOrder) {
  std::filesystem::path root = source_path(kData);
  EXPECT_EQ(jsdoc_declaration_file(root, "lib.js"), "lib.d.ts");
  EXPECT_EQ(jsdoc_declaration_file(root, "lib.mjs"), "lib.d.ts");
  EXPECT_EQ(jsdoc_declaration_file(root, "units.ts"), std::nullopt);
  EXPECT_EQ(jsdoc_declaration_file(root, "missing.js"), std::nullopt);
}

TEST(TsExports, AliasHelpers) {
  // The chain is longer than the expansion goes, and `Self` refers to itself, so together they pin
  // the limit on expansion.
  std::vector<model::TypeDecl> declarations = {{"A", "B", true}, {"B", "C", true},
                                               {"C", "D", true}, {"D", "E", true},
                                               {"E", "F", true}, {"Self", "Self[]", true}};
  AliasMap aliases = plain_alias_map(declarations);
  // Expansion stops after four steps: A to B, B to C, C to D, D to E, with F never reached. The
  // same limit ends the self-reference below, which gains one `[]` a step and stops at four.
  EXPECT_EQ(expand_type_aliases("A", aliases), "E");
  EXPECT_EQ(expand_type_aliases("Self", aliases), "Self[][][][]");
  // Whole identifiers are replaced, so the `T` that begins `Tree` stays.
  EXPECT_EQ(replace_identifier("Tree<T>", "T", "X"), "Tree<X>");
  model::ExportedFn fn{
      .params = {{.name = "a", .ts_type = "T[]"}}, .returns = "U", .type_params = {"T", "U"}};
  std::vector<std::string> names = {"T"};
  // A type parameter named here becomes `unknown` wherever the signature uses it and leaves the
  // type parameter list; `U`, which is not named, stays in both places.
  apply_as_json(fn, names);
  EXPECT_EQ(fn.params[0].ts_type, "unknown[]");
  EXPECT_EQ(fn.type_params, std::vector<std::string>{"U"});
}

TEST(TsJsDoc, BlockPlacementAndInstanceof) {
  EXPECT_FALSE(jsdoc_types_of("/** @param {string} s */ // x\nf", 28).has_value());
  // The block takes 24 characters and two newlines follow, so 26 is the offset of `f`. Blank lines
  // between a block and what it documents do not detach it.
  EXPECT_TRUE(jsdoc_types_of("/** @param {string} s */\n\nf", 26).has_value());
  // The offset is again that of `f`. The code `x` and an ordinary comment stand between it and the
  // doc block, so the block does not belong to it.
  EXPECT_FALSE(jsdoc_types_of("/** a */ x /* b */ f", 19).has_value());
  // The trailing `=` is taken off the type and comes back as the second value, true for optional.
  EXPECT_EQ(convert_jsdoc_type("string="), (std::pair<std::string, bool>{"string", true}));
  EXPECT_EQ(convert_jsdoc_type("?string")->first, "(string) | null");
  EXPECT_EQ(convert_jsdoc_type("string number"), std::nullopt);
  EXPECT_TRUE(mentions_instanceof("a instanceof B"));
  // The check works on the text, so the word inside a comment counts as well.
  EXPECT_TRUE(mentions_instanceof("// instanceof"));
  // A letter after the word or a `$` before it makes it part of a longer identifier, which does
  // not count.
  EXPECT_FALSE(mentions_instanceof("instanceofX $instanceof"));
}

TEST(TsExports, TheModuleItselfAsAFunction) {
  struct Case {
    std::string_view text;
    bool function;
  };
  const Case cases[] = {
      {"'use strict';\nmodule.exports = function(num) {\n  return num - num === 0;\n};\n", true},
      {"module.exports = (versions, range) => versions;\n", true},
      {"module.exports = async function load() {}\n", true},
      // A local function named on the right, declared before or after.
      {"module.exports = escapeHtml;\nfunction escapeHtml(s) {\n  return s;\n}\n", true},
      {"const clean = (v) => v.trim();\nmodule.exports = clean;\n", true},
      // What importers see is the last assignment.
      {"module.exports = function () {};\nmodule.exports = { a };\n", false},
      {"module.exports = { parse };\nfunction parse() {}\n", false},
      {"const limit = 5;\nmodule.exports = limit;\n", false},
      {"module.exports = require('./lib');\n", false},
      {"exports.run = function () {};\n", false},
      {"export default function () {}\n", false},
  };
  for (const Case& c : cases) {
    // The name `index.js` picks the grammar for every case, the ones with `export` syntax
    // included.
    const syntax::SyntaxTree tree =
        syntax::parse_source(ts_grammar("index.js"), std::string(c.text));
    EXPECT_EQ(exports_the_module_as_a_function(tree), c.function) << c.text;
  }
}

}  // namespace
}  // namespace zelvane::ts
