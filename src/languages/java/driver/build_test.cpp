/*
 * Tests how the Java and Kotlin driver is built and how a failed build is told to the user. The
 * first tests feed text to the helpers, or a shell command to the runner, and need no JDK. The
 * fixture's tests run the real javac on a small repository in a scratch folder, where each writes
 * the source, builds it and then looks at the class folder or the error text. The last one hands
 * the outcome of a build started early to the record that follows it.
 */
#include "languages/java/driver/build.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/error.h"
#include "base/scratch.h"
#include "json/write.h"
#include "languages/java/driver/run.h"
#include "support/cargo_shim.h"
#include "support/env_guard.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// Passing std::nullopt as the prototype makes an export known by its name alone, the case that has
// to fall back to an empty class.
model::ExportedFn export_fn(std::string name, std::optional<std::string> prototype) {
  model::ExportedFn fn;
  fn.name = std::move(name);
  fn.prototype = std::move(prototype);
  return fn;
}

// The dot in the parameter text "a.b" is the trap: the split must look only before the
// parenthesis, so "com.acme.text.Slug.make(String a.b)" gives the class com.acme.text.Slug.
// Without a dot there, or without a prototype, the class is the empty string.
TEST(JvmDriverBuild, TargetsSplitThePrototypeAtItsLastDotBeforeTheParameters) {
  model::Manifest manifest;
  manifest.exports = {export_fn("make", "com.acme.text.Slug.make(String a.b)"),
                      export_fn("top", "top(int x)"), export_fn("bare", std::nullopt)};
  EXPECT_EQ(json::to_string(jvm_driver_targets(manifest)),
            R"({"make":["com.acme.text.Slug","make"],"top":["","top"],"bare":["","bare"]})");
}

// The note names the members the errors report that a compiler older than 1.5 lacks, each once,
// and stays out of a failure it would not explain.
TEST(JvmDriverBuild, AKotlinCompilerOlderThanTheLibraryItsErrorsNameIsNamed) {
  constexpr std::string_view kOld = "info: kotlinc-jvm 1.3-SNAPSHOT (JRE 17.0.15)";
  // `code` is reported twice but must be named once, and the names keep the order in which the
  // errors first give them. The source line echoed between the errors also holds `it.code` and
  // must not add a name.
  constexpr std::string_view kErrors =
      "T.kt:1:40: error: unresolved reference: code\n"
      "fun codes(s: String): Int = s.sumOf { it.code }\n"
      "T.kt:1:31: error: unresolved reference: sumOf\n"
      "T.kt:2:38: error: unresolved reference: concatToString\n"
      "T.kt:3:9: error: unresolved reference: code\n";
  EXPECT_EQ(kotlin_too_old_note(kErrors, kOld),
            "The installed kotlinc is 1.3 (`info: kotlinc-jvm 1.3-SNAPSHOT (JRE 17.0.15)`), which "
            "lacks `code`, `sumOf` and `concatToString` from Kotlin 1.4 and 1.5: put kotlinc 1.5 "
            "or later first on PATH (for example `sdk install kotlin`) and run again.");
  // The Windows line ending must not end up in the quoted name, and a single member is listed
  // without "and".
  EXPECT_EQ(kotlin_too_old_note("A.kt:1:1: error: unresolved reference: uppercase\r\n", kOld),
            "The installed kotlinc is 1.3 (`info: kotlinc-jvm 1.3-SNAPSHOT (JRE 17.0.15)`), which "
            "lacks `uppercase` from Kotlin 1.4 and 1.5: put kotlinc 1.5 or later first on PATH "
            "(for example `sdk install kotlin`) and run again.");
  // Kotlin 1.3 reads a trailing comma as a parse error just after it, on the line or at its end.
  constexpr std::string_view kCommas =
      "a/b:c/SemVer.kt:20:39: error: expecting a parameter declaration\n"
      "    val buildMetadata: String? = null,\n"
      "                                      ^\n"
      "a/b:c/SemVer.kt:1:14: error: type parameter declaration expected\n"
      "class P<A, B,>(val a: Int)\n"
      "             ^\n"
      "SemVer.kt:3:21: error: unresolved reference: lowercase\n";
  EXPECT_EQ(newer_kotlin_features(kCommas),
            (std::vector<std::string>{"trailing commas", "`lowercase`"}));
  // The first two rows look like trailing commas but are not: one is a parse error with no comma
  // before its column, the other a type error on a line that happens to hold such a comma. The
  // rest have a compiler that is new enough, an unreadable version, or errors that no newer
  // library would cure.
  const struct {
    std::string_view errors;
    std::string_view version;
  } kNoNote[] = {
      {"T.kt:2:9: error: expecting an argument\nval l = listOf(1 2)\n        ^\n", kOld},
      {"T.kt:2:20: error: type mismatch: inferred type is Int\nval l = listOf(1, 2,)\n", kOld},
      {kErrors, "info: kotlinc-jvm 1.5.0 (JRE 17.0.15)"},
      {kErrors, "info: kotlinc-jvm 2.1.0 (JRE 21)"},
      {kErrors, "kotlinc: unknown"},
      {"T.kt:1:1: error: unresolved reference: frobnicate\n", kOld},
      {"T.kt:1:1: error: type mismatch: inferred type is Int but String was expected\n", kOld},
  };
  for (const auto& [errors, version] : kNoNote)
    EXPECT_EQ(kotlin_too_old_note(errors, version), std::nullopt) << errors << " / " << version;
}

TEST(JvmDriverBuild, FailuresShowTheLastThirtyLinesWithoutTheToolOptionsBanner) {
  process::Command command("/bin/sh");
  // The banner goes to standard error and the hundred numbered lines to standard output, so the
  // report has to deal with both streams.
  command.arg("-c").arg(
      "echo 'Picked up JAVA_TOOL_OPTIONS: -Xmx1g' >&2; i=1; while [ $i -le 100 ]; do echo line$i; "
      "i=$((i+1)); done; exit 3");
  try {
    run_driver_command(command, "java driver (diff)");
    FAIL() << "no error";
  } catch (const Error& e) {
    const std::string text = e.render();
    // With 100 lines printed, the last thirty begin at line71, which must follow the heading
    // directly.
    EXPECT_NE(text.find("java driver (diff) failed (exit status: 3):\nline71\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("line70\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Picked up"), std::string::npos) << text;
    EXPECT_NE(text.find("line100"), std::string::npos) << text;
  }
}

// Each test gets its own repository with one Java file as the unit, and is skipped where javac is
// not installed.
class JvmDriverBuildWithJdk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::find_program("javac")) GTEST_SKIP() << "no JDK is installed";
    manifest.root = dir.path() / "repo";
    manifest.unit = "src/Calc.java";
    manifest.language = Language::Java;
    manifest.crate_name = "calc";
    fs::create_directories(manifest.root / "src");
    fs::create_directories(crate);
  }
  // The temporary stream is closed at the end of the statement, so the new text is on disk before
  // the next build reads it. Each call replaces the whole file.
  void write_source(std::string_view text) {
    std::ofstream(manifest.root / "src/Calc.java") << text;
  }

  // `dir` must stay above `crate`, whose initializer uses it: members are initialized in the order
  // they are declared.
  ScratchDir dir{"jvm-build"};
  fs::path crate = dir.path() / "repo/rust/calc";
  model::Manifest manifest;
};

TEST_F(JvmDriverBuildWithJdk, KeepsTheClassesUntilASourceChanges) {
  testing::EnvGuard env;
  // A CLASSPATH set on the machine could change what javac finds, so the test starts without one.
  env.unset("CLASSPATH");
  write_source("public class Calc { public static int one() { return 1; } }\n");
  const fs::path folder = build_jvm_driver(crate, manifest, JvmSide::Original).folder;
  ASSERT_TRUE(fs::exists(folder / "Calc.class"));
  ASSERT_TRUE(fs::exists(folder / "zelvane/ZelvaneDriver.class"));
  // The build does not make this file, so it shows whether the folder was kept or made again.
  std::ofstream(folder / "marker") << "kept";
  build_jvm_driver(crate, manifest, JvmSide::Original);
  EXPECT_TRUE(fs::exists(folder / "marker")) << "an unchanged build compiled again";

  // The new source has the same length as the old one, so a comparison of file sizes alone would
  // miss the change.
  write_source("public class Calc { public static int one() { return 2; } }\n");
  build_jvm_driver(crate, manifest, JvmSide::Original);
  EXPECT_FALSE(fs::exists(folder / "marker")) << "a changed source kept the old classes";
  EXPECT_TRUE(fs::exists(folder / "Calc.class"));
}

TEST_F(JvmDriverBuildWithJdk, AMissingPackageAdvisesClasspath) {
  testing::EnvGuard env;
  env.unset("CLASSPATH");
  write_source(
      "import org.acme.Money;\npublic class Calc { public static int one() { return 1; } }\n");
  try {
    build_jvm_driver(crate, manifest, JvmSide::Original);
    FAIL() << "no error";
  } catch (const Error& e) {
    const std::string text = e.render();
    EXPECT_NE(text.find("javac (driver and original sources) failed (exit status: 1):"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n\nThe sources use classes from outside their tree"), std::string::npos)
        << text;
  }
  // A plain type error gets no such advice.
  write_source("public class Calc { public static int one() { return \"x\"; } }\n");
  // Returning a string from an int method fails inside the unit's own code, where a class path
  // would not help.
  try {
    build_jvm_driver(crate, manifest, JvmSide::Original);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.render().find("Set CLASSPATH"), std::string::npos) << e.render();
  }
}

// A record that started its driver early and whose build failed reports that failure: it does not
// build again, which would take the compiler's time twice for the same error.
TEST_F(JvmDriverBuildWithJdk, ARecordWhoseEarlyBuildFailedReportsThatFailure) {
  testing::EnvGuard env;
  env.unset("CLASSPATH");
  write_source(
      "import org.acme.Money;\npublic class Calc { public static int one() { return 1; } }\n");
  // The failed early build is not thrown here. It comes back as an object that holds no process
  // and no lock, and the error surfaces only when record_jvm is given that object.
  const std::shared_ptr<EarlyDriver> early = start_jvm_record_early(crate, manifest);
  ASSERT_NE(early, nullptr);
  EXPECT_EQ(early->spawned, nullptr);
  EXPECT_FALSE(early->lock);
  // Had the record built again, this source would compile.
  write_source("public class Calc { public static int one() { return 1; } }\n");
  try {
    record_jvm(crate, manifest, {}, std::nullopt, early);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(e.render().find("javac (driver and original sources) failed (exit status: 1):"),
              std::string::npos)
        << e.render();
    EXPECT_NE(e.render().find("The sources use classes from outside their tree"), std::string::npos)
        << e.render();
  }
}

}  // namespace
}  // namespace zelvane::harness
