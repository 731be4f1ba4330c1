/*
 * Parses short TypeScript snippets and compares what the three declaration passes collect with
 * exact expected sets and maps. Each snippet mixes forms that must be recorded with similar ones
 * that must be left out, so an extra entry fails a test just as a missing one does. The binding
 * test also runs its pass on a ready node list, to hold both overloads to the same result.
 */
#include "languages/ts/obligations/declarations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/grammar.h"

namespace zelvane::obligations::ts {
namespace {

// Keeps the tree alive next to the views and nodes taken from it. The code string is moved into
// the parser, so text must be read through `source()`, and a `Parsed` has to outlive what it hands
// out.
struct Parsed {
  syntax::SyntaxTree tree;
  explicit Parsed(std::string code)
      : tree(syntax::parse_source(syntax::Grammar::TypeScript, std::move(code))) {}
  std::string_view source() const { return tree.source(); }
  std::string span_text(TsSpan span) const {
    return std::string(source().substr(span.start, span.end - span.start));
  }
};

TEST(TsDeclarationPasses, CommanderProgramUses) {
  Parsed p(
      "program.addCommand(build);\n"
      "program.addCommand(...cmds);\n"
      "program.addCommand(new Command('x'));\n"
      "new Command().command('a').action(f);\n"
      "a.b.command('x');\n"
      "const cli = new Command().name('x').version('1');\n"
      "let q; q = new Command();\n");
  CommanderProgramUses uses = collect_commander_programs(p.tree.root(), p.source());
  // Three `addCommand` calls give two spans, because the spread one is skipped.
  ASSERT_EQ(uses.added_spans.size(), 2u);
  EXPECT_EQ(p.span_text(uses.added_spans[0]), "build");
  EXPECT_EQ(p.span_text(uses.added_spans[1]), "new Command('x')");
  EXPECT_EQ(uses.added_names, (TsNameSet{"build"}));
  // `a.b.command('x')` adds no root: its chain starts from a member, not from a plain name.
  EXPECT_EQ(uses.chain_roots, (TsNameSet{"program"}));
  // Only the `new` followed by `.command('a')` counts. The one bound to `cli` is followed by
  // `name` and `version`, which are not chain methods.
  ASSERT_EQ(uses.chain_new_starts.size(), 1u);
  // The literal `new Command()` is 13 characters long, so the slice from the start byte must match
  // it exactly.
  EXPECT_EQ(p.source().substr(*uses.chain_new_starts.begin(), 13), "new Command()");
  // `q` is missing because it gets its value by assignment, not in its declarator.
  ASSERT_EQ(uses.new_bindings.size(), 1u);
  EXPECT_EQ(uses.new_bindings.begin()->second, "cli");
  EXPECT_EQ(p.source().substr(uses.new_bindings.begin()->first, 13), "new Command()");
}

TEST(TsDeclarationPasses, DeclaredNamesCountEveryBinding) {
  Parsed p(
      "import { a as b, c } from 'm';\n"
      "import x = require('y');\n"
      "function f(a, { b = (c) => c }) { let x; }\n"
      "function g() { let x; }\n"
      "class K {}\n"
      "try {} catch (err) {}\n"
      "export { f as h };\n");
  DeclaredNames names = collect_declared_names(p.tree.root(), p.source());
  // Looks the name up without inserting, so a name that was never bound reads as 0.
  auto count = [&](const char* name) {
    auto it = names.binding_counts.find(name);
    return it == names.binding_counts.end() ? 0u : it->second;
  };
  EXPECT_EQ(count("a"), 1u);  // the parameter; the import binds `b`
  // Once as the import alias and once in the destructured parameter.
  EXPECT_EQ(count("b"), 2u);
  EXPECT_EQ(count("c"), 2u);
  // The import and one `let` in each function; scopes are not kept apart.
  EXPECT_EQ(count("x"), 3u);
  EXPECT_EQ(count("f"), 1u);
  EXPECT_EQ(count("K"), 1u);
  EXPECT_EQ(count("err"), 1u);
  EXPECT_EQ(count("h"), 0u);
  // `x` is absent because both of its `let` declarations stand in function bodies, after the
  // parameters have closed.
  EXPECT_EQ(names.parameter_names, (TsNameSet{"a", "b", "c"}));
  // Read from the file's list of nodes, the names are the same.
  DeclaredNames listed =
      collect_declared_names(ts_named_nodes(p.tree.root(), p.source().size()), p.source());
  EXPECT_EQ(listed.binding_counts, names.binding_counts);
  EXPECT_EQ(listed.parameter_names, names.parameter_names);
}

TEST(TsDeclarationPasses, BoundAliases) {
  Parsed p(
      "const PORT = '8080';\n"
      "let HOST = 'h';\n"
      "const T = `a${b}`, S = 'a' + b, n = 1;\n"
      "const get = app.get.bind(app);\n"
      "const run = cli.parse.bind(cli, 'x');\n"
      "const f = obj.fn.bind(obj, name);\n"
      "const g = fn.bind(null);\n"
      "const h = this.handler, i = a.b.c, j = app.listen;\n"
      "const { parse, opts: o = 1 } = program;\n"
      "const handler = async () => {};\n"
      "class Router {}\n"
      "const users = router.route('/users').get(list);\n"
      "const items = router.route(base).get(list);\n");
  BoundAliases aliases = collect_bound_aliases(p.tree.root(), p.source());
  using Strings = std::map<std::string, std::optional<std::string>, std::less<>>;
  // `n` has no entry at all since a number is not a string, while the `let` and the two composed
  // strings are present without a value.
  EXPECT_EQ(
      aliases.string_values,
      (Strings{
          {"PORT", "8080"}, {"HOST", std::nullopt}, {"T", std::nullopt}, {"S", std::nullopt}}));
  using Aliases = std::map<std::string, MemberAlias, std::less<>>;
  // `g`, `h` and `i` must not appear: a bound plain function, a member of `this` and a member of a
  // member have no named object to point to.
  EXPECT_EQ(aliases.member_aliases, (Aliases{
                                        {"get", {"get", "app", {}}},
                                        {"run", {"parse", "cli", {BoundArgument::Kind::Text, "x"}}},
                                        {"f", {"fn", "obj", {BoundArgument::Kind::NotText, {}}}},
                                        {"j", {"listen", "app", {}}},
                                        {"parse", {"parse", "program", {}}},
                                        {"o", {"opts", "program", {}}},
                                    }));
  // One each for `get`, `run` and `f`.
  EXPECT_EQ(aliases.bind_call_starts.size(), 3u);
  EXPECT_EQ(aliases.callable_names, (TsNameSet{"Router", "handler"}));
  // A route path held in a variable keeps the entry but leaves its value empty.
  EXPECT_EQ(aliases.route_chain_values, (Strings{{"users", "/users"}, {"items", std::nullopt}}));
}

}  // namespace
}  // namespace zelvane::obligations::ts
