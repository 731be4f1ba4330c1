/*
 * Runs the Kotlin front end on short inline sources and compares its answers with expected values
 * written beside them. Several tests are tables of cases walked by one loop, which streams the
 * input into the failure message so that a broken case can be told from its neighbours. Functions
 * that take nodes get a tree parsed inside the test, which must stay alive while its nodes are in
 * use. The project scan needs real folders, so its test builds two small projects in a scratch
 * directory and checks the larger one against a golden file.
 */
#include "languages/kotlin/front/front_end.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/exports_dump.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::front_end {
namespace {

using testing::expect_golden;

constexpr std::string_view kData = "src/languages/kotlin/front/testdata/";

TEST(Kotlin, CallRulesSeeTheCallsNestedAndChainedInACall) {
  // A call's rules read its whole text, the calls inside it included; a text that is not UTF-8
  // reads as empty, and only the last two names of a callee make a singleton accessor.
  struct Case {
    std::string_view text;
    model::RiskKind kind;
    // One entry per matching call, holding the line where that call starts, so a line repeats when
    // several matching calls start on it.
    std::vector<std::uint32_t> lines;
  };
  using model::RiskKind;
  for (const Case& c : std::initializer_list<Case>{
           {"val a = outer(\n  inner(s.substring(1)))\n", RiskKind::StringOffsets, {1, 2, 2}},
           {"val a = outer(\"\xC3\xA9\",\n  inner(s.substring(1)))\n",
            RiskKind::StringOffsets,
            {1, 2, 2}},
           {"val a = outer(\"\xFF\",\n  inner(s.substring(1)))\n", RiskKind::StringOffsets, {2, 2}},
           {"val a = s.sub(1).string(2)\n", RiskKind::StringOffsets, {}},
           {"val a = f(\n  1).toInt(\n)\n", RiskKind::IntegerSemantics, {1}},
           {"val a = f(Regex(\n  \"(?<=a)b\"), Regex(\"ab\"))\n", RiskKind::RegexSyntax, {1, 1}},
           {"val a = Config . Holder\n  .instance()\n", RiskKind::AppState, {1}},
           {"val a = x.b(1).c(2).Registry.getInstance().load()\n", RiskKind::AppState, {1}},
           {"val a = x.b(1).getInstance().load()\n", RiskKind::AppState, {}},
           {"val a = getInstance()\n", RiskKind::AppState, {1}},
       }) {
    model::FileRisks risks = kotlin_scan_file(c.text);
    EXPECT_EQ(risks.risk_lines[c.kind], c.lines) << c.text;
  }
}

TEST(Kotlin, EmptyCommentedAndBrokenFiles) {
  model::FileRisks empty = kotlin_scan_file("");
  EXPECT_EQ(empty.loc, 0u);
  EXPECT_EQ(empty.parse_errors, 0u);
  EXPECT_EQ(kotlin_scan_file("// a\n/* b\n c */\n").loc, 0u);
  model::FileRisks broken = kotlin_scan_file("fun f() {\n  val x: String? = null\n");
  EXPECT_EQ(broken.parse_errors, 1u);
  EXPECT_EQ(broken.risk_lines[model::RiskKind::NullReferences], std::vector<std::uint32_t>{2});
}

// The listing depends on the path as well as the code: `build.gradle.kts` does not end in `.kt`,
// and a member of a plain class is not callable as a static method, so both give an empty list.
TEST(Kotlin, WhichFunctionsAreListedAndHowTheyAreNamed) {
  EXPECT_TRUE(kotlin_list_functions("build.gradle.kts", "fun f() {}").empty());
  EXPECT_TRUE(kotlin_list_functions("a.kt", "class A { fun f() {} }").empty());
  std::vector<model::ExportedFn> calling = kotlin_list_functions(
      "Calls.kt", "fun f(p: String) { Store.save(p); Store.save(p); println(p); p.let { it } }");
  ASSERT_EQ(calling.size(), 1u);
  // Callees are kept in order of first use without repeats: `Store.save` is called twice and
  // listed once.
  EXPECT_EQ(calling[0].calls, (std::vector<std::string>{"Store.save", "println", "p.let"}));
  std::vector<model::ExportedFn> named =
      kotlin_list_functions("src/util.kt", "@file:JvmName(\"Utils\")\npackage p\nfun f(): Int = 1");
  ASSERT_EQ(named.size(), 1u);
  // The package and the `@file:JvmName` class lead the prototype. Without the annotation the class
  // comes from the file name, its first letter raised and `Kt` added, so `util.kt` gives `UtilKt`.
  EXPECT_EQ(named[0].prototype, "p.Utils.f()");
  EXPECT_EQ(named[0].blocker, std::nullopt);
  named = kotlin_list_functions("src/util.kt", "fun f(): Int = 1");
  EXPECT_EQ(named[0].prototype, "UtilKt.f()");
}

// Checks both mappings on the same input, since they can disagree: `Map<Int, String>` and
// `ByteArray` have a Java type but no bridge type. `Int?` becomes `Integer` because a Java `int`
// cannot hold null.
TEST(Kotlin, TypeMapping) {
  struct Case {
    std::string_view type;
    bool for_parameter;
    // Compared with `.text`, which carries the mapped type or, when there is none, the reason.
    std::string_view ts;
    // A dash means no Java type, since the check replaces an empty result with `-`.
    std::string_view java;
  } cases[] = {
      {"Int?", true, "int | undefined", "Integer"},
      {"String?", true, "string | undefined", "String"},
      {"List<Int>", true, "int[]", "List<Integer>"},
      {"List<String?>", true, "(string | undefined)[]", "List<String>"},
      {"Map<String, List<Int>>", true, "Record<string, int[]>", "Map<String, List<Integer>>"},
      {"Map<Int, String>", true, "`Map<Int, String>`: JSON object keys are strings",
       "Map<Integer, String>"},
      {"List", true, "raw `List`", "-"},
      {"Map<String>", true, "raw `Map`", "-"},
      {"out Number", true, "uses the class `Number`", "-"},
      {"out Number", false, "uses a projection `out Number`", "-"},
      {"Array<out Int>", true, "int[]", "Integer[]"},
      {"in Int", true, "uses a projection `in Int`", "-"},
      {"suspend () -> Unit", true, "takes or returns a function", "-"},
      {"(Int) -> String", true, "takes or returns a function", "-"},
      {"Function1<Int, Int>", true, "takes or returns a function", "-"},
      {"kotlin.String", true, "string", "String"},
      {"java.util.UUID", true, "uses the class `UUID`", "-"},
      {"Char", true, "uses `Char`, a UTF-16 code unit", "-"},
      {"IntArray", true, "int[]", "int[]"},
      {"ByteArray", true, "uses `ByteArray`, which the Java wire cannot carry yet", "byte[]"},
      {"*", true, "takes or returns `Any`: values of any type", "-"},
      {"Set<Int>", true, "uses `Set`, an unordered collection", "-"},
      {"Unit", false, "void", "void"},
      {"Array<Array<Double>>", true, "number[][]", "Double[][]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kotlin_type_to_ts(c.type, c.for_parameter).text, c.ts) << c.type;
    EXPECT_EQ(kotlin_type_to_java(c.type, c.for_parameter).value_or("-"), c.java) << c.type;
  }
  EXPECT_EQ(split_kotlin_type_args("A,,B"), (std::vector<std::string>{"A", "", "B"}));
  EXPECT_FALSE(kotlin_type_to_ts(std::string(3000, '?'), true).ok);
}

// An expression body's type is read where the expression shows it plainly and left unknown
// where it takes the compiler's inference: overloads, generics, unknown calls and members.
TEST(Kotlin, ExpressionBodiesOfAPlainType) {
  struct Case {
    std::string_view body;
    std::optional<std::string_view> want;
  };
  // The text stops after `= `, so each case's body completes `f` and can use its parameters. The
  // functions before it are there to be called: `overloaded` declares two different return types,
  // `generic` has a type parameter and `undeclared` has no declared type, so calls to these three
  // stay unknown.
  constexpr std::string_view kFile = R"(fun declared(x: Int): String = "x"
fun overloaded(x: Int): Int = x
fun overloaded(x: String): Long = 1L
fun <T> generic(x: T): T = x
fun undeclared(x: Int) = x
object Shapes { fun area(): Double = 1.0; fun twice() = area() * 2 }
fun f(a: Int, s: String, t: String?, b: Boolean, vararg vs: String) = )";
  // Number literals are tried on both sides of Int's limit: `0x7FFF_FFFF` is 2147483647 and still
  // an Int, while `0xFFFFFFFF` is 4294967295 and so a Long. `listOf(1, 2L)` stays unknown because
  // its elements are an Int and a Long.
  const Case cases[] = {
      {R"("hi $s")", "String"},
      {R"("""raw""")", "String"},
      {"'c'", "Char"},
      {"42", "Int"},
      {"3_000_000_000", "Long"},
      {"0x7FFF_FFFF", "Int"},
      {"0xFFFFFFFF", "Long"},
      {"7L", "Long"},
      {"7u", std::nullopt},
      {"1.5", "Double"},
      {"1.5f", "Float"},
      {"2e3", "Double"},
      {"true", "Boolean"},
      {"a < 3", "Boolean"},
      {R"(s == "x")", "Boolean"},
      {"b && a > 0", "Boolean"},
      {"!b", "Boolean"},
      {"!(a > 1)", "Boolean"},
      {"s is CharSequence", "Boolean"},
      {"a in 1..3", "Boolean"},
      {"a * 2 + 1", "Int"},
      {"a + 2L", "Long"},
      {"a / 2.0", "Double"},
      {"-a", "Int"},
      {"-2147483648", std::nullopt},
      {"s + a", "String"},
      {"a", "Int"},
      {"t", "String?"},
      {"vs", std::nullopt},
      {"declared(a)", "String"},
      {"overloaded(a)", std::nullopt},
      {"generic(a)", std::nullopt},
      {"undeclared(a)", std::nullopt},
      {"unknown()", std::nullopt},
      {"listOf<String>()", "List<String>"},
      {R"(listOf("a", "b"))", "List<String>"},
      {"listOf(1, 2L)", std::nullopt},
      {"a.toString()", "String"},
      {"t?.toString()", "String?"},
      {"s.length", "Int"},
      {"t?.length", "Int?"},
      {"s.length + 1", "Int"},
      {"s.uppercase()", std::nullopt},
      {"listOf(1).size", std::nullopt},
      {"if (b) 1 else 2", std::nullopt},
      {"null", std::nullopt},
      {"!s.isEmpty()", std::nullopt},
  };
  // Finds the first function declaration with this name in pre-order. The callback returns nothing
  // that could stop the walk, so the test of `found` keeps later overloads from replacing the
  // match. The node returned points into `tree`, which must outlive it.
  const auto function_named = [](const syntax::SyntaxTree& tree, std::string_view name) {
    std::optional<TSNode> found;
    syntax::walk_preorder(tree.root(), [&](TSNode n) {
      if (found || syntax::node_kind(n) != "function_declaration") return;
      const std::optional<TSNode> id = syntax::child_by_field(n, "name");
      if (id && syntax::node_text(*id, tree.source()) == name) found = n;
    });
    return found;
  };
  for (const Case& c : cases) {
    const syntax::SyntaxTree tree =
        syntax::parse_source(syntax::Grammar::Kotlin, fmt::format("{}{}\n", kFile, c.body));
    const std::optional<TSNode> f = function_named(tree, "f");
    ASSERT_TRUE(f) << c.body;
    EXPECT_EQ(kotlin_inferred_return_type(*f, tree.source()),
              c.want ? std::optional<std::string>(*c.want) : std::nullopt)
        << c.body;
  }
  const syntax::SyntaxTree tree =
      syntax::parse_source(syntax::Grammar::Kotlin, fmt::format("{}a\n", kFile));
  // `area` is found in the body of `Shapes` and declares Double, and Double times the Int literal
  // 2 is Double.
  EXPECT_EQ(kotlin_inferred_return_type(*function_named(tree, "twice"), tree.source()), "Double");
  // The answer comes from the body `"x"`, not from the declared type, which the inference does not
  // read for the function it is given.
  EXPECT_EQ(kotlin_inferred_return_type(*function_named(tree, "declared"), tree.source()),
            "String");
}

TEST(Kotlin, Walkers) {
  syntax::SyntaxTree tree = syntax::parse_source(
      syntax::Grammar::Kotlin,
      "@file:Suppress(\"x\")\nprivate suspend fun f(@Named(\"a\") value: String) {}\n");
  std::vector<TSNode> top = syntax::node_children(tree.root());
  EXPECT_EQ(kotlin_jvm_name(top, tree.source()), std::nullopt);
  TSNode function = top.back();
  EXPECT_EQ(kotlin_modifier_texts(syntax::node_children(function), tree.source()),
            std::vector<std::string>{"private suspend"});
  std::optional<TSNode> parameter;
  syntax::walk_preorder(function, [&](TSNode n) {
    if (!parameter && syntax::node_kind(n) == "parameter") parameter = n;
  });
  ASSERT_TRUE(parameter);
  // `Named` in the annotation comes earlier in the source but must not be picked as the
  // parameter's name.
  EXPECT_EQ(kotlin_first_identifier(*parameter, tree.source()), "value");
}

TEST(Kotlin, ImportKinds) {
  model::FileTable files = {{"src/main/kotlin/com/acme/Text.kt", 4},
                            {"src/main/kotlin/com/acme/util/B.kt", 6},
                            {"src/main/kotlin/com/acme/util/A.kt", 5}};
  model::ProjectSources sources;
  sources.packages.push_back({.name = "app", .src_dir = "src/main/kotlin"});
  using model::ImportExternal;
  using model::ImportInternal;
  using model::ImportKind;
  using model::ImportStandard;
  // Dropping one segment is allowed, so `com.acme.Text.capitalize` reaches `Text.kt`, but
  // `com.acme.Text.Inner.deep` would need two and counts as outside.
  struct Case {
    std::string_view import;
    ImportKind want;
  } cases[] = {
      {"java.util.List", ImportStandard{}},
      {"javax.inject.Inject", ImportStandard{}},
      {"kotlin.collections.List", ImportStandard{}},
      {"jdk.internal.misc.Unsafe", ImportStandard{}},
      {"sun.misc.Unsafe", ImportStandard{}},
      {"com.sun.jna.Native", ImportStandard{}},
      {"kotlinx.serialization.Serializable", ImportExternal{"kotlinx.serialization"}},
      {"com.acme.Text", ImportInternal{4}},
      {"com.acme.Text.capitalize", ImportInternal{4}},
      {"com.acme.util.*", ImportInternal{5}},
      {"com.acme.Text.Inner.deep", ImportExternal{"com.acme"}},
      {"com.acme.missing.*", ImportExternal{"com.acme"}},
      {"org.json.JSONObject as Json", ImportExternal{"org.json"}},
      {"org.example.graphs.Graph", ImportExternal{"org.example"}},
      {"", ImportExternal{""}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kotlin_import_kind(c.import, files, sources), c.want) << c.import;
}

// Parent folders are made first because opening a file for writing does not create them. Binary
// mode keeps newlines as given, and the temporary stream closes at the end of the statement, so
// the file is complete when `write` returns.
void write(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Kotlin, ProjectSources) {
  testing::ScratchDir scratch;
  std::filesystem::path root = scratch.path() / "multi";
  write(root / "app/build.gradle.kts",
        "dependencies {\n  implementation(\"org.slf4j:slf4j-api:2.0.9\")\n"
        "  testImplementation(\"org.junit.jupiter:junit-jupiter:5.10.0\")\n}\n");
  write(root / "app/pom.xml",
        "<dependency><groupId>com.google.guava</groupId><artifactId>guava</artifactId>"
        "</dependency>\n");
  write(root / "app/src/main/kotlin/App.kt", "");
  write(root / "lib/build.gradle", "");
  write(root / "lib/src/main/java/a/B.kt", "");
  write(root / "lib/src/test/kotlin/BTest.kt", "");
  write(root / "tools/build.gradle", "");
  write(root / "tools/Tool.kt", "");
  write(root / "tools/build/Gen.kt", "");
  write(root / "x/src/androidTest/java/X.kt", "");
  // One name ends in `Test` and the other just starts with it, which probes the rule that tells
  // tests from sources.
  write(root / "FooTest.kt", "");
  write(root / "Testing.kt", "");
  write(root / "settings.gradle.kts", "");
  // Without a build file at the top there is no root package: files outside every module go
  // to the first package.
  expect_golden(fmt::format("{}sources.txt", kData),
                testing::dump_project_sources(kotlin_list_sources(root)));
  // With no build file anywhere, the project folder itself is the one package and lends it its
  // name.
  std::filesystem::path plain = scratch.path() / "plain";
  write(plain / "src/main/kotlin/A.kt", "");
  model::ProjectSources sources = kotlin_list_sources(plain);
  ASSERT_EQ(sources.packages.size(), 1u);
  EXPECT_EQ(sources.packages[0].name, "plain");
  EXPECT_EQ(sources.packages[0].src_dir, "src/main/kotlin");
}

}  // namespace
}  // namespace zelvane::front_end
