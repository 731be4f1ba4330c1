/*
 * Feeds small inline Python snippets through ReadFile and checks what the passes leave in its
 * PyFileContext: scopes, import aliases, call records and resolved values. Each test locates a
 * syntax node by node type and exact source text, then either looks its id up in the context's
 * tables or hands it to a py_ helper. Search strings must therefore change together with the
 * snippet they point into. The optional last argument of find picks among nodes with the same
 * text, counting from zero in source order. Expected line numbers count from one at the start of
 * the snippet.
 */
#include "languages/python/obligations/context.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "languages/python/obligations/ast.h"
#include "languages/python/obligations/passes.h"
#include "languages/python/obligations/read_file_for_test.h"

namespace zelvane::obligations::python {
namespace {

TEST(PythonScopePass, BindsNamesInTheirScopes) {
  ReadFile file(
      "import os.path\nimport numpy as np\nfrom a.b import c as d\nfrom z import *\n"
      "x = 1\n"
      "def f(a, b=1):\n"
      "    global g\n"
      "    y = [v for v in items]\n"
      "    (n := 10)\n"
      "    def inner():\n"
      "        nonlocal y\n");
  const PyFileContext& context = file.context;
  const PyScope& module = context.scopes.at(context.module_scope);
  // A dotted import binds its first segment, so "import os.path" gives os, while an "as" clause
  // binds just the alias.
  for (const char* name : {"os", "np", "d"})
    EXPECT_TRUE(module.imported.contains(name)) << name;
  // Four import statements yield three names because the star import from z adds none to the set.
  EXPECT_EQ(module.imported.size(), 3u);
  EXPECT_TRUE(module.bound.contains("x"));
  EXPECT_TRUE(module.bound.contains("f"));
  // One set covers parameters, assignments, comprehension variables, walrus targets and nested def
  // names. v belongs here even though it lives only inside the list comprehension.
  for (const char* name : {"a", "b", "y", "v", "n", "inner"})
    EXPECT_TRUE(context.function_bound_names.contains(name)) << name;
  EXPECT_FALSE(context.function_bound_names.contains("x"));
  EXPECT_TRUE(context.parameter_names.contains("a"));
  EXPECT_TRUE(context.parameter_names.contains("b"));
}

TEST(PythonScopePass, ConditionalCallsLocalCodeAndDynamicNames) {
  {
    ReadFile file(
        "if DEBUG:\n    setup()\n"
        "if True:\n    def main():\n        work()\n"
        "print('x')\n"
        "app.run(main)\n");
    const PyFileContext& context = file.context;
    // The pair's second member is the conditional flag. setup() sits directly under an if, whereas
    // work() sits in the body of main, and the if around that def does not make it conditional.
    EXPECT_TRUE(context.call_scopes.at(node_id(file.find("call", "setup()"))).second);
    EXPECT_FALSE(context.call_scopes.at(node_id(file.find("call", "work()"))).second);
    ASSERT_TRUE(context.first_local_code_call);
    // The result is a byte offset. setup(), work() and print('x') come earlier but do not count;
    // app.run(main) does, as it hands over a function defined in this snippet.
    EXPECT_EQ(*context.first_local_code_call,
              ts_node_start_byte(file.find("call", "app.run(main)")));
  }
  // The lambda is passed in the very first call, so the offset is 0. That is a real result,
  // distinct from the empty optional on the next line, so callers must test for presence and not
  // for a nonzero value.
  EXPECT_EQ(ReadFile("atexit.register(lambda: None)\n").context.first_local_code_call, 0u);
  EXPECT_FALSE(ReadFile("print('x')\n").context.first_local_code_call);
  // exec counts even inside a function body, and the line recorded is that of the call, not of the
  // def.
  EXPECT_EQ(ReadFile("a = 1\ndef f():\n    exec(code)\n").context.dynamic_names_line, 3u);
  EXPECT_EQ(ReadFile("globals()['X'] = 1\n").context.dynamic_names_line, 1u);
  // Reading through globals() creates no names, so only the subscript assignment above sets the
  // line.
  EXPECT_FALSE(ReadFile("y = globals()['X']\n").context.dynamic_names_line);
}

TEST(PythonFunctionPass, CallSitesReturnsAndImportTimeCalls) {
  ReadFile file(
      "def handler():\n    return 1\n"
      "def handler():\n    return 2\n"
      "def main():\n    run()\n"
      "def helper():\n    hidden()\n"
      "class C:\n    made()\n"
      "f = lambda: g()\n"
      "main()\n");
  const PyFileContext& context = file.context;
  // A redefinition adds to the entry instead of replacing it: both handler bodies contribute one
  // return each under the shared name.
  EXPECT_EQ(context.returns.at("handler").size(), 2u);
  EXPECT_EQ(context.call_sites.at(node_id(file.find("call", "g()"))), "<lambda>");
  // A call in a class body still has an entry, since at() would throw otherwise; its value is
  // nullopt because no function encloses it.
  EXPECT_EQ(context.call_sites.at(node_id(file.find("call", "made()"))), std::nullopt);
  EXPECT_TRUE(py_call_runs_at_import(context, node_id(file.find("call", "made()"))));
  // run() is inside main, but the last line of the snippet calls main at module level, so run()
  // executes during import. Nothing calls helper, which keeps hidden() out.
  EXPECT_TRUE(py_call_runs_at_import(context, node_id(file.find("call", "run()"))));
  EXPECT_FALSE(py_call_runs_at_import(context, node_id(file.find("call", "hidden()"))));
}

TEST(PythonValueResolution, ParametersPlainAndForeignValues) {
  ReadFile file(
      "import json, requests, argparse\n"
      "from flask import Flask\n"
      "web = Flask(__name__)\n"
      "session = requests.Session()\n"
      "def f(app):\n"
      "    app.route('/')\n"
      "    def inner():\n"
      "        return app\n"
      "def g(self, other):\n"
      "    self\n"
      "    app\n"
      "web\n"
      "session\n"
      "x = ((web))\n"
      "nothing_bound_here\n");
  PyFileContext& context = file.context;
  // Occurrence 0 is the parameter in the def line, 1 the use in app.route, 2 the use in inner, and
  // 3 the use in g.
  TSNode app_in_f = file.find("identifier", "app", 1);
  EXPECT_EQ(py_resolve_value(context, app_in_f).kind, PyValue::Kind::Parameter);
  // A parameter can hold whatever the caller passes, so the guarded form reports Unknown instead
  // of committing to a kind.
  EXPECT_EQ(py_resolve_value_guarded(context, app_in_f), PyObjectKind::Unknown);
  // The lookup climbs from inner to the def that declares app. In g the same name gives false,
  // because the parameters of f do not reach a sibling function.
  EXPECT_TRUE(py_is_enclosing_parameter(context, file.find("identifier", "app", 2)));
  // self is declared by g and still does not count as an enclosing parameter.
  EXPECT_FALSE(py_is_enclosing_parameter(context, file.find("identifier", "self", 1)));
  EXPECT_FALSE(py_is_enclosing_parameter(context, file.find("identifier", "app", 3)));
  EXPECT_EQ(py_resolve_value_guarded(context, file.find("identifier", "web", 1)),
            PyObjectKind::WebApp);
  // Resolution strips both pairs of parentheses, then follows web to its Flask call, so the text
  // names the origin and not the variable.
  EXPECT_EQ(py_resolve_value(context, file.find("parenthesized_expression", "((web))")).text,
            "flask");
  // An imported module is known not to be an app, while a name without a binding stays undecided.
  // Callers must keep NotAnApp and Unknown apart.
  EXPECT_EQ(py_resolve_value_guarded(context, file.find("identifier", "json")),
            PyObjectKind::NotAnApp);
  EXPECT_EQ(py_resolve_value_guarded(context, file.find("identifier", "nothing_bound_here")),
            PyObjectKind::Unknown);
  EXPECT_TRUE(py_is_foreign_value(context, file.find("call", "requests.Session()")));
  // Foreignness carries over from the call to the variable that holds its result.
  EXPECT_TRUE(py_is_foreign_value(context, file.find("identifier", "session", 1)));
  EXPECT_EQ(context.depth, 0u);
}

TEST(PythonValueResolution, EnclosingParametersComeFromDefsOnly) {
  ReadFile file(
      "def f(f, g=lambda k: k):\n"
      "    class C:\n"
      "        def m(self):\n"
      "            return g\n"
      "g\n");
  const PyFileContext& context = file.context;
  struct Case {
    const char* name;
    int occurrence;
    bool expected;
  };
  // The name f at occurrence 0 lies inside the def node it names, so the parameter f of that same
  // def matches it.
  for (const Case& c : std::vector<Case>{{"f", 0, true},      // a def named like its own parameter
                                         {"g", 1, true},      // through a class and a method
                                         {"g", 2, false},     // outside the def
                                         {"k", 1, false}}) {  // a lambda's parameter
    EXPECT_EQ(py_is_enclosing_parameter(context, file.find("identifier", c.name, c.occurrence)),
              c.expected)
        << c.name << " #" << c.occurrence;
  }
}

TEST(PythonValueResolution, NestingIsBounded) {
  std::string source =
      "import argparse\np = argparse.ArgumentParser()\nx = " + std::string(70, '(') + "p" +
      std::string(70, ')') + "\n";
  ReadFile file(source);
  // The length 141 is 70 opening parentheses, the letter p and 70 closing ones, which selects the
  // outermost expression.
  TSNode outer = file.find("parenthesized_expression", source.substr(source.find("x = ") + 4, 141));
  // Seventy layers exceed the nesting limit, and the answer is Unknown even though p itself can be
  // resolved.
  EXPECT_EQ(py_resolve_value(file.context, outer).kind, PyValue::Kind::Unknown);
  // Every layer has different text, so ten pairs around p match exactly one node within the same
  // deep expression. Starting from there stays within the limit.
  TSNode shallow =
      file.find("parenthesized_expression", std::string(10, '(') + "p" + std::string(10, ')'));
  EXPECT_EQ(py_resolve_value(file.context, shallow).kind, PyValue::Kind::ArgparseParser);
  // The depth counter must be back at zero even after a lookup that gave up, because it is kept in
  // the context that later lookups share.
  EXPECT_EQ(file.context.depth, 0u);
}

TEST(PythonStarlettePass, ConfigPrefixes) {
  ReadFile file(
      "from starlette.config import Config\n"
      "config = Config('.env')\n"
      "app_config = Config(env_prefix='APP_')\n"
      "dyn = Config(env_prefix=PREFIX)\n"
      "env = Config(environ=os.environ)\n"
      "opts = Config(**opts)\n"
      "both = Config(**opts, env_prefix='X_')\n"
      "unbound\n");
  // State and text are joined into one string so that each check covers both; at() throws if the
  // variable was not recorded as a config.
  auto state = [&](const char* key) {
    const StarletteConfig& config = file.context.starlette_configs.at(key);
    return std::string(config.state == StarletteConfig::State::PrefixKnown ? "known "
                                                                           : "unknown ") +
           config.text;
  };
  // With no env_prefix argument the prefix is known to be empty, which is different from unknown.
  EXPECT_EQ(state("config"), "known ");
  EXPECT_EQ(state("app_config"), "known APP_");
  // When the prefix cannot be read, the text carries the argument that prevented it. A custom
  // environ has the same effect as a prefix that is not a literal.
  EXPECT_EQ(state("dyn"), "unknown env_prefix=PREFIX");
  EXPECT_EQ(state("env"), "unknown environ=os.environ");
  EXPECT_EQ(state("opts"), "unknown *args or **kwargs");
  // A literal env_prefix decides the result even when unpacked arguments stand beside it.
  EXPECT_EQ(state("both"), "known X_");
  EXPECT_EQ(starlette_config_of(file.context, file.find("identifier", "unbound")).state,
            StarletteConfig::State::NotAConfig);
}

TEST(PythonCallArguments, ReadsPositionalKeywordsAndUnpacking) {
  ReadFile file(
      "f(*args)\ng(**options)\nh(x for x in y)\nk()\n"
      "m(a, # note\n  b, key=c)\n"
      "environ.get(key='A')\nenviron.get('A', key='B')\n");
  const PyFileContext& context = file.context;
  struct Case {
    const char* call;
    std::size_t positional;
    std::size_t keywords;
    bool unpacked;
  };
  // A bare generator argument is reported as unpacked with no positional entries. In the last case
  // the comment between a and b is not counted, leaving two positional arguments and one keyword.
  for (const Case& c : {Case{"f(*args)", 0, 0, true}, Case{"g(**options)", 0, 0, true},
                        Case{"h(x for x in y)", 0, 0, true}, Case{"k()", 0, 0, false},
                        Case{"m(a, # note\n  b, key=c)", 2, 1, false}}) {
    CallArguments arguments = py_call_arguments(context, file.find("call", c.call));
    EXPECT_EQ(arguments.positional.size(), c.positional) << c.call;
    EXPECT_EQ(arguments.keywords.size(), c.keywords) << c.call;
    EXPECT_EQ(arguments.unpacked, c.unpacked) << c.call;
  }
  // Asks for the argument at position 0 or, failing that, the one named key; "-" stands for
  // neither being present.
  auto first = [&](const char* call) {
    auto node = py_call_argument(py_call_arguments(context, file.find("call", call)), 0, "key");
    return node ? std::string(text_of(context, *node)) : std::string("-");
  };
  EXPECT_EQ(first("environ.get(key='A')"), "'A'");
  // Position wins over the name: 'A' is returned although key='B' is also given. The keyword-only
  // lookup below returns 'B' for the same call.
  EXPECT_EQ(first("environ.get('A', key='B')"), "'A'");
  auto keyword = py_keyword_argument(
      py_call_arguments(context, file.find("call", "environ.get('A', key='B')")), "key");
  ASSERT_TRUE(keyword);
  EXPECT_EQ(text_of(context, *keyword), "'B'");
}

TEST(PythonImportTable, AliasesModulesAndStarImports) {
  ReadFile file(
      "import os.path\n"
      "import os.path as p\n"
      "from .models import User\n"
      "from . import x\n"
      "from subprocess import *\n"
      "from mypkg.tools import *\n"
      "from os import environ as env\n"
      "import json, sys\n");
  const PyFileContext& context = file.context;
  // Maps each local name to its full origin. A relative import joins module and name with a dot,
  // so module "." and name "x" give "..x". run and getstatusoutput appear nowhere in the snippet:
  // they come from expanding the star import of subprocess.
  std::map<std::string, std::string> expected = {{"os", "os"},
                                                 {"p", "os.path"},
                                                 {"User", ".models.User"},
                                                 {"x", "..x"},
                                                 {"run", "subprocess.run"},
                                                 {"getstatusoutput", "subprocess.getstatusoutput"},
                                                 {"env", "os.environ"},
                                                 {"json", "json"},
                                                 {"sys", "sys"}};
  for (const auto& [local, origin] : expected) {
    auto found = context.import_aliases.find(local);
    ASSERT_NE(found, context.import_aliases.end()) << local;
    EXPECT_EQ(found->second, origin) << local;
  }
  // Keys are names that code can use directly, so neither a dotted path nor the last segment of a
  // star-imported module becomes one.
  EXPECT_FALSE(context.import_aliases.contains("os.path"));
  EXPECT_FALSE(context.import_aliases.contains("tools"));
  std::map<std::string, std::uint32_t> modules(context.imported_modules.begin(),
                                               context.imported_modules.end());
  EXPECT_EQ(modules, (std::map<std::string, std::uint32_t>{
                         {"json", 8}, {"mypkg", 6}, {"os", 1}, {"subprocess", 5}, {"sys", 8}}));
  // Star imports keep the full module path, and subprocess is listed even though its names were
  // expanded.
  std::vector<std::pair<std::string, std::uint32_t>> stars = {{"subprocess", 5},
                                                              {"mypkg.tools", 6}};
  EXPECT_EQ(context.star_imports, stars);
}

TEST(PythonOrigins, LocalBindingsHideImportsAndScopesResolveLikePython) {
  ReadFile file(
      "from os import environ\n"
      "import os\n"
      "environ.get('A')\n"
      "def f(environ):\n"
      "    environ.get('B')\n"
      "def g():\n"
      "    import os\n"
      "    os.getenv('C')\n"
      "os = make_os()\n"
      "os.getenv('D')\n"
      "def h():\n"
      "    global parser\n"
      "    parser = 1\n"
      "    parser\n"
      "class K:\n"
      "    field = 1\n"
      "    def method(self):\n"
      "        field\n"
      "        self.parser\n"
      "def outer():\n"
      "    client = 1\n"
      "    def inner():\n"
      "        nonlocal client\n"
      "        client.get\n");
  const PyFileContext& context = file.context;
  auto origin = [&](const char* call) {
    TSNode node = file.find("call", call);
    auto function = syntax::child_by_field(node, "function");
    return py_object_origin(context, *function).value_or("-");
  };
  EXPECT_EQ(origin("environ.get('A')"), "os.environ.get");
  // The parameter environ hides the module-level import, so the call has no origin.
  EXPECT_EQ(origin("environ.get('B')"), "-");
  // An import inside the function is itself a local binding, yet it still supplies the origin.
  EXPECT_EQ(origin("os.getenv('C')"), "os.getenv");
  // The module-level assignment from make_os() does not remove the origin that the import gave os.
  EXPECT_EQ(origin("os.getenv('D')"), "os.getenv");
  EXPECT_TRUE(py_name_shadowed_locally(context, file.find("identifier", "environ", 3)));
  // The global statement moves parser out of h, so no function scope owns it despite the
  // assignment there.
  EXPECT_FALSE(py_binding_scope(context, file.find("identifier", "parser", 2)));
  // Python does not let methods see class-body names, so field has no binding scope inside method.
  EXPECT_FALSE(py_binding_scope(context, file.find("identifier", "field", 1)));
  auto client = py_binding_scope(context, file.find("identifier", "client", 2));
  ASSERT_TRUE(client);
  // The scope is identified by the node of outer, not inner, because nonlocal passes the binding
  // outwards. The search text has to span the entire def.
  EXPECT_EQ(*client, node_id(file.find("function_definition",
                                       "def outer():\n    client = 1\n    def inner():\n"
                                       "        nonlocal client\n        client.get")));
  EXPECT_EQ(py_resolve_object_name(context, file.find("attribute", "self.parser")), "self.parser");
  // The scope id is appended so that equal names local to different functions do not collide.
  // Module-level names, such as os below, carry no suffix.
  EXPECT_EQ(py_resolve_object_name(context, file.find("attribute", "client.get")),
            "client.get@" + std::to_string(*client));
  EXPECT_EQ(py_resolve_object_name(context, file.find("identifier", "os", 4)), "os");
}

TEST(PythonOrigins, OverlongChainsHaveNoOriginNorDottedText) {
  std::string chain = "os";
  // Builds 65 nested attribute accesses on os, enough to pass the chain limit.
  for (int i = 0; i < 65; ++i)
    chain += ".a";
  ReadFile file("import os\n" + chain + "\n");
  TSNode outer = file.find("attribute", chain);
  // Past the limit both lookups return nothing, not a shortened chain that could be mistaken for
  // another object.
  EXPECT_FALSE(py_object_origin(file.context, outer));
  EXPECT_FALSE(py_resolve_object_name(file.context, outer));
}

TEST(PythonBindingTargets, PatternsBindEveryNameInTheirScope) {
  ReadFile file(
      "a, (b, *c) = v\n"
      "self.x = 1\n"
      "d[k] = 2\n"
      "def f():\n"
      "    for i, (k2, w) in items:\n"
      "        pass\n"
      "    with open(p) as (fa, fb):\n"
      "        pass\n");
  const PyFileContext& context = file.context;
  const PyScope& module = context.scopes.at(context.module_scope);
  for (const char* name : {"a", "b", "c", "f"})
    EXPECT_TRUE(module.bound.contains(name)) << name;
  // Attribute and subscript targets modify an existing object, so neither the object, the
  // attribute nor the index becomes bound.
  for (const char* name : {"self", "x", "d", "k"})
    EXPECT_FALSE(module.bound.contains(name)) << name;
  for (const char* name : {"a", "b", "c"})
    EXPECT_FALSE(context.function_bound_names.contains(name)) << name;
  // Tuple targets of for and with are unpacked at every level, as k2 and w show.
  for (const char* name : {"i", "k2", "w", "fa", "fb"})
    EXPECT_TRUE(context.function_bound_names.contains(name)) << name;
}

TEST(PythonCallSite, RecordedAndUnrecordedCalls) {
  ReadFile file("def f():\n    if x:\n        g()\n    h()\n");
  const PyFileContext& context = file.context;
  TSNode g = file.find("call", "g()");
  CallSite inside = py_call_site(context, g);
  EXPECT_TRUE(inside.conditional);
  EXPECT_NE(inside.scope, context.module_scope);
  EXPECT_EQ(inside.line, 3u);
  EXPECT_EQ(inside.start, ts_node_start_byte(g));
  EXPECT_FALSE(py_call_site(context, file.find("call", "h()")).conditional);
  PyFileContext empty;
  empty.source = context.source;
  // A context with no call records, whose module scope id is set to a recognisable value to show
  // where the fallback scope comes from.
  empty.module_scope = 7;
  CallSite unknown = py_call_site(empty, g);
  EXPECT_EQ(unknown.scope, 7u);
  // An unrecorded call is treated as conditional, so it is never assumed to run unconditionally.
  EXPECT_TRUE(unknown.conditional);
}

TEST(PythonSyntaxWalkers, ContextsCollectionsCallsWithItemsAndTypeArguments) {
  ReadFile file(
      "import click\nfrom typer import Context as TC\nfrom other import Context\n"
      "from typing import Optional\n"
      "def a(ctx: click.core.Context): pass\n"
      "def b(ctx: TC): pass\n"
      "def c(ctx: Context): pass\n"
      "def d(ctx: Unimported.Context): pass\n"
      "x: typing.List[str] = []\n"
      "y: Optional[int] = None\n"
      "f(g(x), h())\n"
      "with open(p) as q, lock:\n    pass\n");
  const PyFileContext& context = file.context;
  auto mentions = [&](const char* parameter) {
    return py_mentions_cli_context(context, file.find("typed_parameter", parameter));
  };
  // The annotation is resolved through the imports and not matched by its last word:
  // click.core.Context and the alias TC qualify, while a Context from another module or from an
  // unimported name does not.
  EXPECT_TRUE(mentions("ctx: click.core.Context"));
  EXPECT_TRUE(mentions("ctx: TC"));
  EXPECT_FALSE(mentions("ctx: Context"));
  EXPECT_FALSE(mentions("ctx: Unimported.Context"));
  // typing.List is recognised although the snippet imports only Optional from typing, not the
  // module itself.
  EXPECT_TRUE(py_annotation_is_collection(context, file.find("type", "typing.List[str]")));
  EXPECT_FALSE(py_annotation_is_collection(context, file.find("type", "Optional[int]")));

  std::vector<std::string> calls;
  for (TSNode call : py_collect_calls(file.find("call", "f(g(x), h())")))
    calls.emplace_back(text_of(context, call));
  // The outer call comes first, followed by the nested calls in source order.
  EXPECT_EQ(calls, (std::vector<std::string>{"f(g(x), h())", "g(x)", "h()"}));

  std::vector<std::string> items;
  for (TSNode item :
       py_with_items(file.find("with_statement", "with open(p) as q, lock:\n    pass")))
    items.emplace_back(text_of(context, item));
  // An item keeps its "as" target in its text, and an item without one is returned as it stands.
  EXPECT_EQ(items, (std::vector<std::string>{"open(p) as q", "lock"}));

  TSNode generic = file.find("generic_type", "Optional[int]");
  std::vector<std::string> arguments;
  for (TSNode argument : py_type_arguments(syntax::node_children(generic)))
    arguments.emplace_back(text_of(context, argument));
  // Only the type inside the brackets is returned; the generic's own name and the punctuation are
  // left out.
  EXPECT_EQ(arguments, (std::vector<std::string>{"int"}));
}

}  // namespace
}  // namespace zelvane::obligations::python
