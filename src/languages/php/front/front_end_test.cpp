/*
 * Checks the PHP front end on small PHP sources held in strings, from parsing through to the
 * records, names and messages a caller sees. Most tests walk a table of inputs and wanted outputs,
 * so a new case is usually one more row. Helpers turn a result into plain text first:
 * `class_blocker` wraps a class body in a file and returns one blocker, and `dump_sources` prints
 * a project for comparison with a golden file. The wanted blocker messages are compared word for
 * word, so rewording one in the front end means changing it here too. The project test alone
 * touches the disk, building its tree in a scratch folder through `write`.
 */
#include "languages/php/front/front_end.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::front_end {
namespace {

using testing::expect_golden;

// Joined to a file name with plain `+`, so the trailing slash has to stay.
constexpr std::string_view kData = "src/languages/php/front/testdata/";

// An empty text must parse to zero lines and zero errors rather than throw. The two listings
// differ in the path alone, which shows that the extension decides whether a file is listed.
TEST(Php, EmptyAndForeignFiles) {
  model::FileRisks empty = php_scan_file("");
  EXPECT_EQ(empty.loc, 0u);
  EXPECT_EQ(empty.parse_errors, 0u);
  EXPECT_TRUE(empty.risk_lines.empty());
  // The ".php" check is case-sensitive: "Path.PHP" gives no records although its text holds a
  // valid function.
  EXPECT_TRUE(php_list_functions("Path.PHP", "<?php function f() {}").empty());
  EXPECT_EQ(php_list_functions("a.php", "<?php function f() {}").size(), 1u);
}

// The blocker of the first method of class C in a file holding it and what the case adds.
std::string class_blocker(std::string_view body, std::string_view before = "",
                          std::string_view modifiers = "final ") {
  // `before` gets its own line ahead of the class, while `modifiers` stands directly in front of
  // the word "class" and so needs its own trailing space. Doubled braces are literal ones for fmt;
  // braces inside the arguments are inserted as they are.
  std::string source = fmt::format("<?php\n{}\n{}class C {{\n{}\n}}\n", before, modifiers, body);
  std::vector<model::ExportedFn> functions = php_list_functions("c.php", source);
  for (const model::ExportedFn& f : functions) {
    // The file has no namespace unless a case adds one, so a method of C has a prototype such as
    // "C::add()". Matching on the prototype passes over functions that a case adds before the
    // class, such as `g()`, and does not depend on the simple name.
    if (f.prototype->starts_with("C::")) return f.blocker.value_or("");
  }
  // Distinct from the empty text: "" means that a method of C was listed without a blocker,
  // "(none)" that no method of C was listed at all, as for an abstract class.
  return "(none)";
}

// One obstacle in a class keeps its static methods in PHP, and the message names which obstacle
// won. The rows also fix precedence: a class with both a trait and a public instance method
// reports the instance method.
TEST(Php, ClassNotes) {
  // This method has no blocker of its own, as the first row shows, so any message in a later row
  // that uses it comes from what the row adds.
  constexpr std::string_view kMethod =
      "public static function add(int $a, int $b): int { return $a + $b; }";
  // Puts the extra member ahead of the method. The helper still reports on `add`, since a
  // property, constant or instance method yields no record.
  auto with = [&](std::string_view member) { return fmt::format("{}\n{}", member, kMethod); };
  // Near misses sit beside the hits. A private constructor counts as an instance method but a
  // private `tidy` does not; 'a::b' inside a string is no class constant; `\LIMIT` matches the
  // imported `LIMIT` but `Config\LIMIT` does not. In the generator row the blocker is read from
  // `add`, listed first, which proves that a blocked sibling holds back the whole class.
  struct Case {
    std::string got;
    std::string_view want;
  } cases[] = {
      {class_blocker(kMethod), ""},
      {class_blocker(kMethod, "", "abstract "), "(none)"},
      {class_blocker(kMethod, "", ""),
       "`C` is not final, so its static methods stay in PHP (the wrapper is `final`)"},
      {class_blocker(with("private function __construct() {}")),
       "`C` also has instance methods, so its static methods stay in PHP"},
      {class_blocker(with("private function tidy() {}")), ""},
      {class_blocker(with("private static $cache;")),
       "`C` has static properties, so its static methods stay in PHP"},
      {class_blocker(with("private $x;")), ""},
      {class_blocker(with("public $x;")),
       "`C` has public properties, so its static methods stay in PHP"},
      {class_blocker(with("const LIMIT = 3;")),
       "`C` has public constants, so its static methods stay in PHP"},
      {class_blocker(with("private const LIMIT = 3;")), ""},
      {class_blocker(with("use T;\npublic function f() {}")),
       "`C` also has instance methods, so its static methods stay in PHP"},
      {class_blocker(with("use T;")), "`C` uses a trait, so its static methods stay in PHP"},
      {class_blocker("public static function f($x = self::LIMIT) {}"),
       "`C` has a default that names a class constant (`self::LIMIT`), so its static methods "
       "stay in PHP"},
      {class_blocker("public static function f($x = 'a::b') {}"), ""},
      {class_blocker("public static function f($x = LIMIT + 1) {}", "use const Config\\LIMIT;"),
       "`C` has a default that names an imported constant (`LIMIT`), so its static methods stay "
       "in PHP"},
      {class_blocker("public static function f($x = \\LIMIT) {}", "use const Config\\LIMIT;"),
       "`C` has a default that names an imported constant (`LIMIT`), so its static methods stay "
       "in PHP"},
      {class_blocker("public static function f($x = Config\\LIMIT) {}", "use const Config\\LIMIT;"),
       ""},
      {class_blocker("public static function f($x = __dir__ . '/x') {}"),
       "`C` has a default that depends on the file or line (`__DIR__`), so its static methods "
       "stay in PHP"},
      {class_blocker("public static function f($x = new DateTimeZone('UTC')) {}"),
       "`C` has a default that creates an object (`new DateTimeZone('UTC')`), so its static "
       "methods stay in PHP"},
      {class_blocker(fmt::format("{}\npublic static function gen() {{ yield 1; }}", kMethod)),
       "`C` has a method that stays in PHP (`gen`: is a generator (`yield`)), so its static "
       "methods stay"},
      {class_blocker(kMethod, "function g() {}"),
       "`C` shares its file with another declaration, so the wrapper cannot replace the file"},
      {class_blocker(kMethod, "require 'x.php';"),
       "`C` is in a file with top-level code (a constant, a require or a side effect), so the "
       "wrapper cannot replace the file"},
      {class_blocker(kMethod, "const X = 1;"),
       "`C` is in a file with top-level code (a constant, a require or a side effect), so the "
       "wrapper cannot replace the file"},
      {class_blocker(kMethod, "declare(ticks=1) { }"),
       "`C` is in a file with top-level code (a constant, a require or a side effect), so the "
       "wrapper cannot replace the file"},
      {class_blocker(kMethod, "use A\\B;\n// c\ndeclare(strict_types=1);"), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.got, c.want);
  // Uses `modifiers` to slip a whole second class in front of C: the text becomes "final class D
  // extends B {}", then "final class C {". D's parent must not leak into C's message, which speaks
  // of the shared file.
  EXPECT_EQ(class_blocker("public static function add() {}", "",
                          "final class D extends "
                          "B {}\nfinal "),
            "`C` shares its file with another declaration, so the wrapper cannot replace the file");
  // Built by hand because `class_blocker` writes "class C {" and leaves no place for an `extends`
  // clause.
  std::string extends = "<?php\nfinal class C extends B { public static function f() {} }\n";
  EXPECT_EQ(php_list_functions("c.php", extends).front().blocker,
            "`C` extends or implements another type, so its static methods stay in PHP");
}

// A read of the last regex or JSON error is state unless the function makes a call of that
// family itself; it is never a pattern built at runtime.
TEST(Php, LastErrorReads) {
  // Each row pairs a function body with the call that should be reported, in lower case and
  // without a leading backslash; an empty name means no blocker. `\PREG_LAST_ERROR()` therefore
  // expects "preg_last_error".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"return preg_last_error_msg();", "preg_last_error_msg"},
      {"switch (\\PREG_LAST_ERROR()) { default: return 'x'; }", "preg_last_error"},
      {"return json_last_error() === 0;", "json_last_error"},
      {"if (preg_match('/a/', $s) === false) { return preg_last_error_msg(); } return '';", ""},
      {"json_decode($s); return json_last_error_msg();", ""},
      // A regex call does not vouch for a JSON error.
      {"preg_match('/a/', $s); return json_last_error_msg();", "json_last_error_msg"},
      {"return strlen($s);", ""},
  };
  for (const auto& [body, read] : cases) {
    const std::string source = fmt::format("<?php\nfunction f(string $s) {{ {} }}\n", body);
    const std::vector<model::ExportedFn> functions = php_list_functions("f.php", source);
    // Stops the test here on a wrong count, because `functions[0]` is read next.
    ASSERT_EQ(functions.size(), 1u) << body;
    const std::string blocker = functions[0].blocker.value_or("");
    // The same text goes through the risk scan as well, so that the listing's blocker and the
    // scan's shared-state risk are held to the same answer.
    const model::FileRisks risks = php_scan_file(source);
    const bool state = risks.risk_lines.contains(model::RiskKind::SharedState);
    // Checked for all rows, including those that call `preg_match`: its pattern there is a
    // literal, and the error functions share the `preg_` prefix but take no pattern.
    EXPECT_FALSE(risks.risk_lines.contains(model::RiskKind::DynamicRegex)) << body;
    if (read.empty()) {
      EXPECT_EQ(blocker, "") << body;
      EXPECT_FALSE(state) << body;
    } else {
      EXPECT_EQ(blocker, fmt::format("uses state outside its arguments (`{}()`, the interpreter's "
                                     "last error): it answers what an earlier call left",
                                     read))
          << body;
      EXPECT_TRUE(state) << body;
    }
  }
}

TEST(Php, AbstractClassOfStaticMethods) {
  // The parsed tree is a temporary that lives until the call returns. That is enough, because the
  // result is an owned string and not a view into the tree.
  const auto abstract_class = [](std::string_view source) {
    return php_abstract_static_class(
        syntax::parse_source(syntax::Grammar::Php, std::string(source)));
  };
  // The class sits inside a braced namespace, yet the answer is the bare "Str" and not "A\Str".
  EXPECT_EQ(abstract_class("<?php\nnamespace A { abstract class Str { public static function f() "
                           "{} } }\n"),
            "Str");
  // The remaining sources each miss one condition: the method is not static, the static method is
  // private, or the class is final instead of abstract.
  EXPECT_EQ(abstract_class("<?php\nabstract class B { abstract public function f(); }\n"),
            std::nullopt);
  EXPECT_EQ(abstract_class("<?php\nabstract class B { private static function f() {} }\n"),
            std::nullopt);
  EXPECT_EQ(abstract_class("<?php\nfinal class C { public static function f() {} }\n"),
            std::nullopt);
}

TEST(Php, NamesAndOrder) {
  // A raw string, so `App\Util` holds a single backslash here, while the expected texts below need
  // two.
  std::string two = R"(<?php
namespace App\Util;
function make() {}
final class A { public static function make() {} }
final class B { public static function make() {} }
)";
  std::vector<model::ExportedFn> functions = php_list_functions("x.php", two);
  ASSERT_EQ(functions.size(), 3u);
  // The plain function keeps its simple name although both methods share it; the methods are the
  // ones renamed, to "A::make" and "B::make".
  EXPECT_EQ(functions[0].name, "make");
  EXPECT_EQ(functions[0].prototype, "App\\Util\\make()");
  EXPECT_EQ(functions[1].name, "A::make");
  EXPECT_EQ(functions[1].prototype, "App\\Util\\A::make()");
  EXPECT_EQ(functions[2].name, "B::make");
  // The listing has already qualified the names, so this second run must leave "A::make" alone and
  // not produce something like "A::A::make".
  php_qualify_duplicate_names(functions);
  EXPECT_EQ(functions[1].name, "A::make");
  // Two functions of the same name in different namespaces both stay "f"; the prototype is what
  // tells them apart.
  std::string braced = "<?php namespace A { function f() {} } namespace B { function f() {} }";
  functions = php_list_functions("x.php", braced);
  ASSERT_EQ(functions.size(), 2u);
  EXPECT_EQ(functions[0].name, "f");
  EXPECT_EQ(functions[1].prototype, "B\\f()");
}

TEST(Php, ImportedConstants) {
  // Covers the places where `const` can stand: before a single name, inside a group for one
  // clause, and before a whole group. An alias replaces the name, giving "MAX", and function
  // imports are left out.
  std::string source =
      "<?php use const A\\B\\LIMIT; use const A\\B\\LIMIT as MAX; use A\\{const X, function f}; "
      "use const A\\{Y, Z}; use function A\\g;";
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Php, source);
  EXPECT_EQ(php_imported_constants(syntax::node_children(tree.root()), tree.source()),
            (std::vector<std::string>{"LIMIT", "MAX", "X", "Y", "Z"}));
}

TEST(Php, TypeTexts) {
  // The bracketed forms are easy to confuse: `list<int|string>` keeps its union in parentheses so
  // that "[]" applies to all of it, while `(int|string)[]` falls back to "unknown[]". Integer keys
  // make `array<int, string>` a "string[]", but string keys make a record.
  struct Case {
    std::string_view type;
    std::string_view want;
  } cases[] = {
      {"?int", "int | undefined"},
      {"int|string|null", "int | string | undefined"},
      {"int[]", "int[]"},
      {"(int|string)[]", "unknown[]"},
      {"list<int|string>", "(int | string)[]"},
      {"array<string, int>", "Record<string, int>"},
      {"array<int, string>", "string[]"},
      {"array<array-key, int>", "unknown"},
      {"array<int, string, bool>", "unknown"},
      {"list<", "unknown"},
      {"\\DateTime", "unknown"},
      {"iterable", "unknown[] | Record<string, unknown>"},
      {"Positive-Int", "int"},
      {"void", "undefined"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(php_type_to_ts_type(c.type), c.want) << c.type;
  // Five thousand leading question marks must end in an answer instead of exhausting the stack.
  // Only the first seven characters, the length of "unknown", are compared, so what follows them
  // is left open.
  EXPECT_EQ(php_type_to_ts_type(std::string(5000, '?') + "int").substr(0, 7), "unknown");
  EXPECT_TRUE(php_type_is_plain("?int"));
  EXPECT_TRUE(php_type_is_plain("int|string"));
  EXPECT_TRUE(php_type_is_plain("(A&B)|null") == false);
  EXPECT_FALSE(php_type_is_plain("iterable"));
  EXPECT_FALSE(php_type_is_plain("self"));
  // The trailing bar leaves an empty last piece, which is not a plain type, so the whole union
  // fails.
  EXPECT_FALSE(php_type_is_plain("int|"));
  // The leading "?" does not count against the type: what remains is "array" and "null", both
  // allowed.
  EXPECT_TRUE(php_type_is_container("?array|null"));
  EXPECT_FALSE(php_type_is_container("array|int"));
  // Text before the first "@" is dropped, a continuation line loses its star and is joined with
  // one space, and a tag may begin in the middle of a line, as "@return" does.
  EXPECT_EQ(php_doc_tags("/** Text @param int $a first\n * more @return x */"),
            (std::vector<std::string>{"@param int $a first more", "@return x"}));
  // The space after the comma is inside the angle brackets, so it does not end the type; the one
  // after ">" does.
  EXPECT_EQ(split_doc_type("array<int, string> $m rest"),
            (std::pair<std::string, std::string>{"array<int, string>", "$m rest"}));
  EXPECT_EQ(split_doc_type("   "), std::nullopt);
}

TEST(Php, SyntaxHelpers) {
  // Runs a `require` argument through the parser and returns the path as text. "(no argument)"
  // would mean that the parse gave no argument node, so a broken test input cannot pass for a
  // rejected path, "(none)".
  auto include = [](std::string_view argument) -> std::string {
    std::string source = fmt::format("<?php require {};", argument);
    syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Php, source);
    std::optional<TSNode> found;
    // The walk goes on after a match, so the `!found` test is what keeps the first `require`. The
    // node refers to the tree, which must stay alive until the path has been read.
    syntax::walk_preorder(tree.root(), [&](TSNode n) {
      if (!found && syntax::node_kind(n) == "require_expression")
        found = syntax::first_child_node(n);
    });
    if (!found) return "(no argument)";
    return php_include_path(*found, tree.source()).value_or("(none)");
  };
  EXPECT_EQ(include("'lib/a.php'"), "./lib/a.php");
  EXPECT_EQ(include("'../a.php'"), "../a.php");
  EXPECT_EQ(include("'/srv/a.php'"), "/srv/a.php");
  // "./" is put before a relative path even when that path is empty; an absolute path such as
  // "/srv/a.php" gets no prefix.
  EXPECT_EQ(include("''"), "./");
  EXPECT_EQ(include("__DIR__ . '/a.php'"), "./a.php");
  // `__DIR__` becomes "." and the literal is appended unchanged. No slash is supplied, just as
  // PHP's own concatenation supplies none, so the result is ".a.php".
  EXPECT_EQ(include("__DIR__ . 'a.php'"), ".a.php");
  EXPECT_EQ(include("$base . '/a.php'"), "(none)");
  EXPECT_EQ(include("dirname(__FILE__) . '/a.php'"), "(none)");
  EXPECT_EQ(include("\"lib/$name.php\""), "(none)");
  EXPECT_EQ(include("('a.php')"), "(none)");
  EXPECT_EQ(include("<<<EOT\na.php\nEOT\n"), "(none)");
  // Single quotes do not interpolate in PHP, but a text with "$" is turned down whatever its
  // quotes.
  EXPECT_EQ(include("'a$b'"), "(none)");

  // A pair of quotes around the literal is removed before the delimiters are looked at, so quoted
  // and bare patterns are both accepted.
  EXPECT_EQ(php_regex_body("'/x/'"), "x");
  EXPECT_EQ(php_regex_body("/a+b/i"), "a+b");
  EXPECT_EQ(php_regex_body("{x}u"), "x");
  // The last matching delimiter closes the pattern, so an inner "#" belongs to the body. The same
  // holds for brackets: "[a-z]+]" opens at the first "[" and ends at the final "]", which leaves
  // "a-z]+".
  EXPECT_EQ(php_regex_body("#a#b#"), "a#b");
  EXPECT_EQ(php_regex_body("()"), "");
  EXPECT_EQ(php_regex_body("[a-z]+]"), "a-z]+");
  EXPECT_EQ(php_regex_body("abc"), std::nullopt);
  EXPECT_EQ(php_regex_body("/abc"), std::nullopt);
  // A backslash, a letter or a space cannot serve as a delimiter.
  EXPECT_EQ(php_regex_body("\\a\\"), std::nullopt);
  EXPECT_EQ(php_regex_body(" a "), std::nullopt);
  EXPECT_EQ(php_regex_body("''"), std::nullopt);

  EXPECT_TRUE(php_namespace_covers("App", "App"));
  EXPECT_TRUE(php_namespace_covers("\\App\\X", "App"));
  // Sharing the letters "App" is not enough; the name must end there or go on with a backslash.
  EXPECT_FALSE(php_namespace_covers("Application\\X", "App"));

  // The `yield` lies two closures deep, which shows that the search goes through nested functions.
  // The constants are written `__line__` and then `__DIR__`: the first in source order wins and
  // comes back in upper case.
  syntax::SyntaxTree tree = syntax::parse_source(
      syntax::Grammar::Php, "<?php f(function () { return fn() => yield 1; }, __line__, __DIR__);");
  EXPECT_TRUE(php_contains_yield(tree.root()));
  EXPECT_FALSE(php_contains_new(tree.root()));
  EXPECT_EQ(php_magic_constant(tree.root(), tree.source()), "__LINE__");
}

TEST(Php, Declarations) {
  // The order of the names is part of the expectation. Classes in a braced namespace come out last
  // first, "App\B" before "App\A", whereas those after a statement-form namespace keep source
  // order. A class inside a top-level `if` is listed; one inside a function or closure is not, nor
  // is an anonymous class.
  struct Case {
    std::string_view source;
    std::vector<std::string> want;
  } cases[] = {
      {"<?php namespace App\\Models; class User {} interface HasName {}",
       {"App\\Models\\User", "App\\Models\\HasName"}},
      {"<?php namespace App { class A {} class B {} }", {"App\\B", "App\\A"}},
      {"<?php class Foo {} function bar() {}", {"Foo"}},
      {"<?php if (!class_exists('Foo')) { class Foo {} }", {"Foo"}},
      {"<?php function f() { class Inner {} } $x = new class {}; $c = function () { class D {} };",
       {}},
      {"<?php namespace Cards; enum Suit: string { case H = 'h'; }", {"Cards\\Suit"}},
      {"<?php trait Greets {}", {"Greets"}},
      {"<?php namespace A; class X {} namespace B; class Y {}", {"A\\X", "B\\Y"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(php_declarations(c.source), c.want) << c.source;
}

TEST(Php, ImportKinds) {
  // The numbers are what `ImportInternal` must carry for a resolved import, so a path and its
  // number have to be changed together.
  model::FileTable files = {{"src/Http/routes.php", 0},
                            {"src/bootstrap.php", 1},
                            {"lib/util.php", 2},
                            {"src/Models/User.php", 3}};
  model::ProjectSources sources;
  // Maps the namespace "App" to the folder "src", so `App\Models\User` is looked up as
  // "src/Models/User.php" and gives 3.
  sources.packages.push_back({.name = "app", .src_dir = "src", .namespaces = {"App"}});
  auto kind = [&](std::string_view importer, std::string_view import) {
    return php_import_kind(importer, import, files, sources);
  };
  using model::ImportExternal;
  using model::ImportInternal;
  using model::ImportKind;
  using model::ImportStandard;
  using model::ImportUnknown;
  // Paths are resolved from the importer's folder: "./routes.php" seen from "src/Http/Kernel.php"
  // is "src/Http/routes.php", number 0.
  EXPECT_EQ(kind("src/Http/Kernel.php", "./routes.php"), ImportKind(ImportInternal{0}));
  EXPECT_EQ(kind("src/Http/Kernel.php", "../bootstrap.php"), ImportKind(ImportInternal{1}));
  // Three steps up from the two-level folder "src/Http" leave the project, which gives unknown and
  // not a file of the root.
  EXPECT_EQ(kind("src/Http/Kernel.php", "../../../x.php"), ImportKind(ImportUnknown{}));
  EXPECT_EQ(kind("index.php", "./lib//util.php"), ImportKind(ImportInternal{2}));
  EXPECT_EQ(kind("index.php", "lib/./util.php"), ImportKind(ImportInternal{2}));
  EXPECT_EQ(kind("index.php", "./missing.php"), ImportKind(ImportUnknown{}));
  EXPECT_EQ(kind("index.php", "App\\Models\\User"), ImportKind(ImportInternal{3}));
  // A name under the project's own namespace with no matching file stays unknown; it must not be
  // taken for an outside package.
  EXPECT_EQ(kind("index.php", "App\\Missing\\Thing"), ImportKind(ImportUnknown{}));
  EXPECT_EQ(kind("index.php", "Application\\Thing"), ImportKind(ImportExternal{"Application"}));
  EXPECT_EQ(kind("index.php", "Monolog\\Logger"), ImportKind(ImportExternal{"monolog/monolog"}));
  EXPECT_EQ(kind("index.php", "DateTimeImmutable"), ImportKind(ImportStandard{}));
  // Names with no known package fall back to their first segment, so `Psr\Container` gives "Psr".
  // Symfony components are turned from camel case to hyphens, "HttpKernel" to "http-kernel", and
  // "Twigs" shows that whole segments are matched.
  struct Vendor {
    std::string_view name;
    std::string_view want;
  } vendors[] = {
      {"Psr\\Http\\Message\\RequestInterface", "psr/http-message"},
      {"Psr\\Container\\ContainerInterface", "Psr"},
      {"Doctrine\\Common\\Collections", "Doctrine"},
      {"Symfony\\Component\\HttpKernel\\Kernel", "symfony/http-kernel"},
      {"Symfony\\Component\\Console", "symfony/console"},
      {"Symfony\\Bundle\\FrameworkBundle", "Symfony"},
      {"Twig", "twig/twig"},
      {"Twigs\\X", "Twigs"},
  };
  for (const Vendor& v : vendors)
    EXPECT_EQ(php_vendor_package(v.name), v.want);
  // With no packages nothing claims "App", so the name that was internal above now counts as
  // external.
  model::ProjectSources none;
  EXPECT_EQ(php_import_kind("a.php", "App\\X", files, none), ImportKind(ImportExternal{"App"}));
  EXPECT_EQ(php_import_kind("a.php", "PDO", files, none), ImportKind(ImportStandard{}));
}

// Creates missing parent folders, so tests can write nested paths in any order. Binary mode keeps
// the bytes exactly as given, and the temporary stream closes at the end of its statement, so the
// text is on disk before the project is scanned.
void write(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Prints one line per package and then one per file, in the order received, so a change of order
// also shows up against the golden file. Folders are printed quoted, which keeps an empty one
// visible.
std::string dump_sources(const model::ProjectSources& sources) {
  std::string out;
  for (const model::SourcePackage& p : sources.packages) {
    out += fmt::format("package {} dir={:?} src={:?} deps=[{}] dev=[{}] ns=[{}]\n", p.name, p.dir,
                       p.src_dir, fmt::join(p.dependencies, ","),
                       fmt::join(p.dev_dependencies, ","), fmt::join(p.namespaces, ","));
  }
  for (const model::SourceFile& f : sources.files) {
    out += fmt::format("file {} package={}{}\n", f.path, f.package,
                       f.kind == model::FileKind::Test ? " test" : "");
  }
  return out;
}

TEST(Php, ProjectSources) {
  testing::ScratchDir scratch;
  std::filesystem::path root = scratch.path() / "shop";
  // Begins with a byte order mark, which must not stop the JSON from being read. It mixes platform
  // requirements without a slash with real "vendor/name" packages, gives one namespace a list of
  // folders, and has keys with a leading backslash or nothing but a backslash.
  write(root / "composer.json",
        "\xEF\xBB\xBF{\"name\": \"acme/shop\", \"require\": {\"php\": \">=8.1\", \"ext-mbstring\": "
        "\"*\", \"lib-curl\": \"*\", \"monolog/monolog\": \"^3\"}, \"require-dev\": "
        "{\"phpunit/phpunit\": \"^10\"}, \"autoload\": {\"psr-4\": {\"App\\\\\": [\"lib/\", "
        "\"src/\"]}}, \"autoload-dev\": {\"psr-4\": {\"\\\\App\\\\Tests\\\\\": \"tests/\", "
        "\"\\\\\": \"x\"}}}");
  write(root / "packages/api/composer.json",
        "{\"autoload\": {\"psr-4\": {\"Api\\\\\": \"src/\"}}}");
  // Malformed on purpose: listing the project must carry on past it and not throw.
  write(root / "packages/broken/composer.json", "{not json");
  write(root / "packages/empty/composer.json", "{\"autoload\": {\"psr-4\": {\"E\\\\\": \"/\"}}}");
  write(root / "packages/api/src/A.php", "<?php");
  write(root / "bin/run.php", "<?php");
  // This path and the ones after it vary the folder names, their case and the "_test" suffix, so
  // that the golden file fixes which of them are marked as tests.
  write(root / "tests/Unit/FooTest.php", "<?php");
  write(root / "lib/foo_test.php", "<?php");
  write(root / "spec/x.php", "<?php");
  write(root / "Tests/y.php", "<?php");
  write(root / "Test/y.php", "<?php");
  write(root / "src/Testing.php", "<?php");
  write(root / "vendor/acme/composer.json", "{}");
  write(root / "vendor/acme/v.php", "<?php");
  write(root / "README.md", "x");
  expect_golden(std::string(kData) + "sources.txt", dump_sources(php_list_sources(root)));

  // A project without any composer.json still gets one package, named after its folder, here
  // "bare", with "src" as its source folder.
  std::filesystem::path bare = scratch.path() / "bare";
  write(bare / "src/a.php", "<?php");
  model::ProjectSources sources = php_list_sources(bare);
  ASSERT_EQ(sources.packages.size(), 1u);
  EXPECT_EQ(sources.packages[0].name, "bare");
  EXPECT_EQ(sources.packages[0].src_dir, "src");
}

}  // namespace
}  // namespace zelvane::front_end
