// The TS/JS syntax layer over the pinned grammars: the node kinds the readers rely on (pinned by
// golden trees), references told apart from declared names, string values and error counts.
#include "languages/ts/front/syntax.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "languages/ts/front/scan.h"
#include "support/golden.h"

namespace zelvane::ts {
namespace {

using testing::expect_golden;
using testing::read_source_file;

// The S-expression of each top-level statement goes on its own line and is compared with the
// `.txt` file next to the input. A grammar update that renames or reshapes a node kind therefore
// shows up here as a text difference.
TEST(TsSyntax, PinnedNodeKinds) {
  for (std::string_view name : {"forms.ts", "forms.jsx", "forms.tsx"}) {
    std::string path = fmt::format("src/languages/ts/front/testdata/syntax/{}", name);
    syntax::SyntaxTree tree = syntax::parse_source(ts_grammar(name), read_source_file(path));
    // The inputs have to parse without errors, because recovery nodes would otherwise end up in
    // the golden text as if they were normal shapes.
    EXPECT_EQ(syntax::count_syntax_errors(tree.root()), 0u) << name;
    std::string out;
    for (TSNode statement : code_children(tree.root())) {
      // `ts_node_string` returns a malloc'd buffer that the caller owns, so it is released with
      // `free` and not `delete`.
      std::unique_ptr<char, decltype(&std::free)> sexp(ts_node_string(statement), &std::free);
      out += sexp.get();
      out += "\n";
    }
    expect_golden(path + ".txt", out);
  }
}

// Lists the uses of names in walk order, each followed by a space, which is why the non-empty
// expectations below end in one.
std::string references(std::string_view text) {
  syntax::SyntaxTree tree = syntax::parse_source(ts_grammar(SourceKind{}), std::string(text));
  std::string out;
  syntax::walk_named(tree.root(), [&](TSNode node, syntax::Ancestors ancestors) {
    std::string_view kind = syntax::node_kind(node);
    if (kind != "identifier" && kind != "type_identifier" &&
        kind != "shorthand_property_identifier") {
      return syntax::Walk::Into;
    }
    // The walk's ancestors answer as the tree does.
    bool reference = is_reference(node, ancestors);
    EXPECT_EQ(reference, is_reference(node)) << tree.text(node);
    EXPECT_EQ(is_in_type(node, ancestors), is_in_type(node)) << tree.text(node);
    if (reference) out += fmt::format("{} ", tree.text(node));
    return syntax::Walk::Into;
  });
  return out;
}

TEST(TsSyntax, ReferencesAreNotDeclaredNames) {
  // `b` is a property key and the other names in the parameter list are bound, except the default
  // value `e`. In the body `window` and `a` count although parameters bind them: the reader judges
  // the position of a name and resolves no scopes.
  EXPECT_EQ(references("function f(window, { a, b: c }, d = e) { return window + a + x }"),
            "e window a x ");
  // The shorthand `{ z }` both names a property and reads the variable, so it counts as a use.
  EXPECT_EQ(references("import w, { y as z } from 'm'; const q = { z }; let v: HTMLElement;"),
            "z HTMLElement ");
  EXPECT_EQ(
      references("class K extends B {} interface I { p: T } type U = V; for (const k in o) k;"),
      "B T V o k ");
  // `export { a as b }` reads the local `a`, while with a `from` clause `c` belongs to the other
  // module and is no use here.
  EXPECT_EQ(references("const a = 1; export { a as b }; export { c } from 'x';"), "a ");
  EXPECT_EQ(references("try {} catch (err) { err } label: for (;;) { break label }"), "err ");
}

TEST(TsSyntax, StringValuesAndErrors) {
  // Parses the literal as a call argument and returns the first string or template value the walk
  // meets.
  auto value = [](std::string_view literal) -> std::optional<std::string> {
    syntax::SyntaxTree tree =
        syntax::parse_source(ts_grammar(SourceKind{}), fmt::format("x({});", literal));
    std::optional<std::string> out;
    syntax::walk_named(tree.root(), [&](TSNode node) {
      if (!out) out = string_value(node, tree.source());
      if (!out) out = template_value(node, tree.source());
      return syntax::Walk::Into;
    });
    return out;
  };
  EXPECT_EQ(value(R"("a\nb\x41\u0042\u{1F600}\"")"), "a\nbAB\xF0\x9F\x98\x80\"");
  // The two escapes form a surrogate pair and decode to the single code point U+1F600, four bytes
  // in UTF-8. One half alone has no UTF-8 form, hence no value in the next check.
  EXPECT_EQ(value(R"('\ud83d\ude00')"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(value(R"('\ud83d')"), std::nullopt);
  EXPECT_EQ(value("`plain`"), "plain");
  EXPECT_EQ(value("`${a}`"), std::nullopt);
  auto errors = [](std::string text) {
    // The temporary tree lives until the end of the full expression, so its root stays valid while
    // the errors are counted.
    return syntax::count_syntax_errors(
        syntax::parse_source(ts_grammar(SourceKind{}), std::move(text)).root());
  };
  EXPECT_GT(errors("let = ;"), 0u);
  EXPECT_EQ(errors("f("), 1u);
}

// Plain JavaScript files are parsed without JSX: each JSX expression there is one error, while
// .jsx and .tsx files take it as code. The risk scan counts them in its own walk, alike.
TEST(TsSyntax, JsxOutsideJsxFilesIsAnError) {
  // Nested elements count with their outermost one: `<A>{ok && <B />}</A>` is one error and the
  // separate `<C />` a second, giving 2. The comparison `a < b && c > d` must not be taken for
  // JSX.
  struct Case {
    const char* path;
    const char* text;
    std::uint64_t errors;
  } cases[] = {
      {"a.js", "const x = <div>hi</div>;", 1},
      {"a.mjs", "export default () => <Item />;", 1},
      {"a.cjs", "module.exports = <><b /></>;", 1},
      {"a.js", "const a = <A>{ok && <B />}</A>, b = <C />;", 2},
      {"a.js", "const y = a < b && c > d;", 0},
      {"a.jsx", "const x = <div>{ok && <b />}</div>;", 0},
      {"a.tsx", "const x = <div>{ok && <b />}</div>;", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_ts_syntax_errors(syntax::parse_source(ts_grammar(c.path), c.text), c.path),
              c.errors)
        << c.path << ": " << c.text;
    EXPECT_EQ(scan_ts_file(c.path, c.text).parse_errors, c.errors) << c.path << ": " << c.text;
  }
}

TEST(TsSyntax, FunctionsAndParameters) {
  // One parameter of each form, so the indexes below follow the order in this text.
  syntax::SyntaxTree tree = syntax::parse_source(
      ts_grammar(SourceKind{}), "async function* f(this: W, a?: number, [b], c = 1, ...d) {}");
  std::optional<FunctionView> view = function_view(code_children(tree.root())[0]);
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->is_async);
  EXPECT_TRUE(view->is_generator);
  std::vector<ParamView> params = parameters_of(*view->parameters);
  ASSERT_EQ(params.size(), 5u);
  // A `this` parameter stays in the list and takes index 0, which shifts the real arguments by
  // one.
  EXPECT_TRUE(params[0].is_this);
  EXPECT_TRUE(params[1].optional);
  EXPECT_EQ(syntax::node_kind(params[2].pattern), "array_pattern");
  EXPECT_TRUE(params[3].value.has_value());
  EXPECT_TRUE(params[4].rest);
  EXPECT_EQ(tree.text(params[4].pattern), "d");
}

}  // namespace
}  // namespace zelvane::ts
