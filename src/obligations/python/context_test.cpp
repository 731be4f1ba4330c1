/*
 * Parses small Python sources and checks what the passes leave in the file's `PyFileContext`:
 * scopes, call sites, returns, parameters and Starlette configs. Each test builds a `ReadFile`,
 * picks syntax nodes by kind and text, and looks them up in the context's tables by `node_id`. The
 * resolution tests also call the `py_resolve_*` functions on those nodes. These share the
 * context's `depth` counter, so the tests end by expecting it back at zero.
 */
#include "obligations/python/context.h"

#include <gtest/gtest.h>

#include <string>

#include "obligations/python/ast.h"
#include "obligations/python/passes.h"
#include "obligations/python/read_file_for_test.h"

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
  for (const char* name : {"os", "np", "d"})
    EXPECT_TRUE(module.imported.contains(name)) << name;
  // `import os.path` binds `os` alone, `as` binds only the alias, and `from z import *` adds no
  // name, which leaves three.
  EXPECT_EQ(module.imported.size(), 3u);
  EXPECT_TRUE(module.bound.contains("x"));
  EXPECT_TRUE(module.bound.contains("f"));
  // Names bound in functions go into one set for the whole file, whatever binds them: a parameter,
  // the comprehension's `v`, the walrus `n` or a nested `def`.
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
    EXPECT_TRUE(context.call_scopes.at(node_id(file.find("call", "setup()"))).second);
    // `work()` is not conditional although the `def` around it stands under `if True:`.
    EXPECT_FALSE(context.call_scopes.at(node_id(file.find("call", "work()"))).second);
    ASSERT_TRUE(context.first_local_code_call);
    // `setup()` and `print('x')` come earlier but do not count. `app.run(main)` does: it is handed
    // a function this file defines.
    EXPECT_EQ(*context.first_local_code_call,
              ts_node_start_byte(file.find("call", "app.run(main)")));
  }
  // The value is a byte offset, so a call at the very start gives 0, which is not the same as the
  // empty optional of the next case.
  EXPECT_EQ(ReadFile("atexit.register(lambda: None)\n").context.first_local_code_call, 0u);
  EXPECT_FALSE(ReadFile("print('x')\n").context.first_local_code_call);
  EXPECT_EQ(ReadFile("a = 1\ndef f():\n    exec(code)\n").context.dynamic_names_line, 3u);
  // Storing into `globals()` can create names no pass sees, so its line is kept; reading from it,
  // as in the next case, creates none.
  EXPECT_EQ(ReadFile("globals()['X'] = 1\n").context.dynamic_names_line, 1u);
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
  // Both definitions of `handler` add their returns under the one name.
  EXPECT_EQ(context.returns.at("handler").size(), 2u);
  EXPECT_EQ(context.call_sites.at(node_id(file.find("call", "g()"))), "<lambda>");
  // `at` throws for a missing key, so this also proves the class body's call is recorded, with no
  // enclosing function.
  EXPECT_EQ(context.call_sites.at(node_id(file.find("call", "made()"))), std::nullopt);
  EXPECT_TRUE(py_call_runs_at_import(context, node_id(file.find("call", "made()"))));
  // `run()` sits in `main`, which the last line calls at module level; nothing calls `helper`, so
  // `hidden()` does not run at import.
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
  // The number picks an occurrence, counted from zero: `app` 0 is the parameter itself, 1 is in
  // `app.route`, 2 in `inner` and 3 in `g`.
  TSNode app_in_f = file.find("identifier", "app", 1);
  EXPECT_EQ(py_resolve_value(context, app_in_f).kind, PyValue::Kind::Parameter);
  EXPECT_EQ(py_resolve_value_guarded(context, app_in_f), PyObjectKind::Unknown);
  // The parameter belongs to `f`, yet counts inside the nested `inner`. `self` is left out even
  // though `g` declares it, and `g` has no `app`.
  EXPECT_TRUE(py_is_enclosing_parameter(context, file.find("identifier", "app", 2)));
  EXPECT_FALSE(py_is_enclosing_parameter(context, file.find("identifier", "self", 1)));
  EXPECT_FALSE(py_is_enclosing_parameter(context, file.find("identifier", "app", 3)));
  EXPECT_EQ(py_resolve_value_guarded(context, file.find("identifier", "web", 1)),
            PyObjectKind::WebApp);
  EXPECT_EQ(py_resolve_value(context, file.find("parenthesized_expression", "((web))")).text,
            "flask");
  // An imported module is known not to be an app, while a name bound nowhere stays unknown.
  EXPECT_EQ(py_resolve_value_guarded(context, file.find("identifier", "json")),
            PyObjectKind::NotAnApp);
  EXPECT_EQ(py_resolve_value_guarded(context, file.find("identifier", "nothing_bound_here")),
            PyObjectKind::Unknown);
  EXPECT_TRUE(py_is_foreign_value(context, file.find("call", "requests.Session()")));
  EXPECT_TRUE(py_is_foreign_value(context, file.find("identifier", "session", 1)));
  EXPECT_EQ(context.depth, 0u);
}

TEST(PythonValueResolution, NestingIsBounded) {
  std::string source =
      "import argparse\np = argparse.ArgumentParser()\nx = " + std::string(70, '(') + "p" +
      std::string(70, ')') + "\n";
  ReadFile file(source);
  // Skips `x = ` and takes 70 + 1 + 70 = 141 characters, the whole nested expression. At 70 levels
  // resolution gives up; the 10 levels below still reach the parser.
  TSNode outer = file.find("parenthesized_expression", source.substr(source.find("x = ") + 4, 141));
  EXPECT_EQ(py_resolve_value(file.context, outer).kind, PyValue::Kind::Unknown);
  TSNode shallow =
      file.find("parenthesized_expression", std::string(10, '(') + "p" + std::string(10, ')'));
  EXPECT_EQ(py_resolve_value(file.context, shallow).kind, PyValue::Kind::ArgparseParser);
  // Giving up must unwind the counter too, or later resolutions in this context would start
  // partway to the limit.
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
  // Folds state and text into one string for comparison; `at` throws if the pass recorded no
  // config under `key`.
  auto state = [&](const char* key) {
    const StarletteConfig& config = file.context.starlette_configs.at(key);
    return std::string(config.state == StarletteConfig::State::PrefixKnown ? "known "
                                                                           : "unknown ") +
           config.text;
  };
  EXPECT_EQ(state("config"), "known ");
  EXPECT_EQ(state("app_config"), "known APP_");
  EXPECT_EQ(state("dyn"), "unknown env_prefix=PREFIX");
  EXPECT_EQ(state("env"), "unknown environ=os.environ");
  // An unpacked mapping may carry `env_prefix`, so the prefix is unknown. In the next case the
  // literal settles it, since Python rejects a keyword given twice.
  EXPECT_EQ(state("opts"), "unknown *args or **kwargs");
  EXPECT_EQ(state("both"), "known X_");
  EXPECT_EQ(starlette_config_of(file.context, file.find("identifier", "unbound")).state,
            StarletteConfig::State::NotAConfig);
}

}  // namespace
}  // namespace zelvane::obligations::python
