// The loop of a Kotlin unit seen from outside: `record` compiles the original with kotlinc and
// runs its top-level functions through the JVM driver; `build` and `diff` then replay the cases
// through the generated Java drop-in class of the file class, and a planted difference fails.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWords = R"(package com.acme.notes

fun wordCount(text: String): Int = text.split(" ").filter { it.isNotEmpty() }.size

fun initials(name: String, sep: String): String =
    name.split(" ").filter { it.isNotEmpty() }.joinToString("") { it.substring(0, 1).toUpperCase() + sep }

fun safeDiv(a: Int, b: Int): Int {
    require(b != 0) { "division by zero" }
    return a / b
}
)";

constexpr std::string_view kInputs = R"({"fn": "wordCount", "args": ["a b  c"]}
{"fn": "initials", "args": ["ada lovelace", "."]}
{"fn": "safeDiv", "args": [7, 2]}
{"fn": "safeDiv", "args": [1, 0]}
)";

constexpr std::string_view kPort = R"(//! The Rust port of `Words.kt`.

pub fn word_count(text: String) -> Result<i64, String> {
    Ok(text.split(' ').filter(|s| !s.is_empty()).count() as i64)
}

pub fn initials(name: String, sep: String) -> Result<String, String> {
    Ok(name
        .split(' ')
        .filter(|s| !s.is_empty())
        .map(|w| format!("{}{}", w[..1].to_uppercase(), sep))
        .collect())
}

pub fn safe_div(a: i64, b: i64) -> Result<i64, String> {
    if b == 0 {
        return Err("IllegalArgumentException: division by zero".into());
    }
    Ok(a / b)
}
)";

// The public methods and fields of `class_name` in `classpath`, as javap lists them, `final` left
// out.
std::vector<std::string> public_methods(const std::string& classpath,
                                        const std::string& class_name) {
  const BinaryRun javap = run_program(find_program("javap").value_or("javap").string(),
                                      {"-public", "-cp", classpath, class_name});
  EXPECT_EQ(javap.exit_code, 0) << javap.err;
  std::vector<std::string> methods;
  std::istringstream lines(javap.out);
  for (std::string line; std::getline(lines, line);) {
    // A field is a member callers compile against too; the constructor Kotlin adds for its own
    // use (it takes a `DefaultConstructorMarker`) is not.
    if (line.find('(') == std::string::npos && line.find(';') == std::string::npos) continue;
    if (line.find("DefaultConstructorMarker") != std::string::npos) continue;
    if (const size_t at = line.find(" final "); at != std::string::npos) line.erase(at, 6);
    methods.push_back(line);
  }
  std::sort(methods.begin(), methods.end());
  return methods;
}

// `@JvmOverloads` gives the file class one static method per count of arguments: each recorded
// call goes through the overload taking as many arguments (a generated one leaves trailing
// arguments out as undefined), so none is dropped or made null. The drop-in class offers every
// method the original's callers compile against: the overloads and `pad$default`, which a
// Kotlin call leaving arguments out reaches.
TEST(KotlinLoopCli, EachCallOfAJvmOverloadsFunctionIsRecordedThroughItsOwnOverload) {
  if (!find_program("kotlinc") || !find_program("javac") || !find_program("java"))
    GTEST_SKIP() << "kotlinc or the JDK is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "src/main/kotlin/com/acme/fmt/Pad.kt",
             "package com.acme.fmt\n\n"
             "@JvmOverloads\n"
             "fun pad(text: String, width: Int = 8, fill: String = \" \"): String =\n"
             "    text.padStart(width, fill[0])\n");
  const BinaryRun bridge = run_zelvane(
      {"bridge", repo.string(), "src/main/kotlin/com/acme/fmt/Pad.kt", "--name", "kt-pad"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/kt-pad";
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"pad\", \"args\": [\"ab\", 5, \"*\"]}\n"
             "{\"fn\": \"pad\", \"args\": [\"ab\", 4]}\n"
             "{\"fn\": \"pad\", \"args\": [\"ab\", {\"$undefined\": true}]}\n");
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  EXPECT_EQ(read_file(crate / "cases.jsonl"),
            R"({"fn":"pad","args":["ab",5,"*"],"ok":"***ab","post":true}
{"fn":"pad","args":["ab",4],"ok":"  ab","post":true}
{"fn":"pad","args":["ab",{"$undefined":true}],"ok":"      ab","post":true}
)");

  std::vector<std::string> javac_args = {"-d", (scratch.path() / "drop-in").string()};
  for (const auto& entry : fs::recursive_directory_iterator(crate / "java"))
    if (entry.path().extension() == ".java") javac_args.push_back(entry.path().string());
  const BinaryRun javac = run_program(find_program("javac").value_or("javac").string(), javac_args);
  ASSERT_EQ(javac.exit_code, 0) << javac.err;
  const std::vector<std::string> original =
      public_methods((crate / ".zelvane/kotlin-original.jar").string(), "com.acme.fmt.PadKt");
  EXPECT_EQ(original.size(), 4u);
  EXPECT_EQ(public_methods((scratch.path() / "drop-in").string(), "com.acme.fmt.PadKt"), original);
}

constexpr std::string_view kCalc = R"(package com.acme.calc

object Calc {
    @JvmStatic
    fun twice(x: Int, y: Int = 2): Int = x * y
    fun thrice(x: Int): Int = x * 3
    fun scaled(x: Int, by: Int = 3): Int = x * by
    fun fail(why: String) { throw IllegalStateException(why) }
}

fun shout(s: String): String = s.toUpperCase() + "!"

fun square(x: Long): Long = x * x

fun square(x: Int): Int = x * x

fun String.exclaimed(times: Int = 1): String = this + "!".repeat(times)

fun <T : CharSequence> longest(a: T, b: T): T = if (a.length >= b.length) a else b

fun total(vararg xs: Int): Int = xs.sum()

@JvmOverloads
fun padded(s: String, width: Int = 4): String = s.padStart(width, '.')

fun cube(x: Int) = x * x * x

fun cubeOrZero(x: Int) = if (x > 0) x * x * x else 0

fun greeting(name: String) = "hi $name"

fun isBig(x: Long) = x > 100 || x < -100

fun half(x: Int) = x / 2.0

fun names() = listOf("a", "b")

fun squareText(x: Int) = square(x).toString()

class Box private constructor() {
    companion object Maker {
        @JvmStatic
        fun wrap(s: String, open: String = "["): String = open + s + "]"
    }
}
)";

// The port's answers carry a mark, so the callers' output shows who answered.
constexpr std::string_view kCalcPort = R"(pub fn twice(x: i64, y: i64) -> Result<i64, String> {
    Ok(x * y + 1000)
}

pub fn wrap(s: String, open: String) -> Result<String, String> {
    Ok(format!("{open}{s}]!"))
}

pub fn shout(s: String) -> Result<String, String> {
    Ok(format!("{}!!", s.to_uppercase()))
}
)";

// Kotlin reaches an object's methods through the object, and a companion's through the field
// and class of the companion: Kotlin and Java callers compiled against the original link against
// the drop-in classes, which have the same public members; the port answers the ported
// functions, and the original, behind the drop-in on the class path, those kept in Kotlin (an
// object's plain members and functions kept by name: an extension, a generic one, a vararg,
// defaults through the original's `$default` and `@JvmOverloads` forms, overloads), its exceptions
// reaching the caller as they are. Only a function whose return type Kotlin infers is not offered.
TEST(KotlinLoopCli, CallersCompiledAgainstTheOriginalRunAgainstTheDropInClasses) {
  if (!find_program("kotlinc") || !find_program("javac") || !find_program("java"))
    GTEST_SKIP() << "kotlinc or the JDK is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "src/main/kotlin/com/acme/calc/Calc.kt", kCalc);
  std::vector<std::string> bridge_args = {
      "bridge", repo.string(), "src/main/kotlin/com/acme/calc/Calc.kt", "--name", "kt-calc"};
  for (const char* kept : {"square", "exclaimed", "longest", "total", "padded", "cube",
                           "cubeOrZero", "greeting", "isBig", "half", "names", "squareText"})
    bridge_args.insert(bridge_args.end(), {"--keep", kept});
  const BinaryRun bridge = run_zelvane(bridge_args);
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  // An expression body whose type is plain to read gives the JVM method's type (the methods
  // below are compared with the compiled original's); one that takes Kotlin's inference leaves
  // the method out of the drop-in, and the bridge says so.
  EXPECT_NE(bridge.out.find("the drop-in class `com.acme.calc.CalcKt` does not offer "
                            "`cubeOrZero` (its return type is inferred from its expression body; "
                            "declare it), which stays in Kotlin, so its callers do not link "
                            "against it"),
            std::string::npos)
      << bridge.out;
  const fs::path crate = repo / "rust/kt-calc";
  write_file(scratch.path() / "in.jsonl", "{\"fn\": \"twice\", \"args\": [3, 4]}\n");
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string original = (crate / ".zelvane/kotlin-original.jar").string();

  const fs::path drop_in = scratch.path() / "drop-in";
  std::vector<std::string> javac_args = {"-Xlint:all", "-Werror", "-d", drop_in.string()};
  for (const auto& entry : fs::recursive_directory_iterator(crate / "java"))
    if (entry.path().extension() == ".java") javac_args.push_back(entry.path().string());
  BinaryRun compiled = run_program(find_program("javac")->string(), javac_args);
  ASSERT_EQ(compiled.exit_code, 0) << compiled.out << compiled.err;
  for (const char* name : {"com.acme.calc.Calc", "com.acme.calc.Box", "com.acme.calc.Box$Maker"})
    EXPECT_EQ(public_methods(drop_in.string(), name), public_methods(original, name)) << name;
  std::vector<std::string> file_class = public_methods(original, "com.acme.calc.CalcKt");
  std::erase(file_class, "  public static int cubeOrZero(int);");
  EXPECT_EQ(public_methods(drop_in.string(), "com.acme.calc.CalcKt"), file_class);
  EXPECT_EQ(public_methods(original, "com.acme.calc.Calc"),
            (std::vector<std::string>{
                "  public int scaled(int, int);", "  public int thrice(int);",
                "  public static com.acme.calc.Calc INSTANCE;",
                "  public static int scaled$default(com.acme.calc.Calc, int, int, int, "
                "java.lang.Object);",
                "  public static int twice$default(int, int, int, "
                "java.lang.Object);",
                "  public static int twice(int, int);", "  public void fail(java.lang.String);"}));

  write_file(
      scratch.path() / "callers/Main.kt",
      "import com.acme.calc.*\n\n"
      "fun main() {\n"
      "    println(Calc.twice(3))\n    println(Calc.twice(3, 4))\n"
      "    println(Box.wrap(\"a\"))\n    println(Box.wrap(\"a\", \"(\"))\n"
      "    println(Calc.thrice(3))\n    println(shout(\"hi\"))\n    println(square(7L))\n"
      "    println(Calc.scaled(2))\n    println(\"hi\".exclaimed())\n"
      "    println(\"hi\".exclaimed(3))\n    println(longest(\"ab\", \"abc\"))\n"
      "    println(total(1, 2, 3))\n    println(padded(\"a\"))\n"
      "    println(cube(2))\n    println(greeting(\"kt\"))\n    println(isBig(7L))\n"
      "    println(half(3))\n    println(names())\n    println(squareText(5))\n"
      "    try {\n        Calc.fail(\"kept\")\n"
      "    } catch (e: IllegalStateException) {\n        println(\"caught \" + e.message)\n    }\n"
      "}\n");
  write_file(scratch.path() / "callers/JavaMain.java",
             "import com.acme.calc.*;\n\n"
             "public class JavaMain {\n"
             "    public static void main(String[] args) {\n"
             "        System.out.println(Calc.INSTANCE.twice(3, 4));\n"
             "        System.out.println(Calc.twice(5, 1));\n"
             "        System.out.println(Box.Maker.wrap(\"b\", \"<\"));\n"
             "        System.out.println(Box.wrap(\"c\", \"{\"));\n"
             "        System.out.println(Calc.INSTANCE.thrice(4));\n"
             "        System.out.println(CalcKt.square(9));\n"
             "        System.out.println(CalcKt.padded(\"b\", 2));\n"
             "        System.out.println(CalcKt.total(4, 5));\n"
             "        System.out.println(Calc.INSTANCE.scaled(3, 3));\n"
             "    }\n}\n");
  const fs::path callers = scratch.path() / "callers/classes";
  compiled = run_program(
      find_program("kotlinc")->string(),
      {(scratch.path() / "callers/Main.kt").string(), "-cp", original, "-d", callers.string()});
  ASSERT_EQ(compiled.exit_code, 0) << compiled.out << compiled.err;
  compiled = run_program(find_program("javac")->string(),
                         {"-cp", original, "-d", callers.string(),
                          (scratch.path() / "callers/JavaMain.java").string()});
  ASSERT_EQ(compiled.exit_code, 0) << compiled.out << compiled.err;

  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  write_file(crate / "src/port.rs", kCalcPort);
  const CargoBuild build = cargo_build(cargo, crate);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  const std::string library =
      "-Dzelvane.lib.kt_calc=" + (build.target / "release/libkt_calc.so").string();
  // The original stays on the class path, behind the drop-in, as in the caller's own setup.
  const std::string classpath = drop_in.string() + ":" + callers.string() + ":" + original;
  const BinaryRun kotlin =
      run_program(find_program("java")->string(), {library, "-cp", classpath, "MainKt"});
  EXPECT_EQ(kotlin.out,
            "1006\n1012\n[a]!\n(a]!\n9\nHI!!\n49\n6\nhi!\nhi!!!\nabc\n6\n...a\n8\nhi kt\n"
            "false\n1.5\n[a, b]\n25\ncaught kept\n")
      << kotlin.err;
  const BinaryRun java =
      run_program(find_program("java")->string(), {library, "-cp", classpath, "JavaMain"});
  EXPECT_EQ(java.out, "1012\n1005\n<b]!\n{c]!\n12\n81\n.b\n9\n9\n") << java.err;
}

TEST(KotlinLoopCli, RecordsAKotlinFileAndDiffsItsPort) {
  if (!find_program("kotlinc") || !find_program("javac") || !find_program("java"))
    GTEST_SKIP() << "kotlinc or the JDK is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "src/main/kotlin/com/acme/notes/Words.kt", kWords);

  BinaryRun bridge = run_zelvane(
      {"bridge", repo.string(), "src/main/kotlin/com/acme/notes/Words.kt", "--name", "kt-words"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/kt-words";
  EXPECT_TRUE(fs::exists(crate / "java/com/acme/notes/WordsKt.java")) << bridge.out;

  write_file(scratch.path() / "in.jsonl", kInputs);
  BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                  (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  EXPECT_EQ(read_file(crate / "cases.jsonl"),
            R"({"fn":"wordCount","args":["a b  c"],"ok":3,"post":true}
{"fn":"initials","args":["ada lovelace","."],"ok":"A.L.","post":true}
{"fn":"safeDiv","args":[7,2],"ok":3,"post":true}
{"fn":"safeDiv","args":[1,0],"error":"division by zero","error_type":"IllegalArgumentException","post":true}
)");

  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  write_file(crate / "src/port.rs", kPort);
  BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  BinaryRun diff = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(diff.exit_code, 0) << diff.out << diff.err;
  EXPECT_NE(diff.out.find("4/4 cases match"), std::string::npos) << diff.out;

  // A port that divides the wrong way round no longer matches.
  std::string planted(kPort);
  planted.replace(planted.find("Ok(a / b)"), 9, "Ok(b / a)");
  write_file(crate / "src/port.rs", planted);
  build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  diff = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(diff.exit_code, 1) << diff.out << diff.err;
  EXPECT_NE((diff.out + diff.err).find("safeDiv"), std::string::npos) << diff.out << diff.err;
}

// The major and minor version of the kotlinc on PATH, from its "kotlinc-jvm 1.3.72 (JRE …)".
std::optional<std::pair<int, int>> kotlinc_version() {
  const std::optional<fs::path> kotlinc = find_program("kotlinc");
  if (!kotlinc) return std::nullopt;
  const BinaryRun run = run_program(kotlinc->string(), {"-version"});
  const std::string text = run.out + run.err;
  const size_t at = text.find("kotlinc-jvm ");
  if (at == std::string::npos) return std::nullopt;
  std::istringstream digits(text.substr(at + 12));
  int major = 0;
  int minor = 0;
  char dot = 0;
  if (!(digits >> major >> dot >> minor) || dot != '.') return std::nullopt;
  return std::pair{major, minor};
}

// A source that uses Kotlin 1.5's `Char.code` does not compile with an older kotlinc: the
// compiler's errors end with the version installed, what it lacks and how to get a newer one.
TEST(KotlinLoopCli, ACompilerOlderThanTheLibraryTheSourceUsesIsNamed) {
  if (!find_program("javac") || !find_program("java")) GTEST_SKIP() << "the JDK is not installed";
  const std::optional<std::pair<int, int>> version = kotlinc_version();
  if (!version) GTEST_SKIP() << "no kotlinc whose version can be read is installed";
  if (*version >= std::pair{1, 5})
    GTEST_SKIP() << "the kotlinc installed has Kotlin 1.5's library: the note is not printed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "src/main/kotlin/com/acme/codes/Codes.kt",
             "package com.acme.codes\n\n"
             "fun codeSum(text: String): Int = text.fold(0) { sum, c -> sum + c.code }\n");
  const BinaryRun bridge = run_zelvane(
      {"bridge", repo.string(), "src/main/kotlin/com/acme/codes/Codes.kt", "--name", "kt-codes"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  write_file(scratch.path() / "in.jsonl", "{\"fn\": \"codeSum\", \"args\": [\"ab\"]}\n");
  const BinaryRun record = run_zelvane({"record", (repo / "rust/kt-codes").string(), "--count", "0",
                                        "--inputs", (scratch.path() / "in.jsonl").string()});
  EXPECT_NE(record.exit_code, 0);
  EXPECT_NE(record.err.find("error: unresolved reference: code"), std::string::npos) << record.err;
  const std::string note =
      fmt::format("The installed kotlinc is {}.{} (`", version->first, version->second);
  const size_t at = record.err.find(note);
  ASSERT_NE(at, std::string::npos) << record.err;
  EXPECT_NE(record.err.find("), which lacks `code` from Kotlin 1.4 and 1.5: put kotlinc 1.5 or "
                            "later first on PATH (for example `sdk install kotlin`) and run "
                            "again.\n",
                            at),
            std::string::npos)
      << record.err;
}

}  // namespace
}  // namespace zelvane::testing
