/*
 * Checks the Python tree helpers by parsing short snippets into real syntax trees, picking one
 * node out of each and comparing what a helper reads from it with the wanted value. Several tests
 * loop over a table of sources and results, where std::nullopt means the helper must answer "no
 * value", and print the source of a failing row. Nodes and text views come out of a Snippet, so
 * they are used only while that Snippet lives.
 */
#include "languages/python/obligations/ast.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "syntax/grammar.h"

namespace zelvane::obligations::python {
namespace {

using syntax::node_kind;
using Strings = std::vector<std::string>;

// A parsed snippet and a way to find its nodes.
struct Snippet {
  // Nodes handed out by the finders below refer into this tree, so the Snippet has to outlive
  // them.
  syntax::SyntaxTree tree;

  explicit Snippet(std::string source)
      : tree(syntax::parse_source(syntax::Grammar::Python, std::move(source))) {}

  // The first named node of `kind` in document order; a null node when there is none.
  TSNode first(std::string_view kind) const {
    // Stays a null node, which `ts_node_is_null` recognises, unless the walk meets a match.
    TSNode found{};
    syntax::walk_named(tree.root(), [&](TSNode node) {
      if (node_kind(node) != kind) return syntax::Walk::Into;
      found = node;
      return syntax::Walk::Stop;
    });
    return found;
  }

  // The expression of the snippet's first statement.
  TSNode expression() const {
    // Parentheses form a node of their own, so a parenthesised source yields the node around the
    // content, not the content itself. The tests of nesting limits depend on that.
    TSNode statement = first("expression_statement");
    return ts_node_named_child(statement, 0);
  }

  // The identifier whose text is `name`, the `nth` one in document order.
  TSNode identifier(std::string_view name, int nth = 0) const {
    TSNode found{};
    syntax::walk_named(tree.root(), [&](TSNode node) {
      // The order of the conditions matters: `nth--` runs only for an identifier with the right
      // text, so other nodes do not use up the count. With `nth` 1, the first match compares 1
      // with 0 and leaves 0, and the second match stops the walk.
      if (node_kind(node) == "identifier" && tree.text(node) == name && nth-- == 0) {
        found = node;
        return syntax::Walk::Stop;
      }
      return syntax::Walk::Into;
    });
    return found;
  }

  std::string_view source() const { return tree.source(); }
};

// The Snippet dies on return, which is fine because the result owns its characters instead of
// viewing the source.
std::optional<std::string> string_value(const std::string& source) {
  Snippet s(source);
  return py_string_value(s.expression(), s.source());
}

// An f-string without a replacement field counts as plain, but one with a field spoils a whole
// concatenation. A comment between adjacent strings is skipped. The last two rows fix the nesting
// limit from both sides: 64 pairs are read, 65 are not.
TEST(PyAst, StringValuesReadOnlyWhatIsWritten) {
  struct Case {
    std::string source;
    std::optional<std::string> want;
  } cases[] = {
      {R"("abc")", "abc"},
      {R"('abc')", "abc"},
      {R"("""abc""")", "abc"},
      {R"('''abc''')", "abc"},
      {R"(u"abc")", "abc"},
      {R"(f"abc")", "abc"},
      {R"(r"a\d")", R"(a\d)"},
      {R"("a\nb")", R"(a\nb)"},
      {R"("")", ""},
      {R"("""""")", ""},
      {R"(("a" "b" "c"))", "abc"},
      {"(\"a\"\n # between\n \"b\")", "ab"},
      {R"("a" f"{b}")", std::nullopt},
      {R"(f"{x}")", std::nullopt},
      {R"(b"x")", std::nullopt},
      {R"(rb"x")", std::nullopt},
      {R"(Rb"x")", std::nullopt},
      {"name", std::nullopt},
      {R"("a" + "b")", std::nullopt},
      {R"("a%s" % b)", std::nullopt},
      {std::string(64, '(') + "\"deep\"" + std::string(64, ')'), "deep"},
      {std::string(65, '(') + "\"deep\"" + std::string(65, ')'), std::nullopt},
  };
  // Comparing optionals keeps an empty string apart from no value: the source `""` must give a
  // value of length zero.
  for (const Case& c : cases) {
    EXPECT_EQ(string_value(c.source), c.want) << c.source;
  }
}

// The raw C++ literal keeps `\x00` as a backslash and three characters, so that row is refused for
// its backslash and not for a zero byte. The accented letter is two bytes outside ASCII.
TEST(PyAst, LiteralStringsTakePlainByteStrings) {
  struct Case {
    std::string source;
    std::optional<std::string> want;
  } cases[] = {
      {R"(b"abc")", "abc"},
      {R"("abc")", "abc"},
      {R"(B'x y')", "x y"},
      {R"(b"\x00")", std::nullopt},
      {"b\"caf\xc3\xa9\"", std::nullopt},
      {R"((b"abc"))", std::nullopt},
      {R"(b"a" b"b")", std::nullopt},
      {R"(f"{x}")", std::nullopt},
      {"x", std::nullopt},
  };
  for (const Case& c : cases) {
    Snippet s(c.source);
    EXPECT_EQ(py_literal_string(s.expression(), s.source()), c.want) << c.source;
  }
}

// An empty list gives a value that holds no strings, while a single item of another kind, such as
// a name, a splat or a nested list, voids the whole result. Parentheses around a list are not
// looked through, unlike those around a string.
TEST(PyAst, StringListItems) {
  struct Case {
    std::string source;
    std::optional<Strings> want;
  } cases[] = {
      {R"(["a", "b"])", Strings{"a", "b"}},
      {R"(("a", "b"))", Strings{"a", "b"}},
      {R"({"a", "b"})", Strings{"a", "b"}},
      {"[\"a\", # c\n \"b\"]", Strings{"a", "b"}},
      {R"("a")", Strings{"a"}},
      {"[]", Strings{}},
      {R"(["a", name])", std::nullopt},
      {"[*xs]", std::nullopt},
      {R"([["a"]])", std::nullopt},
      {R"((["a"]))", std::nullopt},
      {"name", std::nullopt},
  };
  for (const Case& c : cases) {
    Snippet s(c.source);
    EXPECT_EQ(py_string_list_items(s.expression(), s.source()), c.want) << c.source;
  }
}

TEST(PyAst, AttributeChainsAndDottedNames) {
  {
    Snippet s("a.b.c");
    std::optional<AttributeChain> chain = py_attribute_chain(s.expression(), s.source());
    ASSERT_TRUE(chain.has_value());
    EXPECT_EQ(chain->base, "a");
    // The root node of `a.b.c` is the access to `c`, so "c" comes before "b" here; the dotted text
    // has to turn the names round again.
    EXPECT_EQ(chain->attributes, (Strings{"c", "b"}));
    EXPECT_EQ(py_dotted_text(s.expression(), s.source()), "a.b.c");
  }
  // A chain must end in an identifier. A call, a subscript or a string at its base gives no name
  // at all, not a partial one.
  struct Case {
    std::string source;
    std::optional<std::string> want;
  } cases[] = {
      {"name", "name"},         {"os.path.join", "os.path.join"}, {"x().y", std::nullopt},
      {"x[0].y", std::nullopt}, {"\"s\".join", std::nullopt},
  };
  for (const Case& c : cases) {
    Snippet s(c.source);
    EXPECT_EQ(py_dotted_text(s.expression(), s.source()), c.want) << c.source;
  }
  // Sixty-four attributes above the base are the deepest chain that is read. One more must give no
  // value instead of a shortened name.
  std::string chain64 = "a";
  for (int i = 0; i < 64; ++i)
    chain64 += ".b";
  Snippet at_limit(chain64);
  EXPECT_EQ(py_dotted_text(at_limit.expression(), at_limit.source()), chain64);
  Snippet beyond(chain64 + ".c");
  EXPECT_EQ(py_dotted_text(beyond.expression(), beyond.source()), std::nullopt);
}

TEST(PyAst, MethodCallParts) {
  // Only the last attribute is split off as the method, so the receiver may be a chain itself.
  Snippet method(R"(parser.sub.add_argument("-v"))");
  auto parts = py_method_call_parts(method.expression(), method.source());
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(method.tree.text(parts->first), "parser.sub");
  EXPECT_EQ(parts->second, "add_argument");

  Snippet plain("f()");
  EXPECT_FALSE(py_method_call_parts(plain.expression(), plain.source()).has_value());
}

TEST(PyAst, Segments) {
  EXPECT_EQ(py_first_segment("os.path.join"), "os");
  EXPECT_EQ(py_first_segment("os"), "os");
  // A leading dot makes the first segment empty, which differs from text without a dot, where the
  // whole text comes back.
  EXPECT_EQ(py_first_segment(".rel"), "");
  EXPECT_EQ(py_last_segment("os.path.join"), "join");
  EXPECT_EQ(py_last_segment("os"), "os");
}

TEST(PyAst, ImportAliasNames) {
  Snippet aliased("import os.path as p, json\n");
  ImportAlias with_alias = py_import_alias_names(aliased.first("aliased_import"), aliased.source());
  EXPECT_EQ(with_alias.name, "os.path");
  EXPECT_EQ(with_alias.alias, "p");
  // Named child 1 is `json`, the second entry of the list. Searching for the first `dotted_name`
  // would find `os.path` inside the aliased entry instead.
  TSNode statement = aliased.first("import_statement");
  ImportAlias bare = py_import_alias_names(ts_node_named_child(statement, 1), aliased.source());
  EXPECT_EQ(bare.name, "json");
  EXPECT_EQ(bare.alias, std::nullopt);

  Snippet spaced("import os . path\n");
  EXPECT_EQ(py_import_alias_names(spaced.first("dotted_name"), spaced.source()).name, "os.path");
}

// Parameters after `*args` or a bare `*` still count, so `e` and `x` are listed. A splat stays out
// even with a type, as in `*args: int`, and a lambda without parameters gives an empty list.
TEST(PyAst, FunctionParameters) {
  struct Case {
    std::string source;
    std::string_view kind;
    Strings want;
  } cases[] = {
      {"def f(a, b: int, c=1, d: str = \"\", *args, e, **kw): pass\n",
       "function_definition",
       {"a", "b", "c", "d", "e"}},
      {"def f(*, x): pass\n", "function_definition", {"x"}},
      {"def f(a, /, b, *args: int, **kw: str): pass\n", "function_definition", {"a", "b"}},
      {"g = lambda x, y=2: x\n", "lambda", {"x", "y"}},
      {"g = lambda: 1\n", "lambda", {}},
  };
  for (const Case& c : cases) {
    Snippet s(c.source);
    EXPECT_EQ(py_function_parameters(s.first(c.kind), s.source()), c.want) << c.source;
  }
}

// The parent alone decides, so `x` in `x = 1` counts as read although it is being assigned. In
// `def f(p=d)` the default `d` is read while a parameter name is a declaration.
TEST(PyAst, IdentifierReadsAreToldFromDeclarations) {
  struct Case {
    std::string source;
    std::string_view name;
    bool read;
  } cases[] = {
      {"f(key=value)\n", "key", false},
      {"f(key=value)\n", "value", true},
      {"obj.attr\n", "obj", true},
      {"obj.attr\n", "attr", false},
      {"def f(p): pass\n", "p", false},
      {"def f(p=d): pass\n", "d", true},
      {"def f(*rest): pass\n", "rest", false},
      {"class C: pass\n", "C", false},
      {"def fn(): pass\n", "fn", false},
      {"import os\n", "os", false},
      {"x = 1\n", "x", true},
      {"y[i]\n", "i", true},
  };
  for (const Case& c : cases) {
    Snippet s(c.source);
    TSNode id = s.identifier(c.name);
    // Ends the test when the name is not in the snippet, so the classifier is never asked about a
    // null node.
    ASSERT_FALSE(ts_node_is_null(id)) << c.source;
    EXPECT_EQ(py_identifier_is_read(id), c.read) << c.source << " / " << c.name;
  }
}

// The match is exact and case-sensitive: neither the bare "environ" nor a longer chain such as
// "os.environ.get" passes.
TEST(PyAst, OsEnviron) {
  for (std::string_view name :
       {"os.environ", "nt.environ", "os.environb", "posix.environ", "posix.environb"})
    EXPECT_TRUE(py_is_os_environ(name)) << name;
  for (std::string_view name : {"os.getenv", "environ", "os.environ.get", "OS.environ"})
    EXPECT_FALSE(py_is_os_environ(name)) << name;
}

TEST(PyAst, AppObjectKinds) {
  // One argparse call serves all rows, since the kind is judged from the origin text and not from
  // this node.
  Snippet s("p = argparse.ArgumentParser()\n");
  TSNode call = s.first("call");
  struct Case {
    std::string_view origin;
    std::optional<AppObjectKind> kind;
    std::string_view framework;
  } cases[] = {
      {"flask.Flask", AppObjectKind::Web, "flask"},
      {"flask.app.Flask", AppObjectKind::Web, "flask"},
      {"quart.Blueprint", AppObjectKind::Web, "flask"},
      {"fastapi.APIRouter", AppObjectKind::Web, "fastapi"},
      {"aiohttp.web.Application", AppObjectKind::Web, "aiohttp"},
      {"starlette.routing.Router", AppObjectKind::Web, "starlette"},
      {"typer.main.Typer", AppObjectKind::Typer, ""},
      {"argparse.ArgumentParser", AppObjectKind::Argparse, ""},
      {"flask", std::nullopt, ""},
      {"flask.flask", std::nullopt, ""},
      {"fastapi.Flask", std::nullopt, ""},
      {"click.Group", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    std::optional<AppObject> got = py_app_object_kind(c.origin, call);
    // Must be a fatal check: once both sides are known to agree, the `continue` below leaves only
    // rows where `got` and `c.kind` can both be dereferenced.
    ASSERT_EQ(got.has_value(), c.kind.has_value()) << c.origin;
    if (!got) continue;
    EXPECT_EQ(got->kind, *c.kind) << c.origin;
    EXPECT_EQ(got->framework, c.framework) << c.origin;
  }
  EXPECT_TRUE(ts_node_eq(py_app_object_kind("argparse.ArgumentParser", call)->call, call));
}

TEST(PyAst, ShortQuote) {
  // Exactly 40 characters pass unchanged. The 41st causes the cut, and the dots are added after
  // the 40 that are kept, giving 43.
  std::string forty(40, 'x');
  EXPECT_EQ(py_short_quote(forty), forty);
  EXPECT_EQ(py_short_quote(forty + "y"), forty + "...");
  EXPECT_EQ(py_short_quote("  two\n    words \t"), "two words");
  // Forty-one characters of two bytes each: the cut counts characters, not bytes.
  std::string accents;
  for (int i = 0; i < 41; ++i)
    accents += "\xc3\xa9";
  // Forty characters of two bytes each make the 80 bytes kept here.
  EXPECT_EQ(py_short_quote(accents), accents.substr(0, 80) + "...");
}

TEST(PyAst, NamesContains) {
  // `std::less<>` lets `find` take a string_view directly, while the plain map needs a temporary
  // std::string. The two maps therefore cover both branches of the template.
  std::map<std::string, int, std::less<>> transparent{{"click", 3}};
  std::map<std::string, int> plain{{"typer", 1}};
  EXPECT_TRUE(py_names_contains(transparent, "click"));
  EXPECT_FALSE(py_names_contains(transparent, "clic"));
  EXPECT_TRUE(py_names_contains(plain, "typer"));
  EXPECT_FALSE(py_names_contains(plain, "Typer"));
}

TEST(PyAst, InvalidUtf8ReadsAsEmpty) {
  Snippet s("\"\xff\xfe\"\n");
  // The node's text is not UTF-8, so it reads as the empty text: no quotes, no value.
  EXPECT_EQ(py_string_value(s.expression(), s.source()), std::nullopt);
  // A null node must also give no value instead of failing.
  EXPECT_EQ(py_string_value(TSNode{}, s.source()), std::nullopt);
}

}  // namespace
}  // namespace zelvane::obligations::python
