/*
 * Checks the Java front end through its public functions: type texts against bridge types, inline
 * sources against exported functions and call names, imports against a hand-built file table, and
 * project discovery against folders written to a scratch directory. Expected values stand beside
 * their inputs, except for the large project tree, whose dump is compared with a golden file. The
 * tests share only the path of the test data folder, so they do not depend on their order. Sizes
 * are checked with ASSERT before a vector is indexed, because an EXPECT would carry on into a
 * missing element.
 */
#include "languages/java/front/front_end.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/exports_dump.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::front_end {
namespace {

using testing::expect_golden;
using testing::read_source_file;

// The trailing slash is needed: file names are appended straight after it by the format strings.
constexpr std::string_view kData = "src/languages/java/front/testdata/";

TEST(Java, BridgeTypes) {
  // With `ok` false, `want` holds the reason for the refusal, because both outcomes come back in
  // `text`.
  struct Case {
    std::string_view type;
    bool in_param;
    std::string_view want;
    bool ok;
  };
  // Near-equal rows pin the edges. `List<? extends Integer>` is `int[]` as a parameter but refused
  // as a result, `Set<String>` is refused where `TreeSet<String>` gives `string[]`, and
  // `com.acme.Set<String>` is an ordinary class rather than the java.util collection.
  const Case cases[] = {
      {" String ", true, "string", true},
      {"long", false, "int", true},
      {"Double", false, "number", true},
      {"boolean", false, "boolean", true},
      {"Void", false, "void", true},
      {"java.util.List<Integer>", true, "int[]", true},
      {"List<Optional<String>>", true, "(string | undefined)[]", true},
      {"List", true, "raw `List`", false},
      {"Map<String, List<Double>>", false, "Record<string, number[]>", true},
      {"Map<Long, String>", true, "`Map<Long, String>`: JSON object keys are strings", false},
      {"Map<String>", true, "raw `Map`", false},
      {"Set<String>", true, "uses `Set`, an unordered collection", false},
      {"java.util.HashSet<String>", true, "uses `HashSet`, an unordered collection", false},
      {"com.google.common.collect.ImmutableSet<String>", true, "uses the class `ImmutableSet`",
       false},
      {"com.acme.Set<String>", true, "uses the class `Set`", false},
      {"TreeSet<String>", true, "string[]", true},
      {"com.acme.TreeSet<String>", true, "uses the class `TreeSet`", false},
      {"List<? extends Number>", true, "uses the class `Number`", false},
      {"List<? extends Integer>", true, "int[]", true},
      {"List<? extends Integer>", false, "uses a wildcard `? extends Integer`", false},
      {"List<? super Integer>", true, "uses a wildcard `? super Integer`", false},
      {"List<? extends A & B>", true, "uses a wildcard `? extends A & B`", false},
      {"List<?>", true, "takes or returns `Object`: values of any type", false},
      {"char[]", true, "uses `char`, a UTF-16 code unit", false},
      {"byte[]", true, "int[]", true},
      {"int[][]", true, "int[][]", true},
      {"OptionalInt[]", true, "(int | undefined)[]", true},
      {"Optional<Integer>", false, "int | undefined", true},
      {"OptionalDouble", false, "number | undefined", true},
      {"Stream<String>", false, "uses `Stream`, a lazy sequence", false},
      {"Runnable", true, "takes or returns a function", false},
      {"java.math.BigDecimal", true, "uses the class `BigDecimal`", false},
      {"Object", true, "takes or returns `Object`: values of any type", false},
      {"T", true, "uses the class `T`", false},
      {"", true, "uses the class ``", false},
  };
  for (const Case& c : cases) {
    model::BridgeType got = java_bridge_type(c.type, c.in_param);
    EXPECT_EQ(got.text, c.want) << c.type;
    EXPECT_EQ(got.ok, c.ok) << c.type;
  }
  // The brackets balance, with 5000 `List<` closed by 5000 `>`, so this probes nesting depth. The
  // call has to return a refusal instead of exhausting the stack; its wording is left open.
  std::string deep;
  for (int i = 0; i < 5000; ++i)
    deep += "List<";
  deep += "int" + std::string(5000, '>');
  EXPECT_FALSE(java_bridge_type(deep, true).ok);
}

// Empty text still has to parse without throwing, and gives zero lines and no imports.
TEST(Java, EmptyFile) {
  model::FileRisks none = java_scan_file("");
  EXPECT_EQ(none.loc, 0u);
  EXPECT_TRUE(none.imports.empty());
}

// The suffix test is case-sensitive and looks at the end of the path, so `Foo.JAVA` and
// `Foo.java.txt` list nothing even though their source is the same valid class file.
TEST(Java, WhichFilesAreListed) {
  std::string source = read_source_file(fmt::format("{}Main.java", kData));
  EXPECT_TRUE(java_list_functions("Foo.JAVA", source).empty());
  EXPECT_TRUE(java_list_functions("Foo.java.txt", source).empty());
  std::vector<model::ExportedFn> bare = java_list_functions(
      "Main.java", "public class Main { public static int add(int a, int b) { return a; } }");
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].prototype, "Main.add(int a, int b)");
  EXPECT_EQ(bare[0].calls, std::vector<std::string>{});
}

// Calls are listed by first appearance without duplicates, so two `g()` give one `A.g`. A bare
// call takes the class name, whitespace inside `a.b .c` is dropped, and a call inside a lambda
// counts. `make().run()` yields only `A.make`, since the receiver of `run` is itself a call and
// has no plain name.
TEST(Java, CallNames) {
  std::vector<model::ExportedFn> functions = java_list_functions(
      "A.java",
      "public class A { public static void f() { g(); g(); Config.load(); this.x.y(); "
      "a.b .c(); make().run(); list.forEach(v -> h(v)); } }");
  ASSERT_EQ(functions.size(), 1u);
  EXPECT_EQ(functions[0].calls, (std::vector<std::string>{"A.g", "Config.load", "this.x.y", "a.b.c",
                                                          "A.make", "list.forEach", "A.h"}));
}

// Three projects are built: `store` with nested and doubled build files, `bare` with no build
// file, and `split` with build files only in subfolders.
TEST(Java, ProjectSources) {
  testing::ScratchDir scratch;
  std::filesystem::path root = scratch.path() / "store";
  // The parent's artifactId stands before the project's own, so this file exercises the rule that
  // the first one is taken: on its own it reads as `base`, not `shop`.
  testing::write_file(root / "pom.xml",
                      "<project><parent><artifactId>base</artifactId></parent>"
                      "<artifactId>shop</artifactId><dependencies>"
                      "<dependency><groupId>com.google.guava</groupId>"
                      "<artifactId>guava</artifactId></dependency>"
                      "<dependency><groupId>junit</groupId><artifactId>junit</artifactId>"
                      "<scope>test</scope></dependency></dependencies></project>\n");
  // A second build file in the same folder makes a second package record there, which the listing
  // has to merge with the one from pom.xml.
  testing::write_file(root / "build.gradle", "dependencies { implementation 'org.slf4j:api:2' }\n");
  testing::write_file(root / "src/main/java/com/acme/App.java", "class App {}\n");
  // `Contest.java` ends in a lower-case `test.java`, so it stays a source file, while `AppIT.java`
  // below is a test by its name despite lying under src/main.
  testing::write_file(root / "src/main/java/Contest.java", "class Contest {}\n");
  testing::write_file(root / "src/main/java/AppIT.java", "class AppIT {}\n");
  testing::write_file(root / "src/test/java/com/acme/AppTest.java", "class AppTest {}\n");
  testing::write_file(root / "Tests.java", "class Tests {}\n");
  testing::write_file(root / "modules/api/build.gradle",
                      "dependencies {\n  testImplementation(\"org.junit:junit-jupiter:5\")\n}\n");
  testing::write_file(root / "modules/api/Api.java", "class Api {}\n");
  // Nothing in the name `Helper.java` marks a test; the `src/test/` inside its path does, at
  // whatever depth it occurs.
  testing::write_file(root / "modules/api/lib/src/test/Helper.java", "class Helper {}\n");
  testing::write_file(
      root / "modules/web/pom.xml",
      "<parent><artifactId>base</artifactId></parent><artifactId>web</artifactId>\n");
  // The spaces inside the tag are deliberate, as the name is taken from the file untrimmed.
  testing::write_file(root / "modules/cli/pom.xml", "<artifactId> cli </artifactId>\n");
  testing::write_file(root / "modules/web/src/main/java/Web.java", "class Web {}\n");
  // If the walk entered these folders, `build/pom.xml` would add a package and the .java files
  // would add sources, and the dump would no longer match the golden file.
  for (std::string_view skipped :
       {"target/Gen.java", "build/pom.xml", ".gradle/G.java", "out/O.java", "README.md"})
    testing::write_file(root / skipped, "x\n");
  expect_golden(fmt::format("{}sources.txt", kData),
                testing::dump_project_sources(java_list_sources(root)));

  // Without a build file the project folder itself becomes the only package, named after the
  // folder.
  std::filesystem::path bare = scratch.path() / "bare";
  testing::write_file(bare / "src/main/java/com/acme/App.java", "class App {}\n");
  model::ProjectSources sources = java_list_sources(bare);
  ASSERT_EQ(sources.packages.size(), 1u);
  EXPECT_EQ(sources.packages[0].name, "bare");
  EXPECT_EQ(sources.packages[0].src_dir, "src/main/java");
  ASSERT_EQ(sources.files.size(), 1u);
  EXPECT_EQ(sources.files[0].kind, model::FileKind::Source);

  // Neither build file gives an artifactId, so each package is named after its folder, and `app`
  // is its own source root for lack of `app/src/main/java`. `tools/Gen.java` lies in neither
  // package and falls to the first.
  std::filesystem::path split = scratch.path() / "split";
  testing::write_file(split / "app/build.gradle");
  testing::write_file(split / "lib/build.gradle");
  testing::write_file(split / "tools/Gen.java", "class Gen {}\n");
  sources = java_list_sources(split);
  ASSERT_EQ(sources.packages.size(), 2u);
  EXPECT_EQ(sources.packages[0].name, "app");
  EXPECT_EQ(sources.packages[0].src_dir, "app");
  ASSERT_EQ(sources.files.size(), 1u);
  EXPECT_EQ(sources.files[0].package, 0u);
}

TEST(Java, ImportKinds) {
  std::vector<model::SourcePackage> packages = {
      {.name = "shop", .dir = "", .src_dir = "src/main/java"},
      {.name = "tools", .dir = "tools", .src_dir = ""},
  };
  // The unit numbers run against the path order on purpose: `com.acme.model.*` must give 2, for
  // `A.java`, and not the lower number of `B.java` or `Order.java`. `Gen.java` exists under two
  // roots, and the one under `src/main/java` must win with 5.
  model::FileTable files = {{"src/main/java/com/acme/model/Order.java", 0},
                            {"src/main/java/com/acme/model/B.java", 1},
                            {"src/main/java/com/acme/model/A.java", 2},
                            {"src/main/java/com/acme/model/sub/C.java", 3},
                            {"com/acme/gen/Gen.java", 4},
                            {"src/main/java/com/acme/gen/Gen.java", 5}};
  struct Case {
    std::string_view import;
    model::ImportKind want;
  };
  // `com.sunrise.Widget` guards the dot that ends the platform prefix `com.sun.`.
  // `com.google.common` shows a known package name of three segments, where the fallback would
  // keep only two.
  const Case cases[] = {
      {"java.util.List", model::ImportStandard{}},
      {"javax.swing.JFrame", model::ImportStandard{}},
      {"jdk.internal.misc.Unsafe", model::ImportStandard{}},
      {"sun.misc.Unsafe", model::ImportStandard{}},
      {"com.sun.management.OperatingSystemMXBean", model::ImportStandard{}},
      {"java", model::ImportStandard{}},
      {"javafx.application.Application", model::ImportExternal{"javafx.application"}},
      {"com.sunrise.Widget", model::ImportExternal{"com.sunrise"}},
      {"com.acme.model.Order", model::ImportInternal{0}},
      {"com.acme.model.*", model::ImportInternal{2}},
      {"com.acme.model.sub.*", model::ImportInternal{3}},
      {"com.acme.gen.Gen", model::ImportInternal{5}},
      {"com.acme.Util.helper", model::ImportExternal{"com.acme"}},
      {"com.google.common.collect.Lists", model::ImportExternal{"com.google.common"}},
      {"Widget", model::ImportExternal{"Widget"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(java_import_kind(c.import, files, packages), c.want) << c.import;
  // Platform and outside imports must come out the same with empty tables, because they do not
  // depend on the project's files. Internal ones are skipped, as they need a file to match.
  for (const Case& c : cases) {
    if (std::holds_alternative<model::ImportInternal>(c.want)) continue;
    EXPECT_EQ(java_import_kind(c.import, {}, {}), c.want) << c.import;
  }
}

}  // namespace
}  // namespace zelvane::front_end
