/*
 * Checks the expression helpers by parsing short TypeScript snippets and comparing each helper's
 * answer about a syntax node with an expected value. A Snippet owns the parsed tree and picks the
 * node to ask about, so it has to outlive the nodes and text views taken from it. Most tests loop
 * over a table of code and answer and print the code when a row fails. The helpers take the node
 * together with the source text, because a node holds only offsets into that text.
 */
#include "languages/ts/obligations/expression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "languages/ts/obligations/shared_helpers.h"
#include "syntax/grammar.h"

namespace zelvane::obligations::ts {
namespace {

using syntax::node_kind;
using Texts = std::vector<std::string>;

// A parsed snippet: its first expression statement's expression, and its walk.
struct Snippet {
  // Nodes from expression() point into this tree, and source() views its text, so neither can be
  // used after the Snippet is gone.
  syntax::SyntaxTree tree;

  explicit Snippet(std::string source)
      : tree(syntax::parse_source(syntax::Grammar::TypeScript, std::move(source))) {}

  std::string_view source() const { return tree.source(); }

  // Walks down from the root and stops at the first expression statement, so later statements in a
  // snippet are ignored. Without an expression statement the result is a zeroed node.
  TSNode expression() const {
    TSNode found{};
    syntax::walk_named(tree.root(), [&](TSNode node) {
      if (node_kind(node) != "expression_statement") return syntax::Walk::Into;
      found = ts_node_named_child(node, 0);
      return syntax::Walk::Stop;
    });
    return found;
  }

  std::string text(TSNode node) const { return std::string(syntax::node_text(node, source())); }
};

// Parentheses, `as`, `satisfies`, `<string>` and `!` are looked through to the literal. A template
// counts only without substitutions, and a concatenation is not folded: `"a" + "b"` has no static
// text.
TEST(TsExpressionHelpers, StaticTextsThroughWrappers) {
  struct Case {
    const char* code;
    std::optional<std::string> text;
  };
  for (const Case& c : std::vector<Case>{
           {"(\"a\");", "a"},
           {"\"a\" as const;", "a"},
           {"<string>\"a\";", "a"},
           {"\"a\"!;", "a"},
           {"(\"a\" satisfies string);", "a"},
           {"`a`;", "a"},
           {"`a${b}`;", std::nullopt},
           {"\"a\" + \"b\";", std::nullopt},
           {"name;", std::nullopt},
       }) {
    Snippet s(c.code);
    EXPECT_EQ(ts_string_literal_value(s.expression(), s.source()), c.text) << c.code;
  }
  // A lone string reads as a list of one. An element that is not static, a hole or a spread voids
  // the entire list instead of being dropped, so `["a", b]` gives nothing and not `a`.
  struct ListCase {
    const char* code;
    std::optional<Texts> texts;
  };
  for (const ListCase& c : std::vector<ListCase>{
           {"\"a\";", Texts{"a"}},
           {"[\"a\", `b`];", Texts{"a", "b"}},
           {"[\"a\", b];", std::nullopt},
           {"[\"a\", , \"b\"];", std::nullopt},
           {"[...a];", std::nullopt},
       }) {
    Snippet s(c.code);
    EXPECT_EQ(ts_string_list_value(s.expression(), s.source()), c.texts) << c.code;
  }
}

TEST(TsExpressionHelpers, StringExpressions) {
  // One string operand makes a `+` a string however deep it sits, as in `a + (b + "c")`, while `-`
  // does not even with a string on its left.
  for (auto [code, expected] : std::vector<std::pair<const char*, bool>>{
           {"`x${y}`;", true},
           {"1 + \"a\";", true},
           {"a + (b + \"c\");", true},
           {"a + b;", false},
           {"\"a\" - 1;", false},
       }) {
    Snippet s(code);
    EXPECT_EQ(ts_is_string_expression(s.expression(), s.source()), expected) << code;
  }
  // Builds `a + (a + ( ... b))` with 300 levels. It holds no string literal, and the short `a + b`
  // above must be false, so the true expected here comes from the nesting depth alone.
  std::string deep;
  for (int i = 0; i < 300; ++i)
    deep += "a + (";
  deep += "b";
  for (int i = 0; i < 300; ++i)
    deep += ")";
  Snippet s(deep + ";");
  EXPECT_TRUE(ts_is_string_expression(s.expression(), s.source()));
}

// Covers how a call is named and how a chain of calls is taken apart into base, receiver and root.
TEST(TsExpressionHelpers, CallNamesAndChains) {
  // The two names differ for a plain `name()`, which has a callee name but no property. A computed
  // `x[name]` or a private `#name` gives neither.
  struct Case {
    const char* code;
    std::optional<std::string> property;
    std::optional<std::string> callee;
  };
  for (const Case& c : std::vector<Case>{
           {"x[\"name\"]();", "name", "name"},
           {"x.name();", "name", "name"},
           {"x?.name();", "name", "name"},
           {"(x.name as any)();", "name", "name"},
           {"x[name]();", std::nullopt, std::nullopt},
           {"this.#name();", std::nullopt, std::nullopt},
           {"name();", std::nullopt, "name"},
           {"new a.Command();", "Command", "Command"},
       }) {
    Snippet s(c.code);
    // The helper gets the call itself here, not its callee, and still has to find the property
    // being called.
    EXPECT_EQ(ts_member_property_name(s.expression(), s.source()), c.property) << c.code;
    std::optional<TsCall> call = ts_call(s.expression());
    // Asserts instead of expecting because the next line dereferences the call.
    ASSERT_TRUE(call) << c.code;
    EXPECT_EQ(ts_callee_name(call->callee, s.source()), c.callee) << c.code;
  }

  // The base is found by going down through all three calls to `program`, while the receiver drops
  // only the last link, `.action(f)`.
  Snippet chain("program.command(\"a\").option(\"-b\").action(f);");
  EXPECT_EQ(chain.text(ts_call_chain_base(chain.expression())), "program");
  EXPECT_TRUE(ts_call_is_named(chain.expression(), "action", chain.source()));
  // The span holds start and end offsets, so the length passed to substr is their difference.
  TsSpan name = ts_call_name_position(chain.expression(), chain.source());
  EXPECT_EQ(chain.source().substr(name.start, name.end - name.start), "action");
  EXPECT_EQ(chain.text(*ts_call_receiver(chain.expression())),
            "program.command(\"a\").option(\"-b\")");

  // The base stops at the object the first method is called on, here `this.app` and not `this`. A
  // member expression that is not called is its own base.
  Snippet app("this.app.get(\"/x\", h);");
  EXPECT_EQ(app.text(ts_call_chain_base(app.expression())), "this.app");
  Snippet member("a.b;");
  EXPECT_EQ(member.text(ts_call_chain_base(member.expression())), "a.b");
  // ts_chain_root goes further than the base and passes plain members too, from `a.b.c().d` to
  // `a`. A call of a bare name ends the descent, so `f().d` gives `f()`.
  Snippet root("a.b.c().d;");
  EXPECT_EQ(root.text(ts_chain_root(root.expression())), "a");
  Snippet plain("f().d;");
  EXPECT_EQ(plain.text(ts_chain_root(plain.expression())), "f()");
  // There is no member name to point at, so the span covers the whole call: `f(1)` is 4 bytes.
  Snippet bare("f(1);");
  TsSpan whole = ts_call_name_position(bare.expression(), bare.source());
  EXPECT_EQ(whole.end - whole.start, 4u);
}

TEST(TsExpressionHelpers, ObjectPropertiesAndDefaults) {
  // A key matches when its name is known from the source: bare, quoted, or a string in brackets. A
  // spread before it does not hide it.
  for (const char* code : {"({ \"port\": 1 });", "({ port: 1 });", "({ [\"port\"]: 1 });",
                           "({ ...rest, port: 1 });"}) {
    Snippet s(code);
    std::optional<TSNode> value = ts_object_property_value(s.expression(), "port", s.source());
    ASSERT_TRUE(value) << code;
    EXPECT_EQ(s.text(*value), "1") << code;
  }
  // `[port]` is a variable's value and not the name `port`, a spread names no key, and `ports`
  // shows that the match is on the whole name.
  for (const char* code : {"({ [port]: 1 });", "({ ...port });", "({ ports: 1 });"}) {
    Snippet s(code);
    EXPECT_FALSE(ts_object_property_value(s.expression(), "port", s.source())) << code;
  }
  // The parentheses have to be unwrapped before the assignment inside can be read. Its pattern
  // gives two properties, and only the literal default "3000" makes a note; `host` is a variable,
  // so there is no text to show.
  Snippet pattern("({ PORT = \"3000\", HOST = host } = process.env);");
  std::vector<TsProperty> properties = ts_object_properties(
      ts_assignment(ts_unwrap_expression(pattern.expression()), pattern.source())->target);
  // Guards the two index accesses below.
  ASSERT_EQ(properties.size(), 2u);
  EXPECT_EQ(binding_default_note(properties[0].node, pattern.source()), "default 3000");
  EXPECT_EQ(binding_default_note(properties[1].node, pattern.source()), std::nullopt);
}

TEST(TsExpressionHelpers, ProcessAndEnvironment) {
  // Stands for the local names known to hold the process object, so `proc` is accepted like
  // `process` itself.
  TsNameSet aliases{"proc"};
  for (auto [code, expected] : std::vector<std::pair<const char*, bool>>{
           {"process;", true},
           {"proc;", true},
           {"globalThis.process;", true},
           {"require(\"node:process\");", true},
           {"require(\"process\").default;", true},
           {"window.process;", false},
           {"require(name);", false},
           {"require(`process`);", false},
       }) {
    Snippet s(code);
    EXPECT_EQ(is_process_object(s.expression(), aliases, s.source()), expected) << code;
  }
  // The awaited import counts through its default export, like the `require` row above. The
  // snippet has a single member expression, so the walk may stop at the first one.
  Snippet awaited("async function f() { (await import(\"process\")).default; }");
  TSNode member{};
  syntax::walk_named(awaited.tree.root(), [&](TSNode node) {
    if (node_kind(node) != "member_expression") return syntax::Walk::Into;
    member = node;
    return syntax::Walk::Stop;
  });
  EXPECT_TRUE(is_process_object(member, aliases, awaited.source()));

  // Dotted, optional and quoted access to `env` are equal, but `process[key]` is unknown until run
  // time. `Bun.env` and `import.meta.env` count as well, while `Deno.env` does not.
  for (auto [code, expected] : std::vector<std::pair<const char*, bool>>{
           {"process.env;", true},
           {"process[\"env\"];", true},
           {"process?.env;", true},
           {"process[key];", false},
           {"Bun.env;", true},
           {"import.meta.env;", true},
           {"Deno.env;", false},
           {"require(\"process\").env;", true},
       }) {
    Snippet s(code);
    EXPECT_EQ(is_env_member(s.expression(), aliases, s.source()), expected) << code;
  }
  // is_env_object is narrower than is_env_member: it takes `import.meta.env` or a tracked name,
  // even in parentheses, and refuses `process.env`.
  TsNameSet meta{"metaEnv"};
  Snippet import_meta("import.meta.env;");
  EXPECT_TRUE(is_env_object(import_meta.expression(), meta, import_meta.source()));
  Snippet alias("(metaEnv);");
  EXPECT_TRUE(is_env_object(alias.expression(), meta, alias.source()));
  Snippet process_env("process.env;");
  EXPECT_FALSE(is_env_object(process_env.expression(), meta, process_env.source()));
  // The set holds names of functions here, and an optional call `env?.()` counts as a call.
  TsNameSet functions{"env"};
  Snippet call("env?.();");
  EXPECT_TRUE(is_call_to_tracked_name(call.expression(), functions, call.source()));
  Snippet other("other();");
  EXPECT_FALSE(is_call_to_tracked_name(other.expression(), functions, other.source()));
}

TEST(TsExpressionHelpers, PackagesOfSpecifiers) {
  // A `node:` prefix is dropped, then the text up to the first slash is kept, or up to the second
  // for a scope: `node:fs/promises` gives `fs` and `@scope/pkg/sub` gives `@scope/pkg`. An
  // absolute path starts with the slash, so its package is empty.
  for (auto [specifier, package] : std::vector<std::pair<const char*, const char*>>{
           {"node:fs", "fs"},
           {"node", "node"},
           {"node:", ""},
           {"nodemon", "nodemon"},
           {"@scope/pkg/sub", "@scope/pkg"},
           {"@scope/", "@scope/"},
           {"@scope", "@scope"},
           {"lodash/fp", "lodash"},
           {"node:fs/promises", "fs"},
           {"./routes/a", "."},
           {"../a", ".."},
           {"/abs/a", ""},
           {"#internal/x", "#internal"},
       }) {
    EXPECT_EQ(package_of_specifier(specifier), package) << specifier;
  }
}

}  // namespace
}  // namespace zelvane::obligations::ts
