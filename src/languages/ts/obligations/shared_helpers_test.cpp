/*
 * Checks the shared helpers on small parsed snippets and plain strings, mostly through tables that
 * pair an input with its expected answer. `stays_local` finds the first identifier `p` in a
 * snippet and asks about it with the ancestors the tree walk supplies, so the order of ancestors
 * is tested along with the rules. The other cases parse a snippet, pick one node by its position
 * or kind, and pass it to the helper directly.
 */
#include "languages/ts/obligations/shared_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/grammar.h"

namespace zelvane::obligations::ts {
namespace {

using syntax::node_kind;

// Whether the first identifier `p` of `code` stays local, judged with the walk's ancestors.
bool stays_local(const std::string& code, bool lenient) {
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::TypeScript, code);
  std::optional<bool> answer;
  syntax::walk_named(tree.root(), [&](TSNode node, syntax::Ancestors ancestors) {
    // Only an identifier node spelled `p` is taken, so a property name such as the one in `a.p`
    // does not end the search.
    if (node_kind(node) != "identifier" || tree.text(node) != "p") return syntax::Walk::Into;
    answer = ts_use_stays_local(ancestors, ts_node_start_byte(node), lenient, tree.source());
    return syntax::Walk::Stop;
  });
  // A snippet without `p` fails the test here and then reads as false, so the empty answer is
  // never dereferenced.
  EXPECT_TRUE(answer) << code;
  return answer.value_or(false);
}

TEST(TsSharedHelpers, UsesThatStayInTheFile) {
  // Each snippet is judged in both modes. Only `parent.addCommand(p)` and `p[k]` differ between
  // them; the other rows guard against the lenient mode allowing more than that.
  struct Case {
    const char* code;
    bool strict;
    bool lenient;
  };
  for (const Case& c : std::vector<Case>{
           {"p.command('x');", true, true},
           {"run(p);", false, false},
           {"parent.addCommand(p);", false, true},
           {"x = p;", true, true},
           {"obj.x = p;", false, false},
           {"(a, p);", false, false},
           {"(p, a);", true, true},
           {"p && a;", true, true},
           {"a || p;", false, false},
           {"const { a } = p;", true, true},
           {"const [a] = p;", false, false},
           {"export const q = p;", false, false},
           {"function f() { return p; }", false, false},
           {"(p as Cli).parse();", true, true},
           {"p[k];", false, true},
           {"p['k'];", true, true},
           {"p ? 1 : 2;", true, true},
           {"a ? p : 2;", false, false},
           {"if (p) {}", true, true},
           {"new X(p);", false, false},
           {"[p];", false, false},
           {"!p;", true, true},
           {"async function f() { await p; }", true, true},
       }) {
    EXPECT_EQ(stays_local(c.code, false), c.strict) << c.code;
    EXPECT_EQ(stays_local(c.code, true), c.lenient) << c.code << " (lenient)";
  }
  // The same assignment without parentheses stays local, so the false below can only come from the
  // limit of 256 wrappers, which 300 exceed.
  std::string deep = "x = ";
  for (int i = 0; i < 300; ++i)
    deep += "(";
  deep += "p";
  for (int i = 0; i < 300; ++i)
    deep += ")";
  EXPECT_FALSE(stays_local(deep + ";", true));
  // With no ancestors there is nothing to judge by, and the answer is false.
  EXPECT_FALSE(ts_use_stays_local({}, 0, true, ""));
}

TEST(TsSharedHelpers, LinesKeysAndTheExportsObject) {
  LineStarts starts = ts_line_starts("a\nb");
  EXPECT_EQ(line_of_offset(starts, 0), 1u);
  EXPECT_EQ(line_of_offset(starts, 1), 1u);
  EXPECT_EQ(line_of_offset(starts, 2), 2u);
  EXPECT_EQ(line_of_offset({}, 5), 0u);
  EXPECT_EQ(line_of_offset(ts_line_starts("a\r\nb"), 2), 1u);

  // Covers keys whose name differs from their spelling, and bracketed keys that have a name only
  // when the expression inside is a fixed one.
  struct KeyCase {
    const char* code;
    std::optional<std::string> name;
  };
  for (const KeyCase& c : std::vector<KeyCase>{
           {"({ [k]: 1 });", std::nullopt},
           {"({ 'k': 1 });", "k"},
           {"({ ['k']: 1 });", "k"},
           {"({ [`k${a}`]: 1 });", std::nullopt},
           {"({ 1.0: 1 });", "1"},
           {"({ 1e21: 1 });", "1e+21"},
           {"({ 0.0000001: 1 });", "1e-7"},
           {"({ [true]: 1 });", std::nullopt},
       }) {
    syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::TypeScript, c.code);
    TSNode pair{};
    syntax::walk_named(tree.root(), [&](TSNode node) {
      if (node_kind(node) != "pair") return syntax::Walk::Into;
      pair = node;
      return syntax::Walk::Stop;
    });
    // Stops the test before a null node is asked for its key.
    ASSERT_FALSE(ts_node_is_null(pair)) << c.code;
    EXPECT_EQ(ts_key_static_name(*syntax::child_by_field(pair, "key"), tree.source()), c.name)
        << c.code;
  }

  for (auto [code, expected] : std::vector<std::pair<const char*, bool>>{
           {"exports;", true},
           {"module.exports;", true},
           {"module['exports'];", false},
           {"exports.a;", false},
           {"globalThis.exports;", false},
       }) {
    syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::TypeScript, code);
    // The program's first named child is the expression statement, and that statement's first
    // named child is the expression itself.
    TSNode expression = ts_node_named_child(ts_node_named_child(tree.root(), 0), 0);
    EXPECT_EQ(is_exports_object(expression, tree.source()).has_value(), expected) << code;
  }

  // `c` and `m` may precede only `js` and `ts`, which rules out `.mtsx`, and the pattern is tied
  // to the end of the path, which rules out `.ts.bak`.
  for (auto [path, expected] : std::vector<std::pair<const char*, bool>>{
           {"a/b.ts", true},
           {"b.mjs", true},
           {"b.cts", true},
           {"b.tsx", true},
           {"b.jsx", true},
           {"b.json", false},
           {"b.mtsx", false},
           {"b.ts.bak", false},
       }) {
    EXPECT_EQ(has_ts_js_extension(path), expected) << path;
  }
}

}  // namespace
}  // namespace zelvane::obligations::ts
