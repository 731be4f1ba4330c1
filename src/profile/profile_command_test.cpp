/*
 * Tests the profile command from its refusals to the finished report. The fixture points TMPDIR at
 * an empty folder and checks after each test that nothing is left in it, so the error tests also
 * prove the clean-up. Error cases go through error_of, which runs profile_command and returns the
 * rendered message for comparison. The report test skips the run and hands assemble_report a
 * function table built by hand, changing that table step by step, so its later checks depend on
 * the earlier edits.
 */
#include "profile/profile_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace zelvane::profile {
namespace {

namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::ScratchDir;
using testing::write_file;

// What `profile_command` threw, all contexts joined; "" when it returned.
std::string error_of(std::string_view name, const fs::path& root,
                     const std::vector<std::string>& workload,
                     std::optional<Language> language = std::nullopt) {
  // Only Error is caught: an exception of another type escapes and fails the test instead of
  // passing as a message.
  try {
    profile_command(name, root, workload, language);
  } catch (const Error& error) {
    return error.render();
  }
  return "";
}

size_t entries_in(const fs::path& folder) {
  // Counts direct entries only, which is enough to notice a folder left behind.
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// Each run gets a temporary folder of its own, seen here, and must leave nothing behind.
class ProfileCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(tmp());
    // Sends the command's temporary folder into tmp(), where TearDown can count what remains.
    env.set("TMPDIR", tmp().string());
    // A limit set in the developer's own environment could otherwise end the runs early and change
    // the messages.
    env.unset("ZELVANE_COMMAND_TIMEOUT");
    fs::create_directory(repo());
  }
  void TearDown() override { EXPECT_EQ(entries_in(tmp()), 0u) << "a temporary folder was left"; }
  fs::path tmp() const { return scratch.path() / "tmp"; }
  fs::path repo() const { return scratch.path() / "repo"; }

  ScratchDir scratch;
  EnvGuard env;
};

TEST_F(ProfileCommand, RefusesBeforeRunningAnything) {
  // Gives detection a C project: the `./never-started` case names no language and must get the
  // refusal for C.
  write_file(repo() / "main.c", "int main(void) { return 0; }\n");
  write_file(scratch.path() / "file.txt", "x");
  struct Case {
    std::string name;
    fs::path root;
    std::vector<std::string> workload;
    std::optional<Language> language;
    std::string want;
  };
  // The cases follow the order of the checks: workload, folder, then language. An empty workload
  // is refused before the root is looked at, and the message repeats the command name it was
  // given. The two Go cases each miss one half of `go test`: the first has the program but another
  // subcommand, the second has the word `test` but another program.
  const Case cases[] = {
      {"profile",
       repo(),
       {},
       std::nullopt,
       "give the workload to run after `--`, e.g. `zelvane profile . -- node bench.mjs`"},
      {"go",
       repo(),
       {},
       std::nullopt,
       "give the workload to run after `--`, e.g. `zelvane go . -- node bench.mjs`"},
      {"profile",
       scratch.path() / "missing",
       {"x"},
       std::nullopt,
       "no folder " + (scratch.path() / "missing").string()},
      {"profile",
       scratch.path() / "file.txt",
       {"x"},
       std::nullopt,
       (scratch.path() / "file.txt").string() +
           " is a file; `profile` takes the folder of the repository"},
      {"profile",
       repo(),
       {"./never-started"},
       std::nullopt,
       "`profile` runs TS/JS, Python, Go, Java and Ruby workloads; for C, use `perf record -g` "
       "and port the hot loops it shows"},
      {"go",
       repo(),
       {"x"},
       Language::Kotlin,
       "`go` does not run Kotlin workloads yet; use JFR (`jfr print --stack-depth 256`) and port "
       "the hot loops it shows"},
      {"profile",
       repo(),
       {"x"},
       Language::Php,
       "`profile` does not run PHP workloads yet; use SPX or Xdebug's profiler and port the hot "
       "loops it shows"},
      {"profile",
       repo(),
       {"x"},
       Language::PowerShell,
       "`profile` does not run PowerShell workloads yet. Time one `pwsh` start first "
       "(`Measure-Command { pwsh -NoProfile -c 1 }`): when a tool starts a shell per command, "
       "start-up is the slow part and no port fixes it; keep one shell open. For a script whose "
       "own logic is slow, time its functions with `Measure-Command` and port those"},
      {"profile",
       repo(),
       {"go", "run", "main.go"},
       Language::Go,
       "for Go, profile a benchmark or test: `zelvane profile . -- go test -run XXX -bench . "
       "./pkg` (Go profiles only from inside the process; `go test` adds -cpuprofile)"},
      {"profile",
       repo(),
       {"/usr/bin/gofmt", "test"},
       Language::Go,
       "for Go, profile a benchmark or test: `zelvane profile . -- go test -run XXX -bench . "
       "./pkg` (Go profiles only from inside the process; `go test` adds -cpuprofile)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // The language refusals come after the temporary folder is made, so TearDown also checks that
    // a refusal removes it.
    EXPECT_EQ(error_of(c.name, c.root, c.workload, c.language), c.want);
  }
}

TEST_F(ProfileCommand, WorkloadFailureAndTimeOutRemoveTheFolder) {
  // The Java row accepts `sh` as a program, so the run gets as far as the exit status.
  EXPECT_EQ(error_of("profile", repo(), {"sh", "-c", "exit 3"}, Language::Java),
            "the workload failed (exit status: 3)");
  // `true` succeeds without loading the tracer, so the failure shows up only when the trace is
  // read.
  EXPECT_EQ(error_of("profile", repo(), {"true"}, Language::Ruby),
            "the Ruby tracer wrote nothing: is the workload a Ruby process?: No such file or "
            "directory (os error 2)");
  env.set("ZELVANE_COMMAND_TIMEOUT", "0.3");
  // Only the start of the message is compared, because the text after it reports how long the run
  // took.
  std::string timed_out = error_of("profile", repo(), {"sleep", "20"}, Language::Java);
  EXPECT_TRUE(timed_out.starts_with("`sleep 20` was still running after ")) << timed_out;
}

// A stand-in interpreter: the profiled run succeeds, and the converter writes `rows` as the
// rows file (or fails when `rows` is none).
fs::path fake_python(const fs::path& folder, std::optional<std::string> rows) {
  // The name matters: the Python row wants an interpreter, and the last check of the next test
  // shows `py` being refused.
  fs::path program = folder / "python3";
  // The rows are copied from a file rather than echoed by the script, so quotes in the JSON need
  // no shell escaping.
  write_file(folder / "rows.json", rows.value_or(""));
  // A first argument of `-m` marks the profiled run, which exits 0 without output. Any other call
  // is the converter, whose third argument is the file to write.
  testing::write_script(
      program,
      "#!/bin/sh\n"
      "case \"$1\" in -m) exit 0 ;; esac\n" +
          std::string(rows ? "cp \"" + (folder / "rows.json").string() + "\" \"$3\"\n"
                           : "exit 1\n"));
  return program;
}

TEST_F(ProfileCommand, UnusableProfilerOutputIsAnErrorNamingTheFile) {
  struct Case {
    std::optional<std::string> rows;
    std::string want;  // after "<the rows file>"
  };
  // The first two texts are not complete JSON and fail in the parser; the other three parse but
  // are an empty array, an object, and an array of numbers, which share one message.
  const Case cases[] = {
      {R"([{"file": "a.py", "name")", ": EOF while parsing"},
      {"", ": EOF while parsing a value at line 1 column 0"},
      {"[]", " holds no profile rows: expected a JSON array of objects"},
      {R"({"rows": []})", " holds no profile rows: expected a JSON array of objects"},
      {"[1, 2]", " holds no profile rows: expected a JSON array of objects"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows.value_or("(converter fails)"));
    fs::path python = fake_python(scratch.path(), c.rows);
    std::string error =
        error_of("profile", repo(), {python.string(), "bench.py"}, Language::Python);
    // The temporary folder's name differs between runs, so the check starts from the file name. 13
    // is the length of "/profile.json", and only as many characters as `want` has are compared.
    std::string::size_type at = error.find("/profile.json");
    // Stops the test here when the name is missing, since the position is used just below.
    ASSERT_NE(at, std::string::npos) << error;
    EXPECT_EQ(error.substr(at + 13, c.want.size()), c.want) << error;
  }
  // When the converter itself fails there is no rows file to name, so the whole message is fixed.
  EXPECT_EQ(
      error_of("profile", repo(), {fake_python(scratch.path(), std::nullopt).string(), "b.py"},
               Language::Python),
      "reading the cProfile output failed");
  EXPECT_EQ(error_of("profile", repo(), {"py", "bench.py"}, Language::Python),
            "for Python, give the interpreter and script: `zelvane profile . -- python3 bench.py`");
}

TEST_F(ProfileCommand, AssemblesTheReportFromTheTable) {
  // Only `slow` is in the file, at the line its key gives; `fast` exists in the table alone, so
  // `exported` is checked for `slow` only.
  write_file(repo() / "lib/a.py", "def slow(x):\n    return x\n");
  ProfileData data;
  data.total_ms = 1000;
  data.unattributed_child_ms = 2;
  FunctionStats slow;
  slow.total_ms = 300;
  slow.self_ms = 250;
  slow.child_ms = 2;
  FunctionStats fast;
  fast.total_ms = 600;
  fast.self_ms = 100;
  FunctionStats library;
  library.total_ms = 900;
  library.self_ms = 500;
  data.functions = {{FunctionKey{"lib/a.py", "slow", 1}, slow},
                    {FunctionKey{"lib/a.py", "fast", 5}, fast},
                    {FunctionKey{"/usr/lib/python3/json/decoder.py", "decode", 3}, library}};
  Report report = assemble_report(repo(), Language::Python, {"python3", "bench.py"}, data);
  EXPECT_EQ(report.command, (std::vector<std::string>{"python3", "bench.py"}));
  EXPECT_DOUBLE_EQ(report.total_ms, 1000);
  // Self times of 250 and 100 ms make 350 of 1000 ms. The decoder's 500 ms lie outside the
  // repository and are left out.
  EXPECT_DOUBLE_EQ(report.repo_pct, 35);
  // 2 ms unattributed and 2 ms from `slow` make 4 of 1000 ms.
  EXPECT_EQ(report.child_pct, 0) << "a child share of 0.4 % is dropped";
  ASSERT_EQ(report.hot.size(), 2u);
  // The order follows total time, 600 before 300, although `slow` has the larger self time.
  EXPECT_EQ(report.hot[0].name, "fast");
  EXPECT_EQ(report.hot[1].name, "slow");
  EXPECT_TRUE(report.hot[1].exported);

  // A compiled function: listed, and its verdict corrected.
  write_file(repo() / "lib/k.py", "from numba import njit\n\n@njit\ndef kern(x):\n    return x\n");
  FunctionStats kern;
  kern.total_ms = 200;
  kern.self_ms = 200;
  data.functions[FunctionKey{"lib/k.py", "kern", 4}] = kern;
  Report compiled = assemble_report(repo(), Language::Python, {"python3", "bench.py"}, data);
  ASSERT_EQ(compiled.compiled.size(), 1u);
  EXPECT_EQ(compiled.compiled[0].by, "numba");
  ASSERT_EQ(compiled.hot.size(), 3u);
  // With 200 ms in total, `kern` sorts after 600 and 300.
  EXPECT_EQ(compiled.hot[2].name, "kern");
  EXPECT_TRUE(compiled.hot[2].advice.starts_with("Already compiled by numba (`lib/k.py:4`)"))
      << compiled.hot[2].advice;
  // Compiled functions are looked for by language, so the same folder taken as Go lists none.
  EXPECT_TRUE(assemble_report(repo(), Language::Go, {"go"}, data).compiled.empty());
  // Takes `kern` out again, so the checks below work on the first three functions plus `spawn`.
  data.functions.erase(FunctionKey{"lib/k.py", "kern", 4});

  // Child processes: the rows by time, and the run's share with the unattributed time.
  data.functions[FunctionKey{"lib/a.py", "fast", 5}].child_ms = 40;
  // operator[] adds this function to the table. The child time is now 2 + 2 + 40 + 60 = 104 ms of
  // 1000, hence 10.4 %.
  data.functions[FunctionKey{"lib/b.py", "spawn", 2}].child_ms = 60;
  Report children = assemble_report(repo(), Language::Python, {"python3", "bench.py"}, data);
  EXPECT_DOUBLE_EQ(children.child_pct, 10.4);
  // `slow` gets no row for its 2 ms, though they count in the share above.
  ASSERT_EQ(children.child_processes.size(), 2u);
  EXPECT_EQ(children.child_processes[0].function, "spawn");
  EXPECT_EQ(children.child_processes[1].function, "fast");

  // A total below zero is treated as 0: no share can be computed, so the percentages are 0 and
  // both lists are empty even though the table still has entries.
  data.total_ms = -5;
  Report empty = assemble_report(repo(), Language::Python, {"python3"}, data);
  EXPECT_EQ(empty.total_ms, 0);
  EXPECT_EQ(empty.repo_pct, 0);
  EXPECT_TRUE(empty.hot.empty());
  EXPECT_TRUE(empty.child_processes.empty());
  EXPECT_EQ(empty.child_pct, 0);
}

}  // namespace
}  // namespace zelvane::profile
