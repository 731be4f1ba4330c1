/*
 * Checks how expressions of parsed TypeScript snippets are judged: which object they refer to,
 * where their value comes from, and what assignments record about a name. A test parses a snippet
 * into a File, which pairs the syntax tree with a view of hand-made imports, then passes
 * expressions picked from the tree to the functions under test. Results go through describe, so
 * that a table row can hold the wanted one as plain text. In the assignment test the view's
 * origins and a RouteState carry over from one statement to the next, so there the order of
 * statements counts.
 */
#include "languages/ts/obligations/mounts/route_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/grammar.h"
#include "syntax/syntax.h"

namespace zelvane::obligations::ts {
namespace {

// A parsed snippet whose imports are given by hand: local name -> (package, imported name).
struct File {
  syntax::SyntaxTree tree;
  RouteFileView view;

  explicit File(std::string source, std::map<std::string, ImportedName, std::less<>> imports = {})
      : tree(syntax::parse_source(syntax::Grammar::TypeScript, std::move(source))) {
    view.source = tree.source();
    // The lambda keeps its own copy of the map, since the constructor's parameter is gone by the
    // time a test calls it.
    view.import_binding_of = [imports](std::string_view name) -> std::optional<ImportedName> {
      const auto found = imports.find(name);
      if (found == imports.end()) return std::nullopt;
      return found->second;
    };
  }

  // The expressions of the top-level expression statements, in order.
  std::vector<TSNode> statements() const {
    std::vector<TSNode> found;
    syntax::walk_named(tree.root(), [&](TSNode node) {
      // Stopping at an expression statement keeps statements nested inside it, as in an arrow
      // function's body, out of the list.
      if (syntax::node_kind(node) != "expression_statement") return syntax::Walk::Into;
      found.push_back(ts_node_named_child(node, 0));
      return syntax::Walk::Skip;
    });
    return found;
  }
  // The snippet must hold at least one expression statement, as front() of an empty vector is
  // undefined.
  TSNode expression() const { return statements().front(); }
};

const ImportedName kExpress{"express", std::nullopt};

// A span loses its key here, so a test that cares which node was meant has to read the key itself.
std::string describe(const ObjectRef& ref) {
  if (const auto* name = std::get_if<ObjectName>(&ref)) return "name " + name->name;
  if (std::holds_alternative<ObjectSpan>(ref)) return "span";
  if (std::holds_alternative<NotAnObject>(ref)) return "not an object";
  return "unknown";
}

std::string describe(const ObjectOrigin& origin) {
  if (const auto* module = std::get_if<ModuleOrigin>(&origin)) return "module " + module->package;
  if (std::holds_alternative<ServerFrameworkOrigin>(origin)) return "server framework";
  if (std::holds_alternative<NotObjectOrigin>(origin)) return "not an object";
  return "unknown";
}

// In the first row `get` leads to the `use` call and that one to `app`. `listen` is not chainable,
// so in its row the chain ends at the `listen` call, which then counts as the creating node.
TEST(ObjectRefOf, ChainsOfChainableCallsReferToTheirReceiver) {
  struct Case {
    const char* code;
    const char* want;
  } const cases[] = {
      {"app.use(a).get('/x', h)", "name app"},
      {"(app as any).route('/b').post(h)!", "name app"},
      {"app?.use(a)", "name app"},
      {"new Router()", "span"},
      {"express.Router()", "span"},  // a factory, not a chainable method
      {"app.listen(3000).get('/x')", "span"},
      {"'text'", "unknown"},
      {"a.b", "unknown"},
  };
  for (const Case& c : cases) {
    File f(c.code);
    EXPECT_EQ(describe(object_ref_of(f.view, f.expression())), c.want) << c.code;
  }
}

TEST(ObjectRefOf, TheSpanKeyIsTheCreatingNodesRange) {
  File f("x; new Koa()");
  const TSNode created = f.statements()[1];
  const auto ref = object_ref_of(f.view, created);
  ASSERT_TRUE(std::holds_alternative<ObjectSpan>(ref));
  // `new Koa()` starts at byte 3 and is 9 bytes long, so it ends at 12. The start fills the upper
  // 32 bits of the key and the end the lower ones.
  EXPECT_EQ(std::get<ObjectSpan>(ref).key, (std::uint64_t{3} << 32) | 12u);
}

// The package an import gives decides, not the local name: `axios` is bound to memjs here and
// reads as that module. The relative path `./local` tells no origin, and `unbound` has neither an
// import nor a recorded origin.
TEST(OriginOfExpression, ReadsPackagesConstructorsAndRecordedOrigins) {
  const std::map<std::string, ImportedName, std::less<>> imports = {
      {"express", kExpress},
      {"axios", {"memjs", std::nullopt}},
      {"local", {"./local", std::nullopt}},
  };
  struct Case {
    const char* code;
    const char* want;
  } const cases[] = {
      {"express()", "server framework"},
      {"new express.Router()", "server framework"},
      {"express().use(x)", "server framework"},
      {"require('express')()", "server framework"},
      {"require('node:fastify')", "server framework"},
      {"axios.create()", "module memjs"},
      {"local()", "unknown"},
      {"new Map()", "not an object"},
      {"new URL(x)", "not an object"},
      {"() => 1", "not an object"},
      {"`t`", "not an object"},
      {"unbound", "unknown"},
      {"this.app", "unknown"},
  };
  for (const Case& c : cases) {
    File f(c.code, imports);
    EXPECT_EQ(describe(origin_of_expression(f.view, f.expression())), c.want) << c.code;
  }

  // A name bound twice is unknown, even when an import binds it.
  File twice("express()", imports);
  // Two is the lowest count that bound_more_than_once accepts; the table above runs with the
  // view's default count of 0.
  twice.view.binding_count = [](std::string_view) -> std::uint32_t { return 2; };
  EXPECT_EQ(describe(origin_of_expression(twice.view, twice.expression())), "unknown");

  // Thousands of chained calls end in unknown, not in a deep recursion.
  std::string deep = "express()";
  for (int i = 0; i < 2000; ++i)
    deep += ".use(x)";
  // The 2000 calls go far past kMaxOriginDepth (256), while the single call in `express().use(x)`
  // is followed to the framework.
  File chain(deep, imports);
  EXPECT_EQ(describe(origin_of_expression(chain.view, chain.expression())), "unknown");
}

TEST(OriginOfExpression, AHolderGivesWhatTheClimbOfTheTreeGives) {
  const std::map<std::string, ImportedName, std::less<>> imports = {{"express", kExpress},
                                                                    {"app", kExpress}};
  // Names in every place that decides whether they are read, through wrappers, and in files
  // with syntax errors, whose missing nodes are empty.
  const char* const sources[] = {
      "app.use(r).get('/x', h); (app as any).route('/b'); (app)!.post(h); express().use(x)",
      "const {app, b: [c]} = express(); let d = app; e = app.get; app = express.Router()",
      "function f(app, {g} = app) { return app.use(g); } label: for (app of list) break label;",
      "class C { m(app) { app.get('/x'); } } export { app, d as e }; export { f } from './f';",
      "import app2, * as ns from 'x'; try {} catch (app) { app.use(x); } new app.Router()",
      "app.use(",
      "express()..use(x)",
      "(app as).get('/x'",
      "const = app.route(;",
  };
  for (const char* source : sources) {
    File f(source, imports);
    // The walk visits declared names, parameters and labels too, not just values. The root has no
    // parent, so its holder is a null node, just like the default argument.
    syntax::walk_named(f.tree.root(), [&](TSNode node) {
      const TSNode parent = ts_node_parent(node);
      EXPECT_EQ(describe(origin_of_expression(f.view, node, parent)),
                describe(origin_of_expression(f.view, node)))
          << source << " at " << ts_node_start_byte(node);
      EXPECT_EQ(describe(object_ref_of(f.view, node, parent)),
                describe(object_ref_of(f.view, node)))
          << source << " at " << ts_node_start_byte(node);
      return syntax::Walk::Into;
    });
  }
}

TEST(NoteAssignment, OriginsOfTwoKindsBecomeUnknownAndNamesBecomeAliases) {
  const std::map<std::string, ImportedName, std::less<>> imports = {
      {"express", kExpress}, {"fastify", {"fastify", std::nullopt}}};
  File f("x = express(); x = fastify(); y = express(); y = new Map(); z = r; z += r;", imports);
  RouteState routes;
  for (const TSNode assignment : f.statements()) {
    note_assignment_origin(f.view, assignment);
    note_router_alias(f.view, routes, assignment);
  }
  // Both values of `x` are of the server framework kind, so it keeps its origin; `y` gets a
  // framework and then a `Map`, which are two kinds.
  EXPECT_EQ(describe(f.view.object_origins.at("x")), "server framework");
  EXPECT_EQ(describe(f.view.object_origins.at("y")), "unknown");
  // Each of the six assignments adds an alias, repeated names included, so `z = r` sits at index 4
  // and `z += r` at 5.
  ASSERT_EQ(routes.aliases.size(), 6u);
  EXPECT_EQ(routes.aliases[4].name, "z");
  EXPECT_EQ(describe(routes.aliases[4].target), "name r");
  EXPECT_EQ(describe(routes.aliases[5].target), "unknown");  // a compound assignment
}

}  // namespace
}  // namespace zelvane::obligations::ts
