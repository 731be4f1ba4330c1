// An original that prints without bound, seen from outside: the Python, Node, Ruby, Go, Java,
// C#, PowerShell and PHP drivers keep at most 8 MiB of what one case prints, and a case past that
// is left out of cases.jsonl with that reason, while the cases around it are recorded as usual.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/cargo_shim.h"
#include "support/echo_units.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Compared word for word, both in dropped.json and in what `record` prints. The text holds no
// character that JSON has to escape, so one constant serves for both.
constexpr std::string_view kDroppedReason =
    "not recorded: the original printed more than 8 MiB on it, the most a case's captured output "
    "may take";

// Small, at the limit (8 MiB of output), and one byte past it.
constexpr int kAtLimit = 8 * 1024 * 1024;

// Expects a run over three inputs of which exactly the last is too loud. The function returns void
// because the fatal gtest assertions need that; a failed ASSERT leaves only this function, so the
// tests call it as their last step.
void expect_loud_case_dropped(const fs::path& crate, const BinaryRun& record) {
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  // The case at the limit is kept: its output, escaped, is the bulk of the file.
  EXPECT_GT(cases.size(), std::size_t{kAtLimit});
  // The upper bound shows that the loud case is absent. With "abcdefg" lines the kept output takes
  // 9 bytes a line once its newline is escaped, 9437184 in all, between the bounds of 8388608 and
  // 16777216. The loud case would add 10 bytes for each of as many lines and pass the upper one.
  EXPECT_LT(cases.size(), std::size_t{kAtLimit} * 2);
  std::size_t lines = 0;
  for (char c : cases)
    lines += c == '\n';
  // Newlines in captured output are stored as a backslash and an n, so a real newline ends a case
  // and the count is the number of cases. The message is cut to 300 characters because the file is
  // over 8 MiB.
  EXPECT_EQ(lines, 2) << cases.substr(0, 300);
  const std::string dropped = read_file(crate / ".zelvane/dropped.json");
  EXPECT_NE(dropped.find(kDroppedReason), std::string::npos) << dropped;
  // The two streams are joined because the reason may be on either of them.
  const std::string all = record.out + record.err;
  EXPECT_NE(all.find(kDroppedReason), std::string::npos) << all;
}

TEST(CapturedOutputLimitCli, PythonDropsACasePrintingPastTheLimit) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  copy_python_quoting_with_echo(repo);
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "quoting.py"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/quoting-rs";
  // "abcdefg" and its newline are 8 bytes: 1 MiB lines of them make exactly 8 MiB.
  write_file(scratch.path() / "inputs.jsonl",
             fmt::format("{{\"fn\": \"echo\", \"args\": [[\"ab\"], 2]}}\n"
                         "{{\"fn\": \"echo\", \"args\": [[\"abcdefg\"], {}]}}\n"
                         "{{\"fn\": \"echo\", \"args\": [[\"abcdefgh\"], {}]}}\n",
                         kAtLimit / 8, kAtLimit / 8));
  // `--allow-dropped 1` makes room for the one case that is meant to be left out, since the check
  // that follows wants exit code 0 in spite of it.
  const BinaryRun record =
      run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                   (scratch.path() / "inputs.jsonl").string(), "--allow-dropped", "1"},
                  patient());
  expect_loud_case_dropped(crate, record);
}

TEST(CapturedOutputLimitCli, NodeDropsACasePrintingPastTheLimit) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  copy_ts_app_with_echo_slug(repo);
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "src/text"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/text-rs";
  // The second case prints 8 bytes a line, 8388608 in all, and must be kept. The third prints 9
  // bytes a line, 9437184 in all, and must be dropped.
  write_file(scratch.path() / "inputs.jsonl",
             fmt::format("{{\"fn\": \"echoSlug\", \"args\": [\"ab\", 2]}}\n"
                         "{{\"fn\": \"echoSlug\", \"args\": [\"abcdefg\", {}]}}\n"
                         "{{\"fn\": \"echoSlug\", \"args\": [\"abcdefgh\", {}]}}\n",
                         kAtLimit / 8, kAtLimit / 8));
  const BinaryRun record =
      run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                   (scratch.path() / "inputs.jsonl").string(), "--allow-dropped", "1"},
                  patient());
  expect_loud_case_dropped(crate, record);
}

TEST(CapturedOutputLimitCli, RubyDropsACasePrintingPastTheLimit) {
  if (!find_program("ruby")) GTEST_SKIP() << "ruby is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  // `puts` ends each word with a newline, which is the eighth byte of a line of "abcdefg". The
  // method returns the size of the word, so the case has a result besides its output.
  write_file(repo / "lib/banner.rb",
             "# frozen_string_literal: true\n\n"
             "module Banner\n"
             "  def self.repeat(word, times)\n"
             "    times.times { puts word }\n"
             "    word.size\n"
             "  end\n"
             "end\n");
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "lib/banner.rb"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  fs::path crate;
  // The crate's name is not assumed here but read from the folder. The loop keeps the last
  // directory it meets, so it relies on `bridge` having made just one under `rust`.
  for (const fs::directory_entry& entry : fs::directory_iterator(repo / "rust"))
    if (entry.is_directory()) crate = entry.path();
  write_file(scratch.path() / "inputs.jsonl",
             fmt::format("{{\"fn\": \"repeat\", \"args\": [\"ab\", 2]}}\n"
                         "{{\"fn\": \"repeat\", \"args\": [\"abcdefg\", {}]}}\n"
                         "{{\"fn\": \"repeat\", \"args\": [\"abcdefgh\", {}]}}\n",
                         kAtLimit / 8, kAtLimit / 8));
  const BinaryRun record =
      run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                   (scratch.path() / "inputs.jsonl").string(), "--allow-dropped", "1"},
                  patient());
  expect_loud_case_dropped(crate, record);
}

// Records three cases of `fn(word, times)`, which prints `word` on a line `times` times: a small
// one, one printing exactly the limit, and one printing a byte a line more.
BinaryRun record_loud_cases(const fs::path& scratch, const fs::path& crate, std::string_view fn,
                            const BinaryOptions& options = {}) {
  // The positional arguments let the function name fill three places and the line count two. The
  // count is 8388608 / 8 = 1048576. The file is written directly in `scratch`, replacing any
  // earlier inputs there.
  write_file(scratch / "inputs.jsonl",
             fmt::format("{{\"fn\": \"{0}\", \"args\": [\"ab\", 2]}}\n"
                         "{{\"fn\": \"{0}\", \"args\": [\"abcdefg\", {1}]}}\n"
                         "{{\"fn\": \"{0}\", \"args\": [\"abcdefgh\", {1}]}}\n",
                         fn, kAtLimit / 8));
  return run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                      (scratch / "inputs.jsonl").string(), "--allow-dropped", "1"},
                     patient(options));
}

// The environment that lets the Go driver build from the vendored modules alone.
BinaryOptions go_options() {
  BinaryOptions go;
  // Nothing here looks for Go itself, so the tests that use these options first check that it is
  // installed. With the proxy off, a module missing from this cache is an error and not a
  // download.
  go.env["GOMODCACHE"] = source_path("deps/go-modules").string();
  go.env["GOPROXY"] = "off";
  go.env["GOFLAGS"] = "-mod=mod";
  return go;
}

// The Go levenshtein fixture with an `Echo` that prints, bridged under `scratch`; its crate.
fs::path bridged_go_echo(const fs::path& scratch) {
  const fs::path repo = scratch / "levenshtein";
  fs::copy(source_path("tests/fixtures/go-levenshtein"), repo, fs::copy_options::recursive);
  std::string text = read_file(repo / "levenshtein.go");
  // Go wants imports straight after the package clause and before other declarations, so `fmt` is
  // inserted there, while the new function can simply be appended to the end.
  const std::size_t package = text.find("package levenshtein\n");
  // This helper returns a path, where a fatal gtest assertion would not compile, so trouble is
  // reported by throwing, which gtest turns into a failure of the test.
  if (package == std::string::npos) throw std::runtime_error("no package line");
  text.insert(package + std::string_view("package levenshtein\n").size(), "\nimport \"fmt\"\n");
  // The distance of a word from the empty string is its length, as every letter has to be removed:
  // 7 for "abcdefg". That gives the recorded cases a result that is easy to predict.
  text +=
      "\n// Echo prints word on a line times times and returns its distance from the empty "
      "string.\n"
      "func Echo(word string, times int) int {\n"
      "\tfor i := 0; i < times; i++ {\n"
      "\t\tfmt.Println(word)\n"
      "\t}\n"
      "\treturn Distance(word, \"\")\n"
      "}\n";
  write_file(repo / "levenshtein.go", text);
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "levenshtein.go"});
  if (bridge.exit_code != 0) throw std::runtime_error(bridge.err);
  return repo / "rust/levenshtein-rs";
}

TEST(CapturedOutputLimitCli, GoDropsACasePrintingPastTheLimit) {
  if (!find_program("go") || !find_program("gofmt")) GTEST_SKIP() << "go is not installed";
  ScratchDir scratch;
  const fs::path crate = bridged_go_echo(scratch.path());
  expect_loud_case_dropped(crate, record_loud_cases(scratch.path(), crate, "Echo", go_options()));
}

// The largest file under `folder` that a running process holds open, deleted or not.
std::uintmax_t largest_open_file_under(const fs::path& folder) {
  std::uintmax_t largest = 0;
  std::error_code ec;
  // The scan never throws: processes come and go while it runs, and an error in listing `/proc`
  // just ends it with the largest size found so far.
  for (fs::directory_iterator process("/proc", ec), end; !ec && process != end;
       process.increment(ec)) {
    // Kept apart from the outer error code, so that an entry which is not a process, has just
    // exited or may not be read is passed over and the scan goes on with the next.
    std::error_code fd_ec;
    for (fs::directory_iterator fd(process->path() / "fd", fd_ec); !fd_ec && fd != end;
         fd.increment(fd_ec)) {
      std::error_code link_ec;
      const fs::path target = fs::read_symlink(fd->path(), link_ec);
      // The slash keeps out neighbours that merely share the prefix: a folder `/x/tmp` must not
      // match `/x/tmp2/file`. Sockets and pipes have targets that are not paths and drop out here
      // too. A deleted file still matches, since Linux adds its mark at the end of the target.
      if (link_ec || !target.string().starts_with(folder.string() + "/")) continue;
      std::error_code size_ec;
      // The size is asked through the descriptor's entry and not through the path it names,
      // because that path no longer leads to a file once it is deleted. Entries with no file size,
      // such as directories, set the error and are ignored.
      const std::uintmax_t size = fs::file_size(fd->path(), size_ec);
      if (!size_ec) largest = std::max(largest, size);
    }
  }
  return largest;
}

// A Go original printing 256 MiB on one case: the output past the limit is not written to any
// file while the case runs, and the case is dropped for its output.
TEST(CapturedOutputLimitCli, GoOutputPastTheLimitIsNeverWritten) {
  if (!find_program("go") || !find_program("gofmt")) GTEST_SKIP() << "go is not installed";
  ScratchDir scratch;
  const fs::path crate = bridged_go_echo(scratch.path());
  const fs::path tmp = scratch.path() / "tmp";
  // The folder has to exist before the run starts, both for the temporary files and because
  // `fs::canonical` below throws on a missing path.
  fs::create_directories(tmp);
  // 1023 characters and a newline make 1024 bytes, and 262144 such lines make 268435456, which is
  // 256 MiB or 32 times the limit.
  write_file(scratch.path() / "inputs.jsonl",
             fmt::format("{{\"fn\": \"Echo\", \"args\": [\"ab\", 2]}}\n"
                         "{{\"fn\": \"Echo\", \"args\": [\"{}\", 262144]}}\n",
                         std::string(1023, 'x')));
  BinaryOptions options = go_options();
  // Programs that honour `TMPDIR` put their temporary files in a folder of their own, so the crate
  // and the inputs beside it are not measured.
  options.env["TMPDIR"] = tmp.string();
  // `std::launch::async` is required: a deferred task would never report `ready`, and the loop
  // below would not end. The captured references stay valid because the future is declared after
  // the objects they name, and its destructor waits for the task.
  std::future<BinaryRun> run = std::async(std::launch::async, [&] {
    return run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                        (scratch.path() / "inputs.jsonl").string(), "--allow-dropped", "1"},
                       options);
  });
  std::uintmax_t largest = 0;
  // Sampled every 5 ms while the command runs, keeping the highest value, since temporary files
  // may be gone by the end. The folder is made canonical because the links under `/proc` give
  // resolved paths, which would not match one that goes through a symbolic link.
  while (run.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
    largest = std::max(largest, largest_open_file_under(fs::canonical(tmp)));
  const BinaryRun record = run.get();
  ASSERT_EQ(record.exit_code, 0) << record.err;
  // 64 MiB leaves wide room above the 8 MiB that may be kept and is still a quarter of what the
  // case prints, so a file taking the whole output would stand out.
  EXPECT_LT(largest, std::uintmax_t{64} << 20);
  const std::string cases = read_file(crate / "cases.jsonl");
  // Two cases went in and only the small one is left. The shared check does not fit here, as it
  // expects a case at the limit to be kept.
  EXPECT_EQ(std::count(cases.begin(), cases.end(), '\n'), 1) << cases.substr(0, 300);
  const std::string dropped = read_file(crate / ".zelvane/dropped.json");
  EXPECT_NE(dropped.find(kDroppedReason), std::string::npos) << dropped;
}

// One Go run records many printing cases: each line holds what its own case printed and nothing
// of the case before, whether that printed nothing, a little, or megabytes.
TEST(CapturedOutputLimitCli, GoKeepsEachCasesOutputApart) {
  if (!find_program("go") || !find_program("gofmt")) GTEST_SKIP() << "go is not installed";
  ScratchDir scratch;
  const fs::path crate = bridged_go_echo(scratch.path());
  constexpr int kLargeTimes = 300000;  // 2.4 MB of "abcdefg\n"
  // Quiet and printing cases alternate on purpose. The second prints nothing after one that did,
  // and the fourth prints three bytes after 2.4 MB, so output left over from the case before would
  // show in either line.
  write_file(scratch.path() / "inputs.jsonl",
             fmt::format("{{\"fn\": \"Echo\", \"args\": [\"ab\", 2]}}\n"
                         "{{\"fn\": \"Echo\", \"args\": [\"zz\", 0]}}\n"
                         "{{\"fn\": \"Echo\", \"args\": [\"abcdefg\", {}]}}\n"
                         "{{\"fn\": \"Echo\", \"args\": [\"cd\", 1]}}\n"
                         "{{\"fn\": \"Echo\", \"args\": [\"\", 0]}}\n",
                         kLargeTimes));
  // No dropped case is allowed for: the largest output, 2400000 bytes, is well under the 8388608
  // of the limit.
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "inputs.jsonl").string()},
                                       patient(go_options()));
  ASSERT_EQ(record.exit_code, 0) << record.err;
  // Built in its escaped form, with a backslash and an n after each word, because it is compared
  // with the raw text of the file and not with parsed JSON.
  std::string large;
  for (int i = 0; i < kLargeTimes; ++i)
    large += "abcdefg\\n";
  // The whole file is compared, so the order of the cases counts as well. A case that printed
  // nothing has no `stdout` key at all, instead of an empty one.
  EXPECT_EQ(
      read_file(crate / "cases.jsonl"),
      "{\"fn\":\"Echo\",\"args\":[\"ab\",2],\"ok\":2,\"post\":true,\"stdout\":\"ab\\nab\\n\"}\n"
      "{\"fn\":\"Echo\",\"args\":[\"zz\",0],\"ok\":2,\"post\":true}\n"
      "{\"fn\":\"Echo\",\"args\":[\"abcdefg\"," +
          std::to_string(kLargeTimes) + "],\"ok\":7,\"post\":true,\"stdout\":\"" + large +
          "\"}\n"
          "{\"fn\":\"Echo\",\"args\":[\"cd\",1],\"ok\":2,\"post\":true,\"stdout\":\"cd\\n\"}\n"
          "{\"fn\":\"Echo\",\"args\":[\"\",0],\"ok\":0,\"post\":true}\n");
}

TEST(CapturedOutputLimitCli, JavaDropsACasePrintingPastTheLimit) {
  if (!find_program("javac") || !find_program("java")) GTEST_SKIP() << "no JDK is installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "lang";
  fs::copy(source_path("tests/fixtures/java-commons-strings"), repo, fs::copy_options::recursive);
  const fs::path unit = repo / "src/main/java/org/apache/commons/lang3/StringUtils.java";
  {
    std::string text = read_file(unit);
    // The last closing brace of the file ends the class, so text inserted before it becomes the
    // last member of `StringUtils`.
    const std::size_t end = text.rfind('}');
    ASSERT_NE(end, std::string::npos);
    text.insert(
        end,
        "\n    /** Prints {@code str} on a line {@code times} times; returns its length. */\n"
        "    public static int echo(String str, int times) {\n"
        "        for (int i = 0; i < times; i++) {\n"
        "            System.out.println(str);\n"
        "        }\n"
        "        return str == null ? 0 : str.length();\n"
        "    }\n");
    write_file(unit, text);
  }
  // `bridge` is given the unit by its path within the repository, so the absolute path used for
  // the edit is made relative again.
  const BinaryRun bridge = run_zelvane(
      {"bridge", repo.string(), fs::relative(unit, repo).string(), "--name", "lang-strings"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/lang-strings";
  expect_loud_case_dropped(crate, record_loud_cases(scratch.path(), crate, "echo"));
}

// A C# unit whose `Repeat(word, times)` prints `word` on a line `times` times, bridged under
// `scratch`; its crate.
fs::path bridged_csharp_banner(const fs::path& scratch, std::string_view name) {
  // The small project is written from scratch, with no fixture to copy. A failed `bridge` throws,
  // as this helper has to return the crate's path and cannot use a fatal assertion.
  const fs::path repo = scratch / "repo";
  write_file(repo / "src/Kit.csproj",
             "<Project Sdk=\"Microsoft.NET.Sdk\">\n  "
             "<PropertyGroup><TargetFramework>net8.0</TargetFramework></PropertyGroup>\n"
             "</Project>\n");
  write_file(repo / "src/Banner.cs",
             "namespace Acme.Text;\n\n"
             "public static class Banner\n{\n"
             "    public static int Repeat(string word, int times)\n    {\n"
             "        for (var i = 0; i < times; i++) System.Console.WriteLine(word);\n"
             "        return word.Length;\n"
             "    }\n}\n");
  const BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "src/Banner.cs", "--name", std::string(name)});
  if (bridge.exit_code != 0) throw std::runtime_error(bridge.err);
  return repo / "rust" / name;
}

// Lines of 1023 characters and a newline: 8192 of them make exactly the limit.
BinaryRun record_long_loud_cases(const fs::path& scratch, const fs::path& crate,
                                 std::string_view fn) {
  // The second case prints 1024 * 8192 = 8388608 bytes and is kept; the third prints 1025 * 8192 =
  // 8396800 and is dropped. The sums hold where a line ends in a single newline byte. Long lines
  // reach the limit with 8192 print calls, where words of seven letters need 1048576.
  write_file(scratch / "inputs.jsonl",
             fmt::format("{{\"fn\": \"{0}\", \"args\": [\"ab\", 2]}}\n"
                         "{{\"fn\": \"{0}\", \"args\": [\"{1}\", {3}]}}\n"
                         "{{\"fn\": \"{0}\", \"args\": [\"{2}\", {3}]}}\n",
                         fn, std::string(1023, 'x'), std::string(1024, 'x'), kAtLimit / 1024));
  return run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                      (scratch / "inputs.jsonl").string(), "--allow-dropped", "1"},
                     patient());
}

TEST(CapturedOutputLimitCli, CSharpDropsACasePrintingPastTheLimit) {
  if (!find_program("dotnet")) GTEST_SKIP() << "dotnet is not installed";
  ScratchDir scratch;
  const fs::path crate = bridged_csharp_banner(scratch.path(), "loud-record-cs");
  expect_loud_case_dropped(crate, record_long_loud_cases(scratch.path(), crate, "Repeat"));
}

// A PowerShell unit that prints is refused by bridge, so the function prints only once bridged,
// as a later edit of the original would have it.
TEST(CapturedOutputLimitCli, PowerShellDropsACasePrintingPastTheLimit) {
  if (!find_program("pwsh")) GTEST_SKIP() << "pwsh is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  // The loop has the same shape as the printing one but discards the word, so that `bridge`
  // accepts the function. Its result, the length of the word, is the same in both versions.
  const std::string quiet =
      "function Write-Banner {\n"
      "    param([string]$Word, [int]$Times)\n"
      "    for ($i = 0; $i -lt $Times; $i++) { $null = $Word }\n"
      "    return $Word.Length\n"
      "}\n";
  write_file(repo / "Banner.ps1", quiet);
  const BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "Banner.ps1", "--name", "loud-record-ps"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  std::string loud = quiet;
  loud.replace(loud.find("$null = $Word"), std::string_view("$null = $Word").size(),
               "Write-Host $Word");
  // The edit must fall between the two commands: earlier, `bridge` would refuse the unit, and
  // later, `record` would find nothing printed. `bridge` is not run again, so the loud case can be
  // dropped only if `record` runs the file as it is now.
  write_file(repo / "Banner.ps1", loud);
  const fs::path crate = repo / "rust/loud-record-ps";
  expect_loud_case_dropped(crate, record_long_loud_cases(scratch.path(), crate, "Write-Banner"));
}

TEST(CapturedOutputLimitCli, PhpDropsACasePrintingPastTheLimit) {
  if (!find_program("php")) GTEST_SKIP() << "php is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  // The upstream class, made final as a wrapper of static methods wants, with a method that
  // prints the encoding of its argument.
  std::string original = read_source_file("tests/fixtures/php-base32/src/Base32.php");
  // The newline at the front ties the match to the start of a line. The match begins at that
  // newline, so inserting at `at + 1` puts "final " directly before `class`.
  const std::size_t at = original.find("\nclass Base32\n");
  ASSERT_NE(at, std::string::npos);
  original.insert(at + 1, "final ");
  // Looked up after the first insertion, which moves everything behind it by six characters; a
  // position taken earlier would no longer point at the brace that closes the class.
  const std::size_t end = original.rfind('}');
  ASSERT_NE(end, std::string::npos);
  // PHP allows a method to be named `echo`, and inside it the word is still the statement that
  // prints. The escapes leave a double-quoted `\n` in the PHP source, which PHP prints as one
  // newline byte, so a line of "abcdefg" takes 8 bytes.
  original.insert(end,
                  "\n    /** Prints $string on a line $times times; returns its length. */\n"
                  "    public static function echo(string $string, int $times): int\n"
                  "    {\n"
                  "        for ($i = 0; $i < $times; $i++) {\n"
                  "            echo $string, \"\\n\";\n"
                  "        }\n"
                  "        return \\strlen($string);\n"
                  "    }\n");
  write_file(repo / "src/Base32.php", original);
  const BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "src/Base32.php", "--name", "php-base32"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/php-base32";
  expect_loud_case_dropped(crate, record_loud_cases(scratch.path(), crate, "echo"));
}

}  // namespace
}  // namespace zelvane::testing
