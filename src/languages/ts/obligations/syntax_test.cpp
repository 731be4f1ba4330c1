/*
 * Checks the TypeScript syntax facade by parsing small snippets and comparing what its readers say
 * about kinds, names, calls, members, assignments and literals with hand-written answers. A
 * snippet owns its tree, and a test picks a node from it and hands that node to the readers, with
 * the source text where spelling matters. The second group of tests compares fast paths with plain
 * ones: answers are recorded before a `TsPartsMemo` exists, then asked again while one is in scope
 * and, in some tests, after it is gone. The memo is not passed to the readers, so its scope alone
 * decides when it applies.
 */
#include "languages/ts/obligations/syntax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "languages/ts/front/syntax.h"
#include "syntax/grammar.h"

namespace zelvane::obligations::ts {
namespace {

using syntax::node_kind;

// A parsed TypeScript snippet and ways to reach its nodes.
struct Snippet {
  // Owns the parse. Nodes handed out point into this tree, so they must not be used after the
  // snippet is gone.
  syntax::SyntaxTree tree;

  // The default grammar has no JSX, which is what lets `<string>a` parse as a type assertion;
  // snippets with elements must ask for Tsx or JavaScript.
  explicit Snippet(std::string source, syntax::Grammar grammar = syntax::Grammar::TypeScript)
      : tree(syntax::parse_source(grammar, std::move(source))) {}

  // A view of the text the tree holds, valid only as long as the tree.
  std::string_view source() const { return tree.source(); }

  // Every node of the tree, named and anonymous, in pre-order.
  std::vector<TSNode> nodes() const {
    std::vector<TSNode> all;
    syntax::walk_preorder(tree.root(), [&](TSNode node) { all.push_back(node); });
    return all;
  }

  // The expression of the first expression statement.
  TSNode expression() const {
    // Stays a null node if the walk meets no expression statement, so a snippet that parses
    // differently than expected yields a null node here rather than a crash.
    TSNode found{};
    syntax::walk_named(tree.root(), [&](TSNode node) {
      // `Into` goes on below this node and `Stop` ends the whole walk, so the first match in
      // document order wins.
      if (node_kind(node) != "expression_statement") return syntax::Walk::Into;
      found = ts_node_named_child(node, 0);
      return syntax::Walk::Stop;
    });
    return found;
  }

  // The first named node of grammar kind `kind`.
  TSNode first(std::string_view kind) const {
    TSNode found{};
    syntax::walk_named(tree.root(), [&](TSNode node) {
      if (node_kind(node) != kind) return syntax::Walk::Into;
      found = node;
      return syntax::Walk::Stop;
    });
    return found;
  }

  // The `nth` identifier spelled `name`, in document order.
  TSNode identifier(std::string_view name, int nth = 0) const {
    TSNode found{};
    syntax::walk_named(tree.root(), [&](TSNode node) {
      // Only the grammar kind `identifier` counts. Shorthand names such as the `a` in `{ a }` have
      // kinds of their own and are neither found nor counted here.
      if (node_kind(node) != "identifier" || syntax::node_text(node, source()) != name)
        return syntax::Walk::Into;
      // Counts down over matches only. With `nth` 1 the first match sees 1, is skipped and leaves
      // 0; the second sees 0 and is taken.
      if (nth-- > 0) return syntax::Walk::Into;
      found = node;
      return syntax::Walk::Stop;
    });
    return found;
  }

  std::string text(TSNode node) const { return std::string(syntax::node_text(node, source())); }
};

TEST(TsFacade, WrappersStripToTheInnerExpression) {
  // Covers parentheses, `as`, angle-bracket assertions, `!`, `satisfies`, a nested mix and an
  // instantiation with type arguments. Each must come down to the bare name.
  for (std::string code : {"(a);", "a as const;", "<string>a;", "a!;", "(a satisfies string);",
                           "((a as any)!);", "f<T>;"}) {
    Snippet s(code);
    TSNode inner = ts_unwrap_expression(s.expression());
    EXPECT_EQ(ts_kind(inner, s.source()), TsKind::IdentifierReference) << code;
    EXPECT_TRUE(s.text(inner) == "a" || s.text(inner) == "f") << code;
  }
  // `ts_kind` does not strip by itself: it reports the outermost wrapper, here the `!`, and not
  // the `as` or the name below it.
  Snippet s("(a as any)!;");
  EXPECT_EQ(ts_kind(s.expression(), s.source()), TsKind::TSNonNullExpression);
  EXPECT_TRUE(ts_is_wrapper(s.expression()));
  EXPECT_EQ(ts_kind_name(ts_kind(s.expression(), s.source())), "TSNonNullExpression");
}

TEST(TsFacade, KindsTellTheReadersFormsApart) {
  struct Case {
    const char* code;
    TsKind kind;
  };
  for (const Case& c : std::vector<Case>{
           {"a.b;", TsKind::StaticMemberExpression},
           {"a?.b;", TsKind::StaticMemberExpression},
           {"a[b];", TsKind::ComputedMemberExpression},
           {"this.#p;", TsKind::PrivateFieldExpression},
           {"f();", TsKind::CallExpression},
           {"new F;", TsKind::NewExpression},
           {"import('x');", TsKind::ImportExpression},
           {"tag`x`;", TsKind::TaggedTemplateExpression},
           {"import.meta;", TsKind::MetaProperty},
           {"1n;", TsKind::BigIntLiteral},
           {"1.5;", TsKind::NumericLiteral},
           {"/a/g;", TsKind::RegExpLiteral},
           {"`a`;", TsKind::TemplateLiteral},
           {"a ?"
            "? b;",
            TsKind::BinaryExpression},
           {"a += 1;", TsKind::AssignmentExpression},
           {"undefined;", TsKind::IdentifierReference},
       }) {
    Snippet s(c.code);
    // Comparing the names of the kinds makes a mismatch print as words instead of enum numbers.
    EXPECT_EQ(ts_kind_name(ts_kind(s.expression(), s.source())), ts_kind_name(c.kind)) << c.code;
  }
}

TEST(TsFacade, BindingNamesAreToldApartFromReads) {
  // The same spelling appears in binding and reading positions, so the answer has to come from
  // where a name stands: `x` is bound by the import and read as the initializer, `p` is a
  // parameter and then an operand.
  Snippet s(
      "import x from 'm';\n"
      "const { a, b: c = 1, ...r } = x;\n"
      "function f(p, [q]) { return p + a; }\n"
      "({ a });\n");
  EXPECT_EQ(ts_kind(s.identifier("x"), s.source()), TsKind::BindingIdentifier);
  EXPECT_EQ(ts_kind(s.identifier("x", 1), s.source()), TsKind::IdentifierReference);
  EXPECT_EQ(ts_kind(s.identifier("c"), s.source()), TsKind::BindingIdentifier);
  EXPECT_EQ(ts_kind(s.identifier("r"), s.source()), TsKind::BindingIdentifier);
  EXPECT_EQ(ts_kind(s.identifier("p"), s.source()), TsKind::BindingIdentifier);
  EXPECT_EQ(ts_reference_name(s.identifier("p", 1), s.source()), "p");
  // The name of a declared function is a binding, so asking for its reference name gives an empty
  // string.
  EXPECT_EQ(ts_reference_name(s.identifier("f"), s.source()), "");
  // In an object literal the shorthand `{ a }` is a key and a read of `a` at once, and the read
  // decides its kind. The pattern above uses a different grammar kind, so this finds the literal.
  TSNode shorthand = s.first("shorthand_property_identifier");
  EXPECT_EQ(ts_kind(shorthand, s.source()), TsKind::IdentifierReference);

  TSNode pattern = s.first("object_pattern");
  TsBoundNames bound = ts_bound_names(pattern);
  std::vector<std::string> names;
  for (TSNode name : bound.names)
    names.push_back(s.text(name));
  // `b` is missing because it is only the key that is looked up; the name bound for it is `c`,
  // default and all.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "r"}));
  EXPECT_TRUE(bound.complete);

  std::vector<TsDeclarator> declarators = ts_declarators(s.first("lexical_declaration"));
  ASSERT_EQ(declarators.size(), 1u);
  EXPECT_EQ(s.text(*declarators[0].init), "x");
  EXPECT_EQ(ts_declaration_keyword(s.first("lexical_declaration"), s.source()), "const");
}

TEST(TsFacade, DeepPatternsEndInAnIncompleteAnswer) {
  // Builds `const [[[...z...]]] = v;` with 400 brackets on each side, deeper than the name
  // collection is willing to go.
  std::string code = "const ";
  for (int i = 0; i < 400; ++i)
    code += "[";
  code += "z";
  for (int i = 0; i < 400; ++i)
    code += "]";
  code += " = v;";
  Snippet s(code);
  TsBoundNames bound = ts_bound_names(s.first("array_pattern"));
  // `z` is never reached, so the list is empty although a name is bound. An empty list proves that
  // nothing is bound only when `complete` is true.
  EXPECT_FALSE(bound.complete);
  EXPECT_TRUE(bound.names.empty());
}

TEST(TsFacade, MembersAndCallsWithOptionalChains) {
  Snippet s("a?.b.c(x, ...y);");
  std::optional<TsCall> call = ts_call(s.expression());
  ASSERT_TRUE(call);
  // `optional` speaks of this one link. In `a?.b.c(...)` the `?.` belongs to `a?.b`, so the call
  // and the `.c` member say false and only the inner member says true.
  EXPECT_FALSE(call->optional);
  ASSERT_EQ(call->arguments.size(), 2u);
  EXPECT_EQ(ts_kind(call->arguments[1], s.source()), TsKind::SpreadElement);
  std::optional<TsMember> member = ts_member(call->callee);
  ASSERT_TRUE(member);
  EXPECT_FALSE(member->optional);
  EXPECT_EQ(s.text(member->property), "c");
  // The chain question looks below the node, so the call counts as part of a chain even though its
  // own link is plain.
  EXPECT_TRUE(ts_in_optional_chain(s.expression()));
  std::optional<TsMember> inner = ts_member(member->object);
  ASSERT_TRUE(inner);
  EXPECT_TRUE(inner->optional);

  Snippet optional_call("f?.(1);");
  std::optional<TsCall> f = ts_call(optional_call.expression());
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->optional);
  EXPECT_EQ(f->arguments.size(), 1u);

  Snippet plain("a.b.c();");
  EXPECT_FALSE(ts_in_optional_chain(plain.expression()));

  Snippet created("new F;");
  std::optional<TsCall> bare_new = ts_call(created.expression());
  ASSERT_TRUE(bare_new);
  EXPECT_TRUE(bare_new->is_new);
  EXPECT_TRUE(bare_new->arguments.empty());

  // A tagged template is read as a call, but its substitution `b` is not reported as an argument.
  Snippet tagged("tag`a${b}`;");
  std::optional<TsCall> tag = ts_call(tagged.expression());
  ASSERT_TRUE(tag);
  EXPECT_TRUE(tag->tagged);
  EXPECT_TRUE(tag->arguments.empty());

  Snippet dynamic("import('./x');");
  // A dynamic import is not a call for `ts_call`; its specifier is reached through
  // `ts_import_source` instead.
  EXPECT_FALSE(ts_call(dynamic.expression()));
  std::optional<TSNode> source = ts_import_source(dynamic.expression());
  ASSERT_TRUE(source);
  EXPECT_EQ(ts_string_value(*source, dynamic.source()), "./x");

  Snippet meta("import.meta.env;");
  std::optional<TsMember> env = ts_member(meta.expression());
  ASSERT_TRUE(env);
  EXPECT_TRUE(ts_is_import_meta(env->object, meta.source()));
}

// The `?.` of a member or call sits between its object (or callee) and the rest; spacing,
// comments and type arguments there must not hide it nor invent one.
// What `ts_call` and `ts_member` read of `node`, as text.
std::string parts_of(TSNode node) {
  // Nodes are written as start bytes and null ones as `-`, so two readings can be compared as
  // strings. For `a.b(c)` the result is `call 0 0 (4 )000`: call and callee start at 0, the
  // argument at 4, and the digits are new, optional and tagged.
  auto at = [](TSNode n) {
    return ts_node_is_null(n) ? std::string("-") : std::to_string(ts_node_start_byte(n));
  };
  std::string out;
  if (std::optional<TsCall> call = ts_call(node)) {
    out += "call " + at(call->node) + " " + at(call->callee) + " (";
    for (TSNode argument : call->arguments)
      out += at(argument) + " ";
    out += ")" + std::to_string(call->is_new) + std::to_string(call->optional) +
           std::to_string(call->tagged);
  }
  // Not an else branch, so a node that both readers claimed would show both parts. A node neither
  // claims gives an empty string.
  if (std::optional<TsMember> member = ts_member(node)) {
    out += " member " + at(member->node) + " " + at(member->object) + " " + at(member->property) +
           " " + std::string(ts_kind_name(member->kind)) + std::to_string(member->optional);
  }
  return out;
}

TEST(TsFacade, ThePartsMemoAnswersWhatAFreshReadingGives) {
  Snippet snippet(
      "a.b?.(c, ...d)[e]; new F; new G(h)?.i; j`k${l}`; m?.[n](/* o */ p); this.#q; r\n"
      "  .s(t)\n  .u(); import('v'); f<T>(w); (x as any).y(z); broken(1, .");
  Snippet other("a.b(c)");
  const std::vector<TSNode> nodes = snippet.nodes();
  // Has to be filled before the memo below is created, or the test would compare the memo with
  // itself.
  std::vector<std::string> fresh;
  for (TSNode node : nodes)
    fresh.push_back(parts_of(node));
  {
    // The memo is given the raw tree pointer, so it is declared after the snippet and ends before
    // the tree does.
    TsPartsMemo memo(snippet.tree.root().tree);
    // Asked twice, and once more after the nodes of another tree, which it does not keep.
    for (int round = 0; round < 3; ++round) {
      for (std::size_t i = 0; i < nodes.size(); ++i)
        EXPECT_EQ(parts_of(nodes[i]), fresh[i]) << round << " " << i;
      // Asking about a foreign tree between rounds shows that it is answered correctly and that
      // the third round over the first tree is not disturbed by it.
      if (round == 1) {
        EXPECT_EQ(parts_of(other.expression()), "call 0 0 (4 )000");
      }
    }
    {
      // A second memo nested in the first, for another tree. Nodes of both trees must read
      // correctly while it lives, and the outer tree's must still do so once it has ended.
      TsPartsMemo inner(other.tree.root().tree);
      EXPECT_EQ(parts_of(other.expression()), "call 0 0 (4 )000");
      EXPECT_EQ(parts_of(nodes[1]), fresh[1]);
    }
    EXPECT_EQ(parts_of(nodes[1]), fresh[1]);
  }
  EXPECT_EQ(parts_of(nodes[1]), fresh[1]);
  EXPECT_EQ(parts_of(syntax::node_children(snippet.tree.root()).front()), "");
  // Neither reader may claim a null node.
  EXPECT_EQ(parts_of(TSNode{}), "");
}

// Sources where a fast reading could part from the plain one: errors, made-up tokens, JSX,
// patterns, export lists, parameters and names nested deeply, in each grammar.
struct TrickySource {
  syntax::Grammar grammar;
  std::string code;
};

std::vector<TrickySource> tricky_sources() {
  // Grows to `f(a0, f(a1, ... z))` with 120 nested calls, closed by as many parentheses.
  std::string deep = "const d = ";
  for (int i = 0; i < 120; ++i)
    deep += "f(a" + std::to_string(i) + ", ";
  deep += "z" + std::string(120, ')') + ";\n";
  const std::string common =
      "import def, { a as b, c } from 'm'; export { b as e, c } from 'n'; export { def };\n"
      "const { p, q: [r, ...s] = [], ...t } = obj; let u = 1, v;\n"
      "function g(w, { x = 1 }, ...y) { label: for (const k in o) { break label; } }\n"
      "const h = z => z + u; class K extends B { m(n) { return this.#p ?? n; } #p = 1; }\n"
      "try { } catch (err) { } ({ aa, bb: cc } = dd); [ee, ff] = gg;\n";
  // The shared part holds only syntax that plain JavaScript also accepts, so it can go into each
  // grammar; types go to TypeScript and JSX to Tsx and JavaScript. The last source is mostly stray
  // tokens, to get a tree full of errors.
  return {
      {syntax::Grammar::TypeScript, common +
                                        "type T<U> = { a: U }; interface I { m(x: T<U>): void }\n"
                                        "enum E { A } namespace N { export const n = 1 }\n"
                                        "let broken = (1 + ;\nfunction open(a: number { return x"},
      {syntax::Grammar::Tsx, common + "const el = <div id={a}>{b}<K n={c} /></div>;\n" + deep},
      {syntax::Grammar::JavaScript,
       common + "var jsx = <p>{x}</p>; exports.a = require('b'); module.exports = { c };\n"
                "if (x { y( ; } else"},
      {syntax::Grammar::JavaScript, "}{)(][ export { from } let = ;"},
  };
}

TEST(TsFacade, FieldsByIdAreTheFieldsByName) {
  // Counts the fields that were present, because two readers that both find nothing also agree.
  std::size_t found = 0;
  for (const TrickySource& tricky : tricky_sources()) {
    SCOPED_TRACE(tricky.code.substr(0, 40));
    Snippet snippet(tricky.code, tricky.grammar);
    // Another grammar's nodes in between make each field id looked up again.
    Snippet other("a.b = c;", syntax::Grammar::TypeScript);
    syntax::walk_preorder(snippet.tree.root(), [&](TSNode node) {
      // Runs over the enum by number, which needs the `TsField` values to be contiguous from zero
      // with `Value` as the last. A field added after `Value` would go untested.
      for (std::size_t i = 0; i <= static_cast<std::size_t>(TsField::Value); ++i) {
        TsField field = static_cast<TsField>(i);
        std::optional<TSNode> by_name = syntax::child_by_field(node, ts_field_name(field));
        std::optional<TSNode> by_id = ts_field(node, field);
        // Inside a lambda a failed ASSERT returns only from this visit, so the walk goes on with
        // the next node. It also guards the dereference of `by_name` below.
        ASSERT_EQ(by_id.has_value(), by_name.has_value()) << ts_field_name(field);
        if (by_id) {
          EXPECT_TRUE(ts_node_eq(*by_id, *by_name));
          ++found;
        }
      }
      EXPECT_EQ(ts_field(other.expression(), TsField::Left).has_value(), true);
    });
  }
  EXPECT_GT(found, 100u);
  EXPECT_FALSE(ts_field(TSNode{}, TsField::Name));
}

TEST(TsFacade, ImportSourcesWithTheMemoAreTheOnesWithout) {
  std::vector<TrickySource> sources = tricky_sources();
  // Adds imports with a string, a template and no argument at all, nested in `await`, a call, a
  // type and `new`, next to look-alikes such as `import.meta` and a method named `import`.
  sources.push_back({syntax::Grammar::TypeScript,
                     "import('a'); await import(`b`); import(); f(import('c')); type T = "
                     "import('d').E; new (import('e'))(); import.meta.url; x.import('f');"});
  std::size_t imports = 0;
  for (const TrickySource& tricky : sources) {
    SCOPED_TRACE(tricky.code.substr(0, 40));
    Snippet snippet(tricky.code, tricky.grammar);
    const std::vector<TSNode> nodes = snippet.nodes();
    std::vector<std::string> plain;
    for (TSNode node : nodes) {
      std::optional<TSNode> source = ts_import_source(node);
      // The start byte identifies the source node, and `-` marks a node that has none.
      plain.push_back(source ? std::to_string(ts_node_start_byte(*source)) : "-");
      imports += source ? 1 : 0;
    }
    TsPartsMemo memo(snippet.tree.root().tree);
    // Asked before the call's reading is kept and after.
    for (int round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        std::optional<TSNode> source = ts_import_source(nodes[i]);
        EXPECT_EQ(source ? std::to_string(ts_node_start_byte(*source)) : "-", plain[i]) << i;
        // The result is dropped on purpose: the call is made so that in the second round the
        // import question meets a node whose parts have already been read.
        ts_call(nodes[i]);
      }
    }
  }
  EXPECT_GE(imports, 5u);
}

TEST(TsFacade, AssignmentsWithTheMemoAreTheOnesWithout) {
  std::vector<TrickySource> sources = tricky_sources();
  sources.push_back({syntax::Grammar::JavaScript,
                     "a = b; c += d; e ?"
                     "?= f; g.h ||= i; [j] = k; ({ l } = m); n = o = p; q -=;"});
  std::size_t assignments = 0;
  for (const TrickySource& tricky : sources) {
    SCOPED_TRACE(tricky.code.substr(0, 40));
    Snippet snippet(tricky.code, tricky.grammar);
    const std::vector<TSNode> nodes = snippet.nodes();
    // Operator, then the start bytes of target and value: `a = b;` gives `= 0 4`.
    auto spelled = [](const std::optional<TsAssignment>& a) {
      return a ? std::string(a->op) + " " + std::to_string(ts_node_start_byte(a->target)) + " " +
                     std::to_string(ts_node_start_byte(a->value))
               : std::string("-");
    };
    std::vector<std::string> plain;
    for (TSNode node : nodes) {
      plain.push_back(spelled(ts_assignment(node, snippet.source())));
      assignments += plain.back() != "-" ? 1 : 0;
    }
    // The operator is read from the text handed in, also when the memo keeps the parts.
    const std::string copy(snippet.source());
    TsPartsMemo memo(snippet.tree.root().tree);
    for (int round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        std::optional<TsAssignment> kept = ts_assignment(nodes[i], copy);
        EXPECT_EQ(spelled(kept), plain[i]) << i;
        // A compound operator must be a view into the text passed in this time, not into the
        // tree's own text. Plain `=` is left out, so nothing is promised about where its view
        // points.
        if (kept && kept->op != "=") {
          EXPECT_TRUE(kept->op.data() >= copy.data() &&
                      kept->op.data() < copy.data() + copy.size());
        }
      }
    }
  }
  EXPECT_GE(assignments, 8u);
}

TEST(TsFacade, KeptReferenceAnswersAreThePlainOnes) {
  std::size_t asked = 0;
  for (const TrickySource& tricky : tricky_sources()) {
    SCOPED_TRACE(tricky.code.substr(0, 40));
    Snippet snippet(tricky.code, tricky.grammar);
    // Each name with the ancestors a walk of the file hands it, with a made-up parent (as a walk
    // below a node hands the node it started from) and with none at all.
    struct Question {
      // One name together with the ancestors it is asked with; the same node appears in several
      // questions.
      TSNode node;
      std::vector<TSNode> ancestors;
    };
    std::vector<Question> questions;
    syntax::walk_named(snippet.tree.root(), [&](TSNode node, syntax::Ancestors ancestors) {
      std::string_view kind = node_kind(node);
      if (kind != "identifier" && kind != "type_identifier" &&
          kind != "shorthand_property_identifier")
        return syntax::Walk::Into;
      // Copied out because the questions are asked long after the walk has moved on.
      std::vector<TSNode> above(ancestors.begin(), ancestors.end());
      questions.push_back({node, above});
      // Uses the last ancestor but one as the only ancestor, so the node is asked about with a
      // parent that is not its own. An answer kept by node alone would be wrong here if the two
      // parents lead to different results.
      if (above.size() >= 2) questions.push_back({node, {above[above.size() - 2]}});
      questions.push_back({node, {}});
      if (!above.empty()) questions.push_back({node, {above.back()}});
      return syntax::Walk::Into;
    });
    asked += questions.size();
    std::vector<bool> plain;
    // The expected answers come from the front end's own `is_reference`, not from the facade under
    // test.
    for (const Question& q : questions)
      plain.push_back(::zelvane::ts::is_reference(q.node, q.ancestors));
    // A sample of this size must hold both answers, or a reader that returned a constant would
    // pass. Small sources, such as the one made of stray tokens, are exempt.
    if (questions.size() > 40) {
      EXPECT_NE(std::count(plain.begin(), plain.end(), true), 0);
      EXPECT_NE(std::count(plain.begin(), plain.end(), false), 0);
    }
    {
      TsPartsMemo memo(snippet.tree.root().tree);
      // In order, backwards and in order again: each answer is kept for the parent it was asked
      // with, never for another.
      for (int round = 0; round < 3; ++round) {
        for (std::size_t k = 0; k < questions.size(); ++k) {
          // The middle round runs backwards: with 5 questions, `k` 0 asks number 4. This changes
          // which parent a node was last asked with.
          std::size_t i = round == 1 ? questions.size() - 1 - k : k;
          EXPECT_EQ(ts_is_reference(questions[i].node, questions[i].ancestors), plain[i])
              << round << " " << i << " " << node_kind(questions[i].node) << "@"
              << ts_node_start_byte(questions[i].node);
        }
      }
    }
    // Asked again with the memo gone, so the plain path of the facade is compared too.
    for (std::size_t i = 0; i < questions.size(); ++i)
      EXPECT_EQ(ts_is_reference(questions[i].node, questions[i].ancestors), plain[i]);
  }
  EXPECT_GT(asked, 400u);
}

TEST(TsFacade, CallArgumentsOutliveTheMemoThatReadThem) {
  Snippet snippet("f(a, /* c */ ...b, `t${x}`)");
  TSNode node = snippet.expression();
  // Declared outside the memo's scope so that the call, and the arguments it holds, are still used
  // after the memo is destroyed.
  std::optional<TsCall> kept;
  {
    TsPartsMemo memo(snippet.tree.root().tree);
    kept = ts_call(node);
    std::optional<TsCall> again = ts_call(node);
    ASSERT_TRUE(kept && again);
    // Equal addresses show that both readings share one argument list instead of each building its
    // own.
    EXPECT_EQ(&kept->arguments.nodes(), &again->arguments.nodes());
  }
  std::optional<TsCall> fresh = ts_call(node);
  ASSERT_TRUE(fresh);
  const std::vector<TSNode>& nodes = kept->arguments;
  // The comment between the arguments is a node in the tree but not an argument, so three remain.
  ASSERT_EQ(nodes.size(), 3u);
  ASSERT_EQ(fresh->arguments.size(), 3u);
  for (std::size_t i = 0; i < nodes.size(); ++i)
    EXPECT_TRUE(ts_node_eq(nodes[i], fresh->arguments[i]));
  EXPECT_EQ(ts_kind(kept->arguments.back(), snippet.source()), TsKind::TemplateLiteral);
  Snippet bare_new("new F");
  std::optional<TsCall> bare = ts_call(bare_new.expression());
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->arguments.empty());
  // Without parentheses there is no argument list in the source, and iterating must still give an
  // empty range.
  EXPECT_EQ(bare->arguments.begin(), bare->arguments.end());
}

TEST(TsFacade, OptionalChainsWithWhatStandsAroundTheToken) {
  struct Case {
    const char* code;
    syntax::Grammar grammar;
    bool optional;
  };
  // The token has to be found as a token. A `?.` inside a comment must not count, and spaces,
  // comments or type arguments beside a real one must not hide it.
  const Case cases[] = {
      {"a.b;", syntax::Grammar::TypeScript, false},
      {"a?.b;", syntax::Grammar::TypeScript, true},
      {"a ?. b;", syntax::Grammar::JavaScript, true},
      {"a /* ?. */ . b;", syntax::Grammar::TypeScript, false},
      {"a /* x */ ?.b;", syntax::Grammar::JavaScript, true},
      {"a[k];", syntax::Grammar::TypeScript, false},
      {"a?.[k];", syntax::Grammar::JavaScript, true},
      {"a /* y */ [k];", syntax::Grammar::TypeScript, false},
      {"f(x);", syntax::Grammar::TypeScript, false},
      {"f?.(x);", syntax::Grammar::JavaScript, true},
      {"f ?.(x);", syntax::Grammar::TypeScript, true},
      {"f<T>(x);", syntax::Grammar::TypeScript, false},
      {"f?.<T>(x);", syntax::Grammar::TypeScript, true},
      {"f /* ?. */ (x);", syntax::Grammar::Tsx, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Snippet s(c.code, c.grammar);
    // Each case is either a call or a member, so a failed call reading falls through to the member
    // reading, which must then succeed.
    if (std::optional<TsCall> call = ts_call(s.expression())) {
      EXPECT_EQ(call->optional, c.optional);
    } else {
      std::optional<TsMember> member = ts_member(s.expression());
      ASSERT_TRUE(member);
      EXPECT_EQ(member->optional, c.optional);
    }
    // These snippets have a single link, so the answer for the whole chain equals the answer for
    // the link itself.
    EXPECT_EQ(ts_in_optional_chain(s.expression()), c.optional);
  }
}

TEST(TsFacade, CalleeNamesThroughWrappers) {
  // An empty name means the callee, once unwrapped, is not a plain name, as with a member or an
  // arrow function.
  const std::pair<const char*, const char*> cases[] = {
      {"f(x);", "f"},      {"(f)(x);", "f"}, {"(f as F)(x);", "f"}, {"f!<T>(x);", "f"},
      {"new (C)();", "C"}, {"a.b(x);", ""},  {"(() => 1)();", ""},
  };
  for (const auto& [code, name] : cases) {
    SCOPED_TRACE(code);
    Snippet s(code);
    std::optional<TsCall> call = ts_call(s.expression());
    ASSERT_TRUE(call);
    // Two routes to the same name: one call that takes the call node along, and unwrapping
    // followed by the plain name reader. They must not drift apart.
    EXPECT_EQ(ts_unwrapped_reference_name(call->callee, call->node, s.source()), name);
    EXPECT_EQ(ts_reference_name(ts_unwrap_expression(call->callee), s.source()), name);
  }
}

TEST(TsFacade, StaticMemberNames) {
  struct Case {
    const char* code;
    std::optional<std::string> name;
  };
  // A name is static only if the source fixes it: a literal key or a template without
  // substitutions does, a variable does not. A private `#name` gives none, and neither does a lone
  // surrogate, which has no valid UTF-8 form.
  for (const Case& c : std::vector<Case>{
           {"x.name;", "name"},
           {"x['name'];", "name"},
           {"x[`name`];", "name"},
           {"x[`a${b}`];", std::nullopt},
           {"x[/a/g];", "/a/g"},
           {"x[name];", std::nullopt},
           {"this.#name;", std::nullopt},
           {"x['\\uD800'];", std::nullopt},
           {"x?.['env'];", "env"},
       }) {
    Snippet s(c.code);
    EXPECT_EQ(ts_member_static_name(s.expression(), s.source()), c.name) << c.code;
  }
}

TEST(TsFacade, CookedTemplatesAndLoneSurrogates) {
  Snippet s("`a\\n${b}c\\u{41}${d}`;");
  std::optional<TsTemplate> view = ts_template(s.expression(), s.source());
  ASSERT_TRUE(view);
  // There is one more text piece than substitutions, so a template that ends in `${d}` has an
  // empty last piece.
  ASSERT_EQ(view->quasis.size(), 3u);
  EXPECT_EQ(view->quasis[0], "a\n");
  EXPECT_EQ(view->quasis[1], "cA");
  EXPECT_EQ(view->quasis[2], "");
  ASSERT_EQ(view->substitutions.size(), 2u);
  EXPECT_EQ(s.text(view->substitutions[1]), "d");
  // A template with substitutions has no single fixed text.
  EXPECT_FALSE(ts_template_text(s.expression(), s.source()));

  // A tagged template may hold an invalid escape. Only the piece containing it loses its cooked
  // text; the others keep theirs.
  Snippet invalid("tag`\\u{zz}${a}ok`;");
  std::optional<TsTemplate> raw = ts_template(invalid.first("template_string"), invalid.source());
  ASSERT_TRUE(raw);
  ASSERT_EQ(raw->quasis.size(), 2u);
  EXPECT_FALSE(raw->quasis[0]);
  EXPECT_EQ(raw->quasis[1], "ok");

  // The two escapes form one code point: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which takes
  // four bytes in UTF-8.
  Snippet paired("'\\uD83D\\uDE00';");
  EXPECT_EQ(ts_string_value(paired.expression(), paired.source()), "\xF0\x9F\x98\x80");
  // Half a pair cannot be written as UTF-8, so there is no value, whether the half is high or low
  // and whichever reader is asked.
  for (std::string code : {"'\\uD800';", "'\\uDC00x';", "`\\uD800`;"}) {
    Snippet lone(code);
    EXPECT_FALSE(ts_string_value(lone.expression(), lone.source())) << code;
    EXPECT_FALSE(ts_template_text(lone.expression(), lone.source())) << code;
  }
}

TEST(TsFacade, PropertyKeyNames) {
  struct Case {
    const char* code;
    std::optional<std::string> name;
  };
  // Numeric keys are named by value and not by spelling, so `1.0` and `1` meet, `0x10` becomes
  // `16` and `1_000` loses its separator. A computed key gets a name only for the constants the
  // reader knows: `[null]` has one, `[true]` does not.
  for (const Case& c : std::vector<Case>{
           {"({ port: 1 });", "port"},
           {"({ 'port': 1 });", "port"},
           {"({ ['port']: 1 });", "port"},
           {"({ [`port`]: 1 });", "port"},
           {"({ [port]: 1 });", std::nullopt},
           {"({ 1: x });", "1"},
           {"({ 1.0: x });", "1"},
           {"({ 1.50: x });", "1.5"},
           {"({ 0x10: x });", "16"},
           {"({ 1_000: x });", "1000"},
           {"({ 1e21: x });", "1000000000000000000000"},
           {"({ 10n: x });", "10"},
           {"({ [/a/g]: x });", "/a/g"},
           {"({ [null]: x });", "null"},
           {"({ [true]: x });", std::nullopt},
           {"({ port });", "port"},
           {"({ run() {} });", "run"},
       }) {
    Snippet s(c.code);
    // The parentheses in the snippets keep `{` from opening a block, so they have to be stripped
    // to reach the object.
    TSNode object = ts_unwrap_expression(s.expression());
    std::vector<TsProperty> properties = ts_object_properties(object);
    ASSERT_EQ(properties.size(), 1u) << c.code;
    ASSERT_TRUE(properties[0].key) << c.code;
    EXPECT_EQ(ts_property_key_name(*properties[0].key, s.source()), c.name) << c.code;
  }
  Snippet spread("({ ...rest, a: 1 });");
  std::vector<TsProperty> properties =
      ts_object_properties(ts_unwrap_expression(spread.expression()));
  ASSERT_EQ(properties.size(), 2u);
  EXPECT_EQ(properties[0].form, TsProperty::Form::Spread);
  // A spread has no key, so callers must test `key` before using it; the operand is found in
  // `value`.
  EXPECT_FALSE(properties[0].key);
  EXPECT_EQ(spread.text(properties[0].value), "rest");
}

TEST(TsFacade, ArrayHolesAndPatternDefaults) {
  Snippet s("[a, , b, ...c,];");
  std::vector<std::optional<TSNode>> elements = ts_array_elements(s.expression());
  // The hole keeps its place as an empty entry, so positions match the source, while the trailing
  // comma adds nothing.
  ASSERT_EQ(elements.size(), 4u);
  EXPECT_TRUE(elements[0]);
  EXPECT_FALSE(elements[1]);
  EXPECT_EQ(ts_kind(*elements[3], s.source()), TsKind::SpreadElement);

  Snippet pattern("const { PORT = '3000' } = process.env;");
  std::vector<TsProperty> properties = ts_object_properties(pattern.first("object_pattern"));
  ASSERT_EQ(properties.size(), 1u);
  ASSERT_TRUE(properties[0].default_value);
  EXPECT_EQ(ts_string_value(*properties[0].default_value, pattern.source()), "3000");
  // The node of a property with a default can itself be split into target and default.
  std::optional<TsDefaulted> defaulted = ts_defaulted(properties[0].node);
  ASSERT_TRUE(defaulted);
  EXPECT_EQ(pattern.text(defaulted->target), "PORT");
}

TEST(TsFacade, OperatorsReadTheirParts) {
  Snippet binary("a + 'x';");
  std::optional<TsBinary> plus = ts_binary(binary.expression(), binary.source());
  ASSERT_TRUE(plus);
  EXPECT_EQ(plus->op, "+");
  EXPECT_EQ(binary.text(plus->right), "'x'");

  Snippet unary("typeof x;");
  std::optional<TsUnary> type_of = ts_unary(unary.expression(), unary.source());
  ASSERT_TRUE(type_of);
  EXPECT_EQ(type_of->op, "typeof");

  Snippet assign(
      "a.b ?"
      "?= c;");
  std::optional<TsAssignment> assignment = ts_assignment(assign.expression(), assign.source());
  ASSERT_TRUE(assignment);
  EXPECT_EQ(assignment->op,
            "?"
            "?=");
  EXPECT_TRUE(ts_member(assignment->target));

  Snippet awaited("async function f() { await (import('process')); }");
  std::optional<TSNode> argument = ts_argument(awaited.first("await_expression"));
  ASSERT_TRUE(argument);
  // The argument of `await` still carries its parentheses, so it has to be unwrapped before its
  // kind shows the import.
  EXPECT_EQ(ts_kind(ts_unwrap_expression(*argument), awaited.source()), TsKind::ImportExpression);

  Snippet conditional("a ? b : c;");
  std::optional<TsConditional> ternary = ts_conditional(conditional.expression());
  ASSERT_TRUE(ternary);
  EXPECT_EQ(conditional.text(ternary->alternate), "c");
}

}  // namespace
}  // namespace zelvane::obligations::ts
