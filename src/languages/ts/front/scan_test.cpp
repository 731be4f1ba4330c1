/*
 * Pins the scan's results and the helpers around it: golden dumps cover whole fixture files, and
 * inline snippets isolate one rule at a time. The snippets often pair a hit with a near miss, so
 * that a rule grown too wide fails as surely as one grown too narrow. Beyond the scan itself, the
 * cases cover the decoder name search, the source kind read from a file name, and the script text
 * taken out of component files, whose line positions the scan depends on.
 */
#include "languages/ts/front/scan.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "languages/ts/front/decoded.h"
#include "languages/ts/front/sfc.h"
#include "support/golden.h"

namespace zelvane::ts {
namespace {

using testing::expect_golden;
using testing::read_source_file;

// Writes each heading even when its section is empty, so a finding that disappears shows up as a
// difference in the golden text. Any change to the format here changes the expected files of all
// fixtures.
std::string dump(const model::FileRisks& r) {
  std::string out = fmt::format("code_lines: {}\nloops: {}\nparse_errors: {}\nimports:\n", r.loc,
                                r.loops, r.parse_errors);
  for (const model::ImportRef& i : r.imports) {
    out += fmt::format("  {}{}{}\n", i.specifier, i.type_only ? " (type)" : "",
                       i.dynamic ? " (call)" : "");
  }
  out += "runtimes:";
  for (model::Runtime runtime : r.runtimes)
    out += fmt::format(" {}", model::runtime_name(runtime));
  out += "\nrisks:\n";
  // Lines are printed as stored, so two findings of one kind on the same line appear as a repeated
  // number.
  for (const auto& [kind, lines] : r.risk_lines)
    out += fmt::format("  {}: {}\n", model::risk_kind_name(kind), fmt::join(lines, ", "));
  out += "decoded inputs:\n";
  for (const model::DecodedInput& d : r.decoded_inputs)
    out += fmt::format("  {} {} line {}: {}\n", d.function, d.param, d.line, d.decoder);
  return out;
}

TEST(TsScan, GoldenFixtures) {
  // The bare name is what the scan gets, and its extension picks the grammar; the longer path
  // serves to read the fixture and to find its expected text, such as `risks.ts.txt`.
  for (std::string_view name : {"risks.ts", "decoded.ts", "broken.ts"}) {
    std::string path = fmt::format("src/languages/ts/front/testdata/scan/{}", name);
    expect_golden(path + ".txt", dump(scan_ts_file(name, read_source_file(path))));
  }
}

TEST(TsScan, LineNumbers) {
  // The subscript adds an empty list when the kind was not noted, and the lambda returns a copy,
  // so nothing refers to the temporary result afterwards.
  auto lines = [](std::string_view text) {
    return scan_ts_file("a.ts", text).risk_lines[model::RiskKind::Exceptions];
  };
  EXPECT_EQ(lines("throw new Error(\"x\")"), std::vector<std::uint32_t>{1});
  EXPECT_EQ(lines("\n\nthrow new Error(\"x\")"), std::vector<std::uint32_t>{3});
  EXPECT_EQ(lines("a;\r\n\r\nthrow 1; throw 2"), (std::vector<std::uint32_t>{3, 3}));
  // The closing newline does not start another code line, hence a count of 1.
  model::FileRisks plain = scan_ts_file("a.ts", "const x = 1\n");
  EXPECT_TRUE(plain.risk_lines.empty());
  EXPECT_EQ(plain.loc, 1u);
  EXPECT_EQ(plain.loops, 0u);
  std::vector<std::uint32_t> starts = line_starts_of("ab\ncd");
  EXPECT_EQ(line_of_offset(starts, 0), 1u);
  EXPECT_EQ(line_of_offset(starts, 3), 2u);
}

TEST(TsScan, GeneratorAndAsyncMarksOfEveryFunctionForm) {
  // Declarations, expressions and methods: each is a generator by its star or its kind, async by
  // its keyword; a method named like a keyword is neither.
  const model::FileRisks r = scan_ts_file("a.ts",
                                          "function* a() {}\n"
                                          "const b = function* () {};\n"
                                          "async function c() {}\n"
                                          "class D {\n"
                                          "  *items() {}\n"
                                          "  async load() {}\n"
                                          "  async *stream() {}\n"
                                          "  async() {}\n"
                                          "}\n"
                                          "const o = { *gen() {}, async run() {} };\n");
  using Lines = std::vector<std::uint32_t>;
  // Uses `find` because the result is const and cannot be subscripted; a kind without findings
  // reads as an empty list.
  auto lines = [&](model::RiskKind kind) {
    auto found = r.risk_lines.find(kind);
    return found == r.risk_lines.end() ? Lines{} : found->second;
  };
  EXPECT_EQ(lines(model::RiskKind::Generators), (Lines{1, 2, 5, 7, 10}));
  EXPECT_EQ(lines(model::RiskKind::Async), (Lines{3, 6, 7, 10}));
}

TEST(TsScan, DecoderNamesAreFoundAnywhereInTheText) {
  // The search ignores word boundaries and context: a property, a comment and the tail of
  // `aaaatob` all count. The last also checks that a run of repeated first letters does not hide
  // the match.
  for (std::string_view text :
       {"atob(x)", "JSON.parse(s)", "Buffer.from(s, 'hex')", "new URLSearchParams(q)",
        "decodeURIComponent(p)", "x.atob", "// JSON", "aaaatob"}) {
    EXPECT_TRUE(names_a_decoder(text)) << text;
  }
  // Near misses: wrong case, a space inside, a shorter relative of a name, and texts shorter than
  // the name they begin.
  for (std::string_view text : {"", "a", "at ob", "json", "decodeURI(p)", "JSO", "Buffe"})
    EXPECT_FALSE(names_a_decoder(text)) << text;
  // Each name at every offset, up to the text's end, and each name one letter short.
  for (std::string_view name :
       {"atob", "decodeURIComponent", "URLSearchParams", "JSON", "Buffer"}) {
    for (std::size_t offset = 0; offset < 7; ++offset) {
      // No name contains an `x`, so the padding shifts the match without helping to form one. With
      // offset 3, `xxxatob` and `xxxatob z` must hit while `xxxato` must not.
      const std::string pad(offset, 'x');
      EXPECT_TRUE(names_a_decoder(pad + std::string(name))) << offset << " " << name;
      EXPECT_TRUE(names_a_decoder(pad + std::string(name) + " z")) << offset << " " << name;
      EXPECT_FALSE(names_a_decoder(pad + std::string(name.substr(0, name.size() - 1))))
          << offset << " " << name;
    }
  }
}

// The snippets change a variable inside a function and differ in where and how it was declared,
// which is what decides the finding.
TEST(TsScan, SharedStateNeedsTopLevelLetOrVar) {
  auto shared = [](std::string_view text) {
    return scan_ts_file("a.js", text).risk_lines.contains(model::RiskKind::SharedState);
  };
  EXPECT_TRUE(shared("let counter = 0\nfunction f() { counter++ }"));
  EXPECT_FALSE(shared("const counter = 0\nfunction f() { counter++ }"));
  // The same keyword and the same update, but the binding is local to the function, so no state is
  // shared between calls.
  EXPECT_FALSE(shared("function f() { let counter = 0; counter++ }"));
  // Both snippets declare the same names; writing `a`, a plain identifier, is noted, while writing
  // `b` is not, since names bound by a pattern are not collected.
  EXPECT_TRUE(shared("let a = 1, { b } = o\nfunction f() { a = 2 }"));
  EXPECT_FALSE(shared("let a = 1, { b } = o\nfunction f() { b = 2 }"));
}

// Nine statements give six imports, in source order. The `require` form and the two `import(...)`
// types at the start leave no entry.
TEST(TsScan, ImportForms) {
  model::FileRisks r =
      scan_ts_file("a.ts",
                   "import x = require(\"y\");\ntype T = import(\"z\").T;\nlet q: typeof "
                   "import(\"q\");\nimport \"side\";\n"
                   "export * as ns from \"all\";\nexport type * from \"types\";\n"
                   "import type { A } from \"ta\";\nexport type { B } from \"tb\";\n"
                   "import { type C } from \"tc\";\n");
  std::vector<std::string> specifiers;
  for (const model::ImportRef& i : r.imports)
    specifiers.push_back(fmt::format("{}{}", i.specifier, i.type_only ? " (type)" : ""));
  // `tc` carries no type mark because its `type` stands on a single name within the braces,
  // whereas the marked ones have it on the whole statement.
  EXPECT_EQ(specifiers, (std::vector<std::string>{"side", "all", "types (type)", "ta (type)",
                                                  "tb (type)", "tc"}));
}

TEST(TsScan, RuntimeOfImport) {
  using model::Runtime;
  EXPECT_EQ(runtime_of_import("node:fs"), Runtime::Node);
  // Node names match by their first segment, UI names in full, which is why `path/posix` has a
  // runtime and `react/jsx-runtime` further down has none.
  EXPECT_EQ(runtime_of_import("path/posix"), Runtime::Node);
  EXPECT_EQ(runtime_of_import("vscode"), Runtime::Editor);
  EXPECT_EQ(runtime_of_import("react-dom"), Runtime::Ui);
  EXPECT_EQ(runtime_of_import("react/jsx-runtime"), std::nullopt);
  EXPECT_EQ(runtime_of_import("lodash"), std::nullopt);
}

TEST(TsSourceKind, FromFileName) {
  // The fields left out take the defaults of `SourceKind`, so a plain `.js` name settles the
  // language alone.
  EXPECT_EQ(ts_source_type("index.js"), (SourceKind{TsLanguage::JavaScript}));
  EXPECT_EQ(ts_source_type("tool.cjs"),
            (SourceKind{TsLanguage::JavaScript, ModuleKind::CommonJs, false}));
  EXPECT_EQ(ts_source_type("src/widget.jsx"),
            (SourceKind{TsLanguage::JavaScript, ModuleKind::FromContent, true}));
  EXPECT_EQ(ts_source_type("lib.d.ts")->language, TsLanguage::Declaration);
  // A `.d.` part earlier in the name is enough to make a declaration file, even with another
  // extension before `.ts`.
  EXPECT_EQ(ts_source_type("styles.d.css.ts")->language, TsLanguage::Declaration);
  EXPECT_EQ(ts_source_type("lib.d.mts"),
            (SourceKind{TsLanguage::Declaration, ModuleKind::Module, false}));
  EXPECT_EQ(ts_source_type("lib.ts")->language, TsLanguage::TypeScript);
  EXPECT_EQ(ts_source_type("App.tsx")->jsx, true);
  // Covers a missing extension, a name that is nothing but its extension, an empty path, and upper
  // case, which is not folded. `App.vue` has no kind of its own; its script has to be extracted
  // first.
  for (std::string_view bad : {"README.md", "Makefile", ".ts", "", "a/..", "x.TS", "App.vue"})
    EXPECT_EQ(ts_source_type(bad), std::nullopt) << bad;
  // The same unknown name gets the default kind here, where the stricter function above gives
  // none.
  EXPECT_EQ(source_kind_or_default("README.md"), SourceKind{});
}

// Extraction must keep each script line at its original number, otherwise risk lines would point
// at the wrong place in the component.
TEST(TsSfc, ExtractsScriptBlocksOnTheirLines) {
  std::string vue;
  for (int i = 0; i < 10; ++i)
    vue += "<p>template</p>\n";
  vue += "<script setup lang=\"ts\">\n";
  for (int i = 12; i <= 20; ++i)
    vue += fmt::format("const l{} = {};\n", i, i);
  vue += "</script>\n<style>p { color: red }</style>\n";
  std::string expected(11, '\n');
  for (int i = 12; i <= 20; ++i)
    expected += fmt::format("const l{} = {};\n", i, i);
  EXPECT_EQ(extract_sfc_script("App.vue", vue), expected);
  // A block that does not end in a newline is followed by a space, which keeps the text of two
  // neighbouring blocks apart, as in `a b ` below.
  EXPECT_EQ(extract_sfc_script("x.svelte", "<script>let a = 1</script>"), "let a = 1 ");
  EXPECT_EQ(extract_sfc_script("x.svelte", "<script\n  lang=\"ts\"\n>a</script>"), "\n\na ");
  EXPECT_EQ(extract_sfc_script("p.astro", "---\nconst a = 1\n---\n<script>b()</script>\n"),
            "\n\n\nb() ");
  // The second block is not closed, yet its text up to the end is taken.
  EXPECT_EQ(extract_sfc_script("a.vue", "<script>a</script><script setup>b"), "a b ");
  // The opening tag breaks off before its `>`, so there is no script text, and just the newline
  // before it remains.
  EXPECT_EQ(extract_sfc_script("a.vue", "x\n<script lang=ts"), "\n");
  // The extension is compared with its case, so this name is no component file and its text comes
  // back unchanged.
  EXPECT_EQ(extract_sfc_script("Component.VUE", "<p>x</p>"), "<p>x</p>");
  EXPECT_EQ(scan_ts_file("sfc.ts", extract_sfc_script("App.vue", vue)).parse_errors, 0u);
}

}  // namespace
}  // namespace zelvane::ts
