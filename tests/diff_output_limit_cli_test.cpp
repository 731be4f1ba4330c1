// A port that prints without bound on one case, seen from outside: the Python, Node, Ruby, PHP,
// Go, Java, C# and PowerShell diff drivers keep at most 8 MiB of what a case prints, the case past
// it fails with an error naming the limit, and the cases around it are judged as usual.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cargo_shim.h"
#include "support/echo_units.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// The tail of a failed case's line, appended after the expected half. It runs to the closing
// newline, so a match also shows that nothing follows the error. It is a string_view, which is why
// the tests wrap it in std::string before joining it with `+`.
constexpr std::string_view kLoudActual =
    "got {\"error\":\"printed more than 8 MiB, the most a case's captured output may take\"}\n";

void record_cases(const fs::path& scratch, const fs::path& crate, std::string_view inputs) {
  write_file(scratch / "inputs.jsonl", inputs);
  const BinaryRun record = run_zelvane(
      {"record", crate.string(), "--count", "0", "--inputs", (scratch / "inputs.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
}

TEST(DiffOutputLimitCli, PythonPortPrintingPastTheLimitFailsThatCase) {
  // The skip returns from the test before any folder is made, so a machine without the interpreter
  // does no work here.
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  copy_python_quoting_with_echo(repo);
  // Bridging creates the crate at `rust/<name>` inside the repo. The paths below depend on that,
  // and on the package folder being the crate name with dashes turned into underscores.
  ASSERT_EQ(
      run_zelvane({"bridge", repo.string(), "quoting.py", "--name", "loud-diff-py-rs"}).exit_code,
      0);
  const fs::path crate = repo / "rust/loud-diff-py-rs";
  // "ab" runs before the loud case and two more run after it, so the totals also show that the
  // driver goes on judging once the limit has been hit. "cd" with a count of 0 prints nothing, so
  // it matches on its return value with no output.
  record_cases(scratch.path(), crate,
               "{\"fn\": \"echo\", \"args\": [[\"ab\"], 2]}\n"
               "{\"fn\": \"echo\", \"args\": [[\"loud\"], 1]}\n"
               "{\"fn\": \"echo\", \"args\": [[\"a b\"], 1]}\n"
               "{\"fn\": \"echo\", \"args\": [[\"cd\"], 0]}\n");
  // The port agrees on "ab" and "cd", prints 9 MiB on "loud" (returning the right length), and
  // quotes "a b" wrongly.
  write_file(crate / "python/loud_diff_py_rs/__init__.py",
             "def echo(split_command, times):\n"
             "    line = ' '.join(split_command)\n"
             "    if line == 'loud':\n"
             "        chunk = 'x' * 1023\n"
             "        for _ in range(9 * 1024):\n"
             "            print(chunk)\n"
             "        return len(line)\n"
             "    for _ in range(times):\n"
             "        print(line)\n"
             "    return len(line)\n");
  write_file(crate / "python/loud_diff_py_rs/_native.so");

  const BinaryRun diff = run_zelvane({"diff", crate.string()}, patient());
  // The exit code is 1 because two cases fail. "ab" and "cd" match, while "loud" and "a b" do not,
  // which gives 2/4.
  EXPECT_EQ(diff.exit_code, 1) << diff.out << diff.err;
  EXPECT_NE(diff.out.find("2/4 cases match\n"), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find(std::string("- echo([\"loud\"], 1): expected "
                                      "{\"ok\":4,\"stdout\":\"loud\\n\"}, ") +
                          std::string(kLoudActual)),
            std::string::npos)
      << diff.out;
  EXPECT_NE(diff.out.find("- echo([\"a b\"], 1): expected {\"ok\":5,\"stdout\":\"'a b'\\n\"}, "
                          "got {\"ok\":3,\"stdout\":\"a b\\n\"}\n"),
            std::string::npos)
      << diff.out;
  // Nothing of the 9 MiB reaches the report.
  EXPECT_EQ(diff.out.find("xxxxxxxx"), std::string::npos);
  // The search above finds a run of eight x's. The size bound catches a flood in some other form:
  // 64 KiB leaves ample room for two failure lines, yet is far below the 8 MiB that may be
  // captured.
  EXPECT_LT(diff.out.size(), std::size_t{64 * 1024});
}

TEST(DiffOutputLimitCli, NodePortPrintingPastTheLimitFailsThatCase) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  copy_ts_app_with_echo_slug(repo);
  ASSERT_EQ(
      run_zelvane({"bridge", repo.string(), "src/text", "--name", "loud-diff-js-rs"}).exit_code, 0);
  const fs::path crate = repo / "rust/loud-diff-js-rs";
  record_cases(scratch.path(), crate,
               "{\"fn\": \"echoSlug\", \"args\": [\"ab\", 2]}\n"
               "{\"fn\": \"echoSlug\", \"args\": [\"loud\", 1]}\n"
               "{\"fn\": \"echoSlug\", \"args\": [\"A B\", 1]}\n"
               "{\"fn\": \"echoSlug\", \"args\": [\"cd\", 0]}\n");
  // The port agrees on "ab" and "cd", prints 9 MiB on "loud" (returning the right slug), and
  // does not lower "A B".
  write_file(crate / "index.cjs",
             "const echoSlug = (text, times) => {\n"
             "  const slug = text.replace(/ /g, '-')\n"
             "  if (text === 'loud') {\n"
             "    const chunk = 'x'.repeat(1023)\n"
             "    for (let i = 0; i < 9 * 1024; i++) console.log(chunk)\n"
             "    return slug\n"
             "  }\n"
             "  for (let i = 0; i < times; i++) console.log(slug)\n"
             "  return slug\n"
             "}\n"
             "module.exports = { echoSlug }\n");
  write_file(crate / "loud_diff_js_rs.node");

  const BinaryRun diff = run_zelvane({"diff", crate.string()}, patient());
  EXPECT_EQ(diff.exit_code, 1) << diff.out << diff.err;
  EXPECT_NE(diff.out.find("2/4 cases match\n"), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find(std::string("- echoSlug(\"loud\", 1): expected "
                                      "{\"ok\":\"loud\",\"stdout\":\"loud\\n\"}, ") +
                          std::string(kLoudActual)),
            std::string::npos)
      << diff.out;
  EXPECT_NE(diff.out.find("- echoSlug(\"A B\", 1): expected {\"ok\":\"a-b\",\"stdout\":"
                          "\"a-b\\n\"}, got {\"ok\":\"A-B\",\"stdout\":\"A-B\\n\"}\n"),
            std::string::npos)
      << diff.out;
  EXPECT_EQ(diff.out.find("xxxxxxxx"), std::string::npos);
  EXPECT_LT(diff.out.size(), std::size_t{64 * 1024});
}

// The Ruby and PHP drivers: the port stands in as a wrapper written in the language itself, so
// no extension needs building.

TEST(DiffOutputLimitCli, RubyPortPrintingPastTheLimitFailsThatCase) {
  if (!find_program("ruby")) GTEST_SKIP() << "ruby is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  // The original prints the word upper-cased but returns the size of the word as given. A port
  // that forgets to raise the case therefore differs only in what it prints.
  write_file(repo / "lib/banner.rb",
             "# frozen_string_literal: true\n\n"
             "module Banner\n"
             "  def self.repeat(word, times)\n"
             "    times.times { puts word.upcase }\n"
             "    word.size\n"
             "  end\n"
             "end\n");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "lib/banner.rb", "--name", "loud-diff-rb-rs"})
                .exit_code,
            0);
  const fs::path crate = repo / "rust/loud-diff-rb-rs";
  record_cases(scratch.path(), crate,
               "{\"fn\": \"repeat\", \"args\": [\"ab\", 2]}\n"
               "{\"fn\": \"repeat\", \"args\": [\"loud\", 1]}\n"
               "{\"fn\": \"repeat\", \"args\": [\"a b\", 1]}\n"
               "{\"fn\": \"repeat\", \"args\": [\"cd\", 0]}\n");
  // The port agrees on "ab" and "cd", prints 9 MiB on "loud" (returning the right size), and
  // does not raise "a b".
  fs::path wrapper;
  // The wrapper is found by its extension, so the test does not fix its file name. If the folder
  // held several .rb files, the last one visited would be taken, and the order of visiting is
  // unspecified. A missing folder makes the iterator throw, which fails the test.
  for (const fs::directory_entry& entry : fs::directory_iterator(crate / "ruby"))
    if (entry.path().extension() == ".rb") wrapper = entry.path();
  ASSERT_FALSE(wrapper.empty());
  write_file(wrapper,
             "module Banner\n"
             "  def self.repeat(word, times)\n"
             "    if word == 'loud'\n"
             "      chunk = 'x' * 1023\n"
             "      (9 * 1024).times { puts chunk }\n"
             "      return word.size\n"
             "    end\n"
             "    times.times { puts(word == 'a b' ? word : word.upcase) }\n"
             "    word.size\n"
             "  end\n"
             "end\n");

  const BinaryRun diff = run_zelvane({"diff", crate.string()}, patient());
  EXPECT_EQ(diff.exit_code, 1) << diff.out << diff.err;
  EXPECT_NE(diff.out.find("2/4 cases match\n"), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find(std::string("- repeat(\"loud\", 1): expected "
                                      "{\"ok\":4,\"stdout\":\"LOUD\\n\"}, ") +
                          std::string(kLoudActual)),
            std::string::npos)
      << diff.out;
  // Both sides return 3, so this case fails on its output alone. It shows that captured text is
  // still compared after an earlier case went over the limit.
  EXPECT_NE(diff.out.find("- repeat(\"a b\", 1): expected {\"ok\":3,\"stdout\":\"A B\\n\"}, "
                          "got {\"ok\":3,\"stdout\":\"a b\\n\"}\n"),
            std::string::npos)
      << diff.out;
  EXPECT_EQ(diff.out.find("xxxxxxxx"), std::string::npos);
  EXPECT_LT(diff.out.size(), std::size_t{64 * 1024});
}

TEST(DiffOutputLimitCli, PhpPortPrintingPastTheLimitFailsThatCase) {
  if (!find_program("php")) GTEST_SKIP() << "php is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  // The upstream class, made final as a wrapper of static methods wants, with a method that
  // prints its argument.
  std::string original = read_file(source_path("tests/fixtures/php-base32/src/Base32.php"));
  // The newlines on both sides tie the match to the declaration on a line of its own, not to a
  // mention of the class in a comment or a longer name.
  const std::size_t at = original.find("\nclass Base32\n");
  // This check has to come before the insert. With npos, `at + 1` would wrap to 0 and "final "
  // would land in front of the opening PHP tag.
  ASSERT_NE(at, std::string::npos);
  // `at` is the newline before the declaration, so the word goes one character further on and the
  // line becomes "final class Base32".
  original.insert(at + 1, "final ");
  // The last closing brace in the file is taken as the end of the class, so the new method becomes
  // its last member. The search runs after the first insert, since that insert moves every later
  // position by six characters.
  const std::size_t end = original.rfind('}');
  ASSERT_NE(end, std::string::npos);
  original.insert(end,
                  "\n    /** Prints $string on a line $times times; returns its length. */\n"
                  "    public static function echo(string $string, int $times): int\n"
                  "    {\n"
                  "        for ($i = 0; $i < $times; $i++) {\n"
                  "            echo \\strtoupper($string), \"\\n\";\n"
                  "        }\n"
                  "        return \\strlen($string);\n"
                  "    }\n");
  write_file(repo / "src/Base32.php", original);
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "src/Base32.php", "--name", "loud-diff-php-rs"})
                .exit_code,
            0);
  const fs::path crate = repo / "rust/loud-diff-php-rs";
  record_cases(scratch.path(), crate,
               "{\"fn\": \"echo\", \"args\": [\"ab\", 2]}\n"
               "{\"fn\": \"echo\", \"args\": [\"loud\", 1]}\n"
               "{\"fn\": \"echo\", \"args\": [\"a b\", 1]}\n"
               "{\"fn\": \"echo\", \"args\": [\"cd\", 0]}\n");
  // The port agrees on "ab" and "cd", prints 9 MiB on "loud" (returning the right length), and
  // does not raise "a b".
  fs::path wrapper;
  // The search goes through subfolders too, so the wrapper may sit at any depth below `php`. As in
  // the Ruby test, the last match is the one kept.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(crate / "php"))
    if (entry.path().extension() == ".php") wrapper = entry.path();
  ASSERT_FALSE(wrapper.empty());
  // Only `echo` is defined, without the class's other methods, because the recorded cases call
  // nothing else. The namespace and class name must stay as in the original for calls to reach it.
  write_file(wrapper,
             "<?php\n\n"
             "namespace Base32;\n\n"
             "final class Base32\n"
             "{\n"
             "    public static function echo(string $string, int $times): int\n"
             "    {\n"
             "        if ($string === 'loud') {\n"
             "            $chunk = \\str_repeat('x', 1023);\n"
             "            for ($i = 0; $i < 9 * 1024; $i++) {\n"
             "                echo $chunk, \"\\n\";\n"
             "            }\n"
             "            return 4;\n"
             "        }\n"
             "        for ($i = 0; $i < $times; $i++) {\n"
             "            echo $string === 'a b' ? $string : \\strtoupper($string), \"\\n\";\n"
             "        }\n"
             "        return \\strlen($string);\n"
             "    }\n"
             "}\n");
  write_file(crate / "php/libloud_diff_php_rs.so");

  const BinaryRun diff = run_zelvane({"diff", crate.string()}, patient());
  EXPECT_EQ(diff.exit_code, 1) << diff.out << diff.err;
  EXPECT_NE(diff.out.find("2/4 cases match\n"), std::string::npos) << diff.out;
  // The printed text is under the key "output" here, where the other languages' reports have
  // "stdout". This is why the test spells out its expectations and cannot share
  // expect_loud_case_failed.
  EXPECT_NE(diff.out.find(std::string("- echo(\"loud\", 1): expected "
                                      "{\"ok\":4,\"output\":\"LOUD\\n\"}, ") +
                          std::string(kLoudActual)),
            std::string::npos)
      << diff.out;
  EXPECT_NE(diff.out.find("- echo(\"a b\", 1): expected {\"ok\":3,\"output\":\"A B\\n\"}, "
                          "got {\"ok\":3,\"output\":\"a b\\n\"}\n"),
            std::string::npos)
      << diff.out;
  EXPECT_EQ(diff.out.find("xxxxxxxx"), std::string::npos);
  EXPECT_LT(diff.out.size(), std::size_t{64 * 1024});
}

// The Go and JVM drivers, with the port's wrapper replaced by a stand-in in the same language and
// an empty file where the built library goes: the driver calls the stand-in as it would the port.
// Each stand-in agrees on "ab" and "cd", prints 9 MiB on "loud" (returning the right length) and
// does not upper-case "a b".
constexpr std::string_view kEchoInputs =
    "{\"fn\": \"FN\", \"args\": [\"ab\", 2]}\n"
    "{\"fn\": \"FN\", \"args\": [\"loud\", 1]}\n"
    "{\"fn\": \"FN\", \"args\": [\"a b\", 1]}\n"
    "{\"fn\": \"FN\", \"args\": [\"cd\", 0]}\n";

// Fills in the function name in every case, so "Echo" turns the first line into {"fn": "Echo",
// "args": ["ab", 2]}. The search is case-sensitive, so the "fn" keys stay as they are. It resumes
// at the start of the name just written, which means that a name must not itself contain "FN".
std::string echo_inputs(std::string_view fn) {
  std::string text(kEchoInputs);
  for (std::size_t at = text.find("FN"); at != std::string::npos; at = text.find("FN", at))
    text.replace(at, 2, fn);
  return text;
}

// Checks a diff of the four cases from echo_inputs. It fits only a function that prints its word
// upper-cased, returns the length, and has its output reported under "stdout". The checks are
// EXPECTs, so one run reports everything that is off.
void expect_loud_case_failed(const BinaryRun& diff, std::string_view fn) {
  EXPECT_EQ(diff.exit_code, 1) << diff.out << diff.err;
  // The error stream is printed as well, since a driver that fails to start or build may leave the
  // report with no totals at all.
  EXPECT_NE(diff.out.find("2/4 cases match\n"), std::string::npos) << diff.out << diff.err;
  EXPECT_NE(diff.out.find(std::string("- ") + std::string(fn) +
                          "(\"loud\", 1): expected {\"ok\":4,\"stdout\":\"LOUD\\n\"}, " +
                          std::string(kLoudActual)),
            std::string::npos)
      << diff.out;
  EXPECT_NE(diff.out.find(std::string("- ") + std::string(fn) +
                          "(\"a b\", 1): expected {\"ok\":3,\"stdout\":\"A B\\n\"}, "
                          "got {\"ok\":3,\"stdout\":\"a b\\n\"}\n"),
            std::string::npos)
      << diff.out;
  EXPECT_EQ(diff.out.find("xxxxxxxx"), std::string::npos);
  EXPECT_LT(diff.out.size(), std::size_t{64 * 1024});
}

TEST(DiffOutputLimitCli, GoPortPrintingPastTheLimitFailsThatCase) {
  // The skip comes first because everything below, recording included, needs the Go toolchain.
  if (!find_program("go")) GTEST_SKIP() << "go is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "go.mod", "module example.com/echo\n\ngo 1.21\n");
  write_file(repo / "echo.go",
             "package echo\n\nimport (\n\t\"fmt\"\n\t\"strings\"\n)\n\n"
             "// Echo prints word upper-cased times times; it returns its length.\n"
             "func Echo(word string, times int) int {\n"
             "\tfor i := 0; i < times; i++ {\n\t\tfmt.Println(strings.ToUpper(word))\n\t}\n"
             "\treturn len(word)\n}\n");
  ASSERT_EQ(
      run_zelvane({"bridge", repo.string(), "echo.go", "--name", "loud-diff-go-rs"}).exit_code, 0);
  const fs::path crate = repo / "rust/loud-diff-go-rs";
  // These options are used for both the recording and the diff. GOPROXY=off keeps Go from
  // downloading modules, so the test does not depend on the network, and -mod=mod lets Go update
  // go.mod itself instead of stopping when it is out of date.
  BinaryOptions go = patient();
  go.env["GOPROXY"] = "off";
  go.env["GOFLAGS"] = "-mod=mod";
  write_file(scratch.path() / "inputs.jsonl", echo_inputs("Echo"));
  // The recording is run directly because record_cases takes no options and so could not pass on
  // the Go settings.
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "inputs.jsonl").string()},
                                       go);
  ASSERT_EQ(record.exit_code, 0) << record.err;
  // The file is replaced after recording. It keeps the package name and the signature of the
  // original Echo, so the calling code compiles against either. Println adds the newline that
  // brings each chunk to 1024 bytes.
  write_file(crate / "go/echo.go",
             "package echo\n\nimport (\n\t\"fmt\"\n\t\"strings\"\n)\n\n"
             "func Echo(word string, times int) int {\n"
             "\tif word == \"loud\" {\n\t\tchunk := strings.Repeat(\"x\", 1023)\n"
             "\t\tfor i := 0; i < 9*1024; i++ {\n\t\t\tfmt.Println(chunk)\n\t\t}\n"
             "\t\treturn len(word)\n\t}\n"
             "\tif word != \"a b\" {\n\t\tword = strings.ToUpper(word)\n\t}\n"
             "\tfor i := 0; i < times; i++ {\n\t\tfmt.Println(word)\n\t}\n"
             "\treturn len(word)\n}\n");
  // `target/release` is where cargo puts a release build, so this file takes the place of the
  // port's built library.
  write_file(crate / "target/release/libloud_diff_go_rs.so");

  expect_loud_case_failed(run_zelvane({"diff", crate.string()}, go), "Echo");
}

TEST(DiffOutputLimitCli, JavaPortPrintingPastTheLimitFailsThatCase) {
  // Both tools are needed: a plain runtime has `java` but cannot compile the sources.
  if (!find_program("javac") || !find_program("java")) GTEST_SKIP() << "no JDK is installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "src/main/java/com/acme/Echo.java",
             "package com.acme;\n\npublic final class Echo {\n    private Echo() {}\n\n"
             "    public static int echo(String word, int times) {\n"
             "        for (int i = 0; i < times; i++) System.out.println(word.toUpperCase());\n"
             "        return word.length();\n    }\n}\n");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "src/main/java/com/acme/Echo.java", "--name",
                         "loud-diff-java-rs"})
                .exit_code,
            0);
  const fs::path crate = repo / "rust/loud-diff-java-rs";
  record_cases(scratch.path(), crate, echo_inputs("echo"));
  // The class has the same package, name and signature as the original, so only its body differs.
  // String.repeat needs Java 11 or later.
  write_file(crate / "java/com/acme/Echo.java",
             "package com.acme;\n\npublic final class Echo {\n    private Echo() {}\n\n"
             "    public static int echo(String word, int times) {\n"
             "        if (word.equals(\"loud\")) {\n"
             "            String chunk = \"x\".repeat(1023);\n"
             "            for (int i = 0; i < 9 * 1024; i++) System.out.println(chunk);\n"
             "            return word.length();\n        }\n"
             "        String line = word.equals(\"a b\") ? word : word.toUpperCase();\n"
             "        for (int i = 0; i < times; i++) System.out.println(line);\n"
             "        return word.length();\n    }\n}\n");
  write_file(crate / "target/release/libloud_diff_java_rs.so");

  expect_loud_case_failed(run_zelvane({"diff", crate.string()}, patient()), "echo");
}

// The C# driver: the port stands in as the wrapper's class written in C#, which the driver
// compiles in place of the one that calls the library.
TEST(DiffOutputLimitCli, CSharpPortPrintingPastTheLimitFailsThatCase) {
  // The C# sources have to be compiled, so the test needs the SDK's `dotnet` command.
  if (!find_program("dotnet")) GTEST_SKIP() << "dotnet is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  // The project file sets the target framework to net8.0 for the source beside it.
  write_file(repo / "src/Kit.csproj",
             "<Project Sdk=\"Microsoft.NET.Sdk\">\n  "
             "<PropertyGroup><TargetFramework>net8.0</TargetFramework></PropertyGroup>\n"
             "</Project>\n");
  write_file(
      repo / "src/Banner.cs",
      "namespace Acme.Text;\n\n"
      "public static class Banner\n{\n"
      "    public static int Repeat(string word, int times)\n    {\n"
      "        for (var i = 0; i < times; i++) System.Console.WriteLine(word.ToUpperInvariant());\n"
      "        return word.Length;\n"
      "    }\n}\n");
  ASSERT_EQ(
      run_zelvane({"bridge", repo.string(), "src/Banner.cs", "--name", "loud-diff-cs"}).exit_code,
      0);
  const fs::path crate = repo / "rust/loud-diff-cs";
  // There are three cases here, with no wrongly printed "a b", so the loud one is the only failure
  // and the total is 2/3.
  record_cases(scratch.path(), crate,
               "{\"fn\": \"Repeat\", \"args\": [\"ab\", 2]}\n"
               "{\"fn\": \"Repeat\", \"args\": [\"loud\", 1]}\n"
               "{\"fn\": \"Repeat\", \"args\": [\"cd\", 0]}\n");
  // The port agrees on "ab" and "cd" and prints 9 MiB on "loud" (returning the right length).
  fs::path wrapper;
  // As in the Ruby test, the wrapper is located by its extension and the last match is kept.
  for (const fs::directory_entry& entry : fs::directory_iterator(crate / "cs"))
    if (entry.path().extension() == ".cs") wrapper = entry.path();
  ASSERT_FALSE(wrapper.empty());
  write_file(wrapper,
             "namespace Acme.Text.Rust\n{\n"
             "    public static class Banner\n    {\n"
             "        public static int Repeat(string word, int times)\n        {\n"
             "            if (word == \"loud\")\n            {\n"
             "                var chunk = new string('x', 1023);\n"
             "                for (var i = 0; i < 9 * 1024; i++) System.Console.WriteLine(chunk);\n"
             "                return word.Length;\n"
             "            }\n"
             "            for (var i = 0; i < times; i++) "
             "System.Console.WriteLine(word.ToUpperInvariant());\n"
             "            return word.Length;\n"
             "        }\n    }\n}\n");
  write_file(crate / "cs/libloud_diff_cs.so");

  const BinaryRun diff = run_zelvane({"diff", crate.string()}, patient());
  EXPECT_EQ(diff.exit_code, 1) << diff.out << diff.err;
  EXPECT_NE(diff.out.find("2/3 cases match\n"), std::string::npos) << diff.out;
  // Only the error half is matched, without the function or its arguments. With "ab" and "cd" both
  // matching, it can belong to no case but "loud".
  EXPECT_NE(diff.out.find(kLoudActual), std::string::npos) << diff.out;
  EXPECT_EQ(diff.out.find("xxxxxxxx"), std::string::npos);
  EXPECT_LT(diff.out.size(), std::size_t{64 * 1024});
}

// The PowerShell driver: the port stands in as the wrapper written in PowerShell.
TEST(DiffOutputLimitCli, PowerShellPortPrintingPastTheLimitFailsThatCase) {
  if (!find_program("pwsh")) GTEST_SKIP() << "pwsh is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  // The original prints nothing and returns length times count: 4 for "ab" twice, 4 for "loud"
  // once and 0 for "cd". Any printed output therefore comes from the port alone.
  write_file(repo / "Banner.ps1",
             "function Get-Banner {\n"
             "    param([string]$Word, [int]$Times)\n"
             "    return $Word.Length * $Times\n"
             "}\n");
  ASSERT_EQ(
      run_zelvane({"bridge", repo.string(), "Banner.ps1", "--name", "loud-diff-ps"}).exit_code, 0);
  const fs::path crate = repo / "rust/loud-diff-ps";
  record_cases(scratch.path(), crate,
               "{\"fn\": \"Get-Banner\", \"args\": [\"ab\", 2]}\n"
               "{\"fn\": \"Get-Banner\", \"args\": [\"loud\", 1]}\n"
               "{\"fn\": \"Get-Banner\", \"args\": [\"cd\", 0]}\n");
  // The port agrees on "ab" and "cd" and prints 9 MiB on "loud" (returning the right value).
  write_file(crate / "ps/loud_diff_ps.ps1",
             "function Get-Banner {\n"
             "    param([string]$Word, [int]$Times)\n"
             "    if ($Word -eq 'loud') {\n"
             "        $chunk = 'x' * 1023\n"
             "        for ($i = 0; $i -lt 9 * 1024; $i++) { Write-Host $chunk }\n"
             "    }\n"
             "    return $Word.Length * $Times\n"
             "}\n");
  write_file(crate / "ps/libloud_diff_ps.so");

  const BinaryRun diff = run_zelvane({"diff", crate.string()}, patient());
  EXPECT_EQ(diff.exit_code, 1) << diff.out << diff.err;
  EXPECT_NE(diff.out.find("2/3 cases match\n"), std::string::npos) << diff.out;
  // The returned 4 is right, so it is the printed 9 MiB that turns this case into the error.
  EXPECT_NE(diff.out.find(kLoudActual), std::string::npos) << diff.out;
  EXPECT_EQ(diff.out.find("xxxxxxxx"), std::string::npos);
  EXPECT_LT(diff.out.size(), std::size_t{64 * 1024});
}

}  // namespace
}  // namespace zelvane::testing
