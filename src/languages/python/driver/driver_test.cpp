/*
 * Runs the driver script under a real python3 and compares the files it leaves with exact expected
 * text. The fixture tests write a small unit or port into a scratch folder, start the driver in
 * record, diff or bench mode, and then read back the recording, progress, coverage, results or
 * summary file. Because the JSON is compared as text, key order and spacing count as part of the
 * expected output. The tests at the end need no fixture: they cover writing the script, choosing
 * the interpreter, and the record command's arguments and environment.
 */
#include "languages/python/driver/driver.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "support/cargo_shim.h"
#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

using testing::BinaryOptions;
using testing::BinaryRun;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Runs a built command with a controlled environment. The driver's own variables are listed for
// removal so that values from the surrounding shell do not leak into a test. The command's
// settings are applied first and `env` second, so on a duplicate name the value from `env` wins.
BinaryRun run_command(const process::Command& command, std::map<std::string, std::string> env) {
  BinaryOptions options;
  options.unset_env = {"ZELVANE_NOW_MS",   "ZELVANE_SEED",     "ZELVANE_CASE",
                       "ZELVANE_PROGRESS", "ZELVANE_COVERAGE", "ZELVANE_COVERAGE_FILES"};
  for (const auto& change : command.env) {
    // A change without a value carries nothing to set and is passed over.
    if (change.value) options.env[change.name] = *change.value;
  }
  for (auto& [name, value] : env)
    options.env[name] = value;
  return testing::run_program(testing::find_program(command.program).value_or("").string(),
                              command.args, options);
}

// Gives each test its own scratch folder with a crate, a work folder inside it and a separate repo
// for the original sources. The driver is written before the test body starts, which also creates
// the work folder.
class PythonDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so no test sees an unset
    // driver_.
    if (!testing::find_program("python3")) GTEST_SKIP() << "python3 is not installed";
    driver_ = write_python_driver(crate());
  }
  std::filesystem::path crate() const { return scratch_.path() / "crate"; }
  std::filesystem::path work() const { return crate() / ".zelvane"; }
  std::filesystem::path repo() const { return scratch_.path() / "repo"; }

  // Starts the driver with the mode and its arguments given as plain strings. Unlike
  // python_record_command it sets no coverage variables or hash seed, so a test that needs such a
  // variable passes it in `env`.
  BinaryRun run_mode(const std::vector<std::string>& args,
                     std::map<std::string, std::string> env = {}) {
    process::Command command("python3");
    command.arg(driver_).args_from(args);
    // Keeps Python from leaving __pycache__ folders beside the scratch modules.
    command.set_env("PYTHONDONTWRITEBYTECODE", "1");
    return run_command(command, std::move(env));
  }

  // GoogleTest builds a new fixture object per test, so files from one test are not there for the
  // next.
  ScratchDir scratch_;
  std::filesystem::path driver_;
};

constexpr std::string_view kUnit = R"(import random
import datetime
from .helpers import twice


def add(a, b=2):
    return a + b


def last(a, b):
    return b


def size(value, binary=False, gnu=False):
    return [value, binary, gnu]


def size_positional(value, binary=False, /, gnu=False):
    return [value, binary, gnu]


def push(xs):
    xs.append(1)


def shout(word):
    print(word)


def quiet(x):
    return None


def fail(x):
    raise ValueError("bad " + str(x))


def values():
    return [1, 1.0, 2 ** 53, 2 ** 53 + 1, -0.0, float("nan"), {1: "a"}, {"b", "a"}, (1, "x"),
            b"\x00\xff", "\ud83d", twice(2), float("inf"), float("-inf"), 2.5, True, 10 ** 20]


def draw():
    return [random.random(), random.getrandbits(40), datetime.datetime.now().isoformat(),
            isinstance(datetime.datetime.now(), datetime.datetime)]


def case():
    import os
    return os.environ.get("ZELVANE_CASE")


class Counter:
    def __init__(self, start):
        if start < 0:
            raise ValueError("negative")
        self.n = start

    def inc(self, by=1):
        self.n += by
        return self.n
)";

// Records all the cases in a single process and compares the whole recording, so state carried
// from one case to the next would show up as a difference.
TEST_F(PythonDriverTest, RecordWritesOneLinePerCaseWithMarkersChangesAndPrintedText) {
  // The unit sits in a package because it imports `.helpers`, and a relative import fails in a
  // module that has no parent package.
  std::filesystem::path unit = repo() / "pkg" / "unit.py";
  write_file(repo() / "pkg" / "__init__.py");
  write_file(repo() / "pkg" / "helpers.py", "def twice(x):\n    return 2 * x\n");
  write_file(unit, kUnit);
  struct Case {
    std::string input;
    std::string line;
  };
  // Each entry pairs an input, without its module, with the exact line wanted for it. An omitted
  // argument takes its default, so add(1) gives 1 + 2 = 3; `last` has no default and gets None,
  // and so does the positional-only `binary`, which cannot be skipped by naming the next argument.
  // Integers above 2**53 are tagged: 9007199254740993 + 1 is written as a $int string, while
  // 9007199254740992 stays plain. The two `draw` lines are equal, so random numbers restart for
  // each case. `case` sits at index 12 and sees "12". The failed constructor yields one result and
  // no calls.
  const Case cases[] = {
      {R"("fn":"add","args":[1,{"$undefined":true}])",
       R"({"fn": "add", "args": [1, {"$undefined": true}], "ok": 3, "post": true})"},
      {R"("fn":"last","args":[1,{"$undefined":true}])",
       R"({"fn": "last", "args": [1, {"$undefined": true}], "ok": null, "post": true})"},
      // Left out in the middle: the parameter keeps its default, unless it cannot be skipped.
      {R"("fn":"size","args":[3000,{"$undefined":true},true])",
       R"({"fn": "size", "args": [3000, {"$undefined": true}, true], "ok": [3000, false, true], "post": true})"},
      {R"("fn":"size_positional","args":[3000,{"$undefined":true},true])",
       R"({"fn": "size_positional", "args": [3000, {"$undefined": true}, true], "ok": [3000, null, true], "post": true})"},
      {R"("fn":"add","args":[1],"kwargs":{"b":{"$int":"9007199254740993"}})",
       R"({"fn": "add", "args": [1], "kwargs": {"b": {"$int": "9007199254740993"}}, "ok": {"$int": "9007199254740994"}, "post": true})"},
      {R"("fn":"push","args":[[0]])",
       R"({"fn": "push", "args": [[0]], "ok": null, "post": true, "args_after": [[0, 1]]})"},
      {R"("fn":"shout","args":["héllo"])",
       R"({"fn": "shout", "args": ["héllo"], "ok": null, "post": true, "stdout": "héllo\n"})"},
      {R"("fn":"quiet","args":[{"$tuple":[1]}])",
       R"({"fn": "quiet", "args": [{"$tuple": [1]}], "ok": null, "post": true})"},
      {R"("fn":"fail","args":[3])",
       R"({"fn": "fail", "args": [3], "error": "ValueError: bad 3", "post": true})"},
      {R"("fn":"values","args":[])",
       R"({"fn": "values", "args": [], "ok": [1, {"$float": "1.0"}, 9007199254740992, {"$int": "9007199254740993"}, {"$num": "-0"}, {"$num": "NaN"}, {"$dict": [[1, "a"]]}, {"$set": ["a", "b"]}, {"$tuple": [1, "x"]}, {"$bytes": [0, 255]}, {"$utf16": [55357]}, 4, {"$num": "Infinity"}, {"$num": "-Infinity"}, 2.5, true, {"$int": "100000000000000000000"}], "post": true})"},
      {R"("fn":"draw","args":[])",
       R"({"fn": "draw", "args": [], "ok": [0.26642920868471265, 244814552119, "1970-01-01T00:00:01", true], "post": true})"},
      {R"("fn":"draw","args":[])",
       R"({"fn": "draw", "args": [], "ok": [0.26642920868471265, 244814552119, "1970-01-01T00:00:01", true], "post": true})"},
      {R"("fn":"case","args":[])", R"({"fn": "case", "args": [], "ok": "12", "post": true})"},
      {R"("class":"Counter","ctor":[1],"calls":[{"method":"inc","args":[]},{"method":"nope","args":[]},{"method":"inc","args":[5]}])",
       R"({"class": "Counter", "ctor": [1], "calls": [{"method": "inc", "args": []}, {"method": "nope", "args": []}, {"method": "inc", "args": [5]}], "results": [{"ok": true}, {"ok": 2}, {"error": "AttributeError: 'Counter' object has no attribute 'nope'"}, {"ok": 7}]})"},
      {R"("class":"Counter","ctor":[-1],"calls":[{"method":"inc","args":[]}])",
       R"({"class": "Counter", "ctor": [-1], "calls": [{"method": "inc", "args": []}], "results": [{"error": "ValueError: negative"}]})"},
  };
  std::string inputs = "[";
  std::string want;
  std::string want_progress;
  // Builds the input array and both expected files in step, so an entry added to the table needs
  // no other change unless it moves `case` from index 12.
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (i > 0) inputs += ",";
    // The module path goes into the input only; the expected lines show that the recording leaves
    // it out.
    inputs += "{\"module\":\"" + unit.string() + "\"," + cases[i].input + "}";
    want += cases[i].line + "\n";
    // Progress is one zero-based case index per line, in the order the cases ran.
    want_progress += std::to_string(i) + "\n";
  }
  inputs += "]";
  write_file(work() / "inputs.json", inputs);
  write_file(work() / "sources.json", "[\"" + unit.string() + "\"]");

  // The third coverage path is left empty, so ZELVANE_UNREACHED is not set for this run.
  process::Command command =
      python_record_command("python3", driver_, work() / "inputs.json", work() / "recording.jsonl",
                            {work() / "coverage", work() / "sources.json"});
  // The clock is pinned to 1000 milliseconds after the epoch, which `draw` prints as
  // 1970-01-01T00:00:01. TZ is needed too, because datetime.now() gives local time.
  BinaryRun run = run_command(command, {{"ZELVANE_NOW_MS", "1000"},
                                        {"TZ", "UTC"},
                                        {"ZELVANE_PROGRESS", (work() / "progress").string()}});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(work() / "recording.jsonl"), want);
  EXPECT_EQ(read_file(work() / "progress"), want_progress);

  // Every reached line of the unit is a code line; the class body and `def add` were reached.
  std::filesystem::path coverage;
  // The test does not fix the report's file name, so it lists the folder and reads the last entry
  // found.
  for (const auto& entry : std::filesystem::directory_iterator(work() / "coverage"))
    coverage = entry.path();
  std::string report = read_file(coverage);
  EXPECT_NE(report.find("\"" + unit.string() + "\": {\"lines\": [1, 2, 3, 6, 7,"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\"reached\": [1, 2, 3, 6, 7,"), std::string::npos) << report;
}

// A name the module no longer defines is no behaviour of the original: the run stops on it, after
// the lines before it, instead of recording the AttributeError.
TEST_F(PythonDriverTest, RecordStopsOnAnExportTheModuleNoLongerHas) {
  const std::filesystem::path unit = repo() / "pkg" / "unit.py";
  write_file(repo() / "pkg" / "__init__.py");
  write_file(repo() / "pkg" / "helpers.py", "def twice(x):\n    return 2 * x\n");
  write_file(unit, kUnit);
  const std::string m = "{\"module\":\"" + unit.string() + "\",";
  // Runs the same check for a function and for a class, since the two kinds of case name their
  // export under different keys.
  for (const char* missing :
       {R"("fn":"missing","args":[])", R"("class":"Gone","ctor":[],"calls":[])"}) {
    SCOPED_TRACE(missing);
    // A good case goes first, so the recording can show that finished lines survive the stop.
    write_file(work() / "inputs.json",
               "[" + m + R"("fn":"fail","args":[3]},)" + m + missing + "}]");
    write_file(work() / "sources.json", "[\"" + unit.string() + "\"]");
    process::Command command = python_record_command(
        "python3", driver_, work() / "inputs.json", work() / "recording.jsonl",
        {work() / "coverage", work() / "sources.json"});
    BinaryRun run = run_command(command, {});
    EXPECT_EQ(run.exit_code, 2);
    const std::string name =
        std::string(missing).find("Gone") != std::string::npos ? "Gone" : "missing";
    // The error output must be exactly two lines: a sentence naming the module by its package
    // path, and a fixed marker followed by the bare name.
    EXPECT_EQ(run.err,
              "pkg.unit has no export " + name + "\nzelvane-missing-export " + name + "\n");
    // Both rounds write to the same path, so finding a single line after the second also shows
    // that a run replaces the old recording and does not append to it.
    EXPECT_EQ(
        read_file(work() / "recording.jsonl"),
        "{\"fn\": \"fail\", \"args\": [3], \"error\": \"ValueError: bad 3\", \"post\": true}\n");
  }
}

TEST_F(PythonDriverTest, CoverageKeepsALineFirstReachedAfterManyCalls) {
  // The loop body is first reached in the second call and the early return in the last one:
  // tracing a function may stop only once every one of its lines was reached.
  const std::filesystem::path unit = repo() / "pick.py";
  write_file(unit,
             "def pick(x):\n    if x > 5:\n        return \"big\"\n    total = 0\n    for i in "
             "range(x):\n        total += i\n    return total\n\n\ndef never():\n    return 0\n");
  std::string inputs = "[";
  for (int x : {0, 2, 1, 1, 1, 9}) {
    // The size is 1 while only the opening bracket is there, so the first case gets no comma.
    if (inputs.size() > 1) inputs += ",";
    inputs += fmt::format(R"({{"module":"{}","fn":"pick","args":[{}]}})", unit.string(), x);
  }
  write_file(work() / "inputs.json", inputs + "]");
  write_file(work() / "sources.json", "[\"" + unit.string() + "\"]");
  process::Command command =
      python_record_command("python3", driver_, work() / "inputs.json", work() / "recording.jsonl",
                            {work() / "coverage", work() / "sources.json"});
  BinaryRun run = run_command(command, {});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(read_file(work() / "recording.jsonl").find(R"("ok": "big")"), std::string::npos);
  std::filesystem::path coverage;
  for (const auto& entry : std::filesystem::directory_iterator(work() / "coverage"))
    coverage = entry.path();
  EXPECT_NE(read_file(coverage).find(
                R"("lines": [1, 2, 3, 4, 5, 6, 7, 10, 11], "reached": [1, 2, 3, 4, 5, 6, 7, 10])"),
            std::string::npos)
      << read_file(coverage);
}

// UTF-8 has no encoding for a lone surrogate, so the driver has to write it as an escape, although
// it writes other non-ASCII text such as "héllo" as it is.
TEST_F(PythonDriverTest, RecordLineOfALoneSurrogateInputStaysValidUtf8) {
  write_file(repo() / "echo.py", "def echo(s):\n    return len(s)\n");
  // The raw string keeps the backslash, so the JSON file holds the escape and Python decodes it to
  // a string of length 1.
  write_file(work() / "inputs.json", R"([{"module":")" + (repo() / "echo.py").string() +
                                         R"(","fn":"echo","args":["\ud800"]}])");
  BinaryRun run =
      run_mode({"record", (work() / "inputs.json").string(), (work() / "out").string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(work() / "out"),
            "{\"fn\": \"echo\", \"args\": [\"\\ud800\"], \"ok\": 1, \"post\": true}\n");
}

// Covers how diff judges a port: equal results, changed arguments, errors, names in another style
// and exports the port does not have.
TEST_F(PythonDriverTest, DiffComparesThePortWithTheRecording) {
  // The port departs from the recording on purpose: `push` appends 2 where 1 was recorded, `fail`
  // words its error differently, `strict` rejects its argument with a TypeError, and `named`
  // spells its parameter max_len where the recording has maxLen.
  write_file(crate() / "python" / "port" / "__init__.py",
             "def add(a, b=2):\n    return a + b\n\n"
             "def strict(x):\n    raise TypeError(\"argument 'x': wrong\")\n\n"
             "def fail(x):\n    raise ValueError('other words')\n\n"
             "def push(xs, maxLen=0):\n    xs.append(2)\n\n"
             "def named(max_len):\n    return max_len\n");
  // Nine cases and one blank line, which is skipped and not counted in the total.
  const std::string cases =
      R"({"fn": "add", "args": [1], "ok": 3, "post": true})"
      "\n\n"
      R"({"fn": "add", "args": [1, 1], "ok": 3, "post": true})"
      "\n"
      R"({"fn": "strict", "args": [1], "error": "ValueError: x", "post": true})"
      "\n"
      R"({"fn": "fail", "args": [1], "error": "ValueError: bad 1", "post": true})"
      "\n"
      R"({"fn": "push", "args": [[0]], "ok": null, "post": true, "args_after": [[0, 1]]})"
      "\n"
      R"({"fn": "named", "args": [], "kwargs": {"maxLen": 4}, "ok": 4})"
      "\n"
      R"({"fn": "gone", "args": []})"
      "\n"
      R"({"class": "Gone", "ctor": [], "calls": [], "results": [{"ok": true}]})"
      "\n"
      R"({"fn": "gone", "args": [1]})"
      "\n";
  write_file(crate() / "cases.jsonl", cases);
  // Runs the same recording under the given way of comparing errors. The exit code must be 0 even
  // when cases fail, because differences are reported in the JSON and not through the status.
  auto diff = [&](const std::string& compare) {
    BinaryRun run =
        run_mode({"diff", (crate() / "cases.jsonl").string(), (work() / "d.json").string(),
                  (crate() / "python").string(), "port", "keep", "", compare});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return read_file(work() / "d.json");
  };
  // Comparing classes, four pass: add(1), `strict`, `fail` and `named`. `strict` passes although a
  // ValueError was recorded, since its TypeError has the "argument 'x':" form. The five failures
  // are add(1, 1), `push` and the three cases without an export. Those three are listed under
  // "missing", each name once although `gone` occurs twice, and not under "mismatches". Only
  // `named` counts as a legacy case: it has no "post" mark and its export exists.
  EXPECT_EQ(
      diff("classes"),
      R"({"total": 9, "passed": 4, "failed": 5, "missing": ["gone", "Gone"], "mismatches": [)"
      R"({"fn": "add", "args": [1, 1], "expected": {"ok": 3}, "actual": {"ok": 2}}, )"
      R"({"fn": "push", "args": [[0]], "expected": {"ok": null, "args_after": [[0, 1]]}, "actual": {"ok": null, "args_after": [[0, 2]]}}], "legacy_cases": 1})");
  // Comparing messages moves one case: `fail` raises the same class with other words, so passed
  // drops from 4 to 3 and failed rises from 5 to 6. `strict` still passes.
  EXPECT_EQ(
      diff("messages"),
      R"({"total": 9, "passed": 3, "failed": 6, "missing": ["gone", "Gone"], "mismatches": [)"
      R"({"fn": "add", "args": [1, 1], "expected": {"ok": 3}, "actual": {"ok": 2}}, )"
      R"({"fn": "fail", "args": [1], "expected": {"error": "ValueError: bad 1"}, "actual": {"error": "ValueError: other words"}}, )"
      R"({"fn": "push", "args": [[0]], "expected": {"ok": null, "args_after": [[0, 1]]}, "actual": {"ok": null, "args_after": [[0, 2]]}}], "legacy_cases": 1})");
}

// Each case leaves its line in the results file as it ends, whichever way it is judged: the calls
// that return the recorded result and print nothing, and those that differ, print, raise, take
// arguments by name or a list, were recorded before effects were, or name no export. A port that
// ends the process leaves the line of its case, with no verdict.
TEST_F(PythonDriverTest, DiffWritesEachCaseLineHoweverTheCaseIsJudged) {
  // `same` returns what it gets, `half` always returns a float, `shout` prints before returning,
  // and `leave` ends the whole process with status 3.
  write_file(crate() / "python" / "port" / "__init__.py",
             "def same(x):\n    return x\n\n"
             "def half(x):\n    return x / 2\n\n"
             "def shout(x):\n    print(x)\n    return x\n\n"
             "def leave():\n    raise SystemExit(3)\n");
  struct Case {
    std::string recorded;
    std::string line;  // "" for a case that passed and changed no other count
  };
  // The type and sign of a number count: a recorded 1.0 is not matched by the integer 1, but
  // half(2) gives 1.0 and passes; half(-0.0) gives -0.0, which differs from 0.0. Printed text that
  // was not recorded is a difference as well. Lines without a mismatch entry may be written
  // without spaces, and the text here follows the spacing exactly.
  const Case cases[] = {
      {R"({"fn": "same", "args": [1], "ok": 1, "post": true})", ""},
      {R"({"fn": "same", "args": [1], "ok": {"$float": "1.0"}, "post": true})",
       R"({"position": 1, "total": 1, "passed": 0, "failed": 1, "missing": [], "mismatches": [{"fn": "same", "args": [1], "expected": {"ok": {"$float": "1.0"}}, "actual": {"ok": 1}}], "legacy_cases": 0})"},
      {R"({"fn": "half", "args": [3], "ok": 1.5, "post": true})", ""},
      {R"({"fn": "half", "args": [2], "ok": {"$float": "1.0"}, "post": true})", ""},
      {R"({"fn": "half", "args": [-0.0], "ok": {"$float": "0.0"}, "post": true})",
       R"({"position": 4, "total": 1, "passed": 0, "failed": 1, "missing": [], "mismatches": [{"fn": "half", "args": [-0.0], "expected": {"ok": {"$float": "0.0"}}, "actual": {"ok": {"$num": "-0"}}}], "legacy_cases": 0})"},
      {R"({"fn": "shout", "args": ["a"], "ok": "a", "post": true})",
       R"({"position": 5, "total": 1, "passed": 0, "failed": 1, "missing": [], "mismatches": [{"fn": "shout", "args": ["a"], "expected": {"ok": "a"}, "actual": {"ok": "a", "stdout": "a\n"}}], "legacy_cases": 0})"},
      {R"({"fn": "shout", "args": ["a"], "ok": "a", "post": true, "stdout": "a\n"})", ""},
      {R"({"fn": "same", "args": [2], "ok": 2})",
       R"({"position":7,"total":1,"passed":1,"failed":0,"missing":[],"mismatches":[],"legacy_cases":1})"},
      {R"({"fn": "same", "args": [2], "kwargs": {}, "ok": 2, "post": true})", ""},
      {R"({"fn": "same", "args": [[2]], "ok": [2], "post": true})", ""},
      {R"({"fn": "gone", "args": []})",
       R"({"position": 10, "total": 1, "passed": 0, "failed": 1, "missing": ["gone"], "mismatches": [], "legacy_cases": 0})"},
      {R"({"fn": "same", "args": [3], "error": "ValueError: x", "post": true})",
       R"({"position": 11, "total": 1, "passed": 0, "failed": 1, "missing": [], "mismatches": [{"fn": "same", "args": [3], "expected": {"error": "ValueError: x"}, "actual": {"ok": 3}}], "legacy_cases": 0})"},
      {R"({"fn": "leave", "args": [], "ok": null, "post": true})",
       R"({"position":12,"total":1,"passed":0,"failed":0,"missing":[],"mismatches":[],"legacy_cases":0})"},
      {R"({"fn": "same", "args": [4], "ok": 4, "post": true})", ""},
  };
  // The port ends the process at position 12: the first run stops before it, the second there.
  constexpr size_t kLeaves = 12;
  std::string recording;
  std::string want;
  for (size_t i = 0; i < std::size(cases); ++i) {
    recording += cases[i].recorded + "\n";
    // The case after `leave` is in the recording but has no expected line, since the process is
    // gone before its turn.
    if (i > kLeaves) continue;
    // An empty `line` stands for the plain passing line at that position, spelled out here.
    want += cases[i].line.empty()
                ? fmt::format(R"({{"position":{},"total":1,"passed":1,"failed":0,"missing":[],)"
                              R"("mismatches":[],"legacy_cases":0}})",
                              i)
                : cases[i].line;
    want += "\n";
  }
  // Offset of the line for position 12, which splits the expected text between the two runs: the
  // lines before it belong to the first, and that line alone to the second.
  const std::size_t stop = want.rfind(fmt::format("{{\"position\":{},", kLeaves));
  write_file(crate() / "cases.jsonl", recording);
  // Judges the cases from `from` up to but not including `to`. The results file is named after
  // `from`, so the second run does not overwrite the first one's lines.
  const auto diff = [&](const std::string& from, const std::string& to) {
    return run_mode({"diff", (crate() / "cases.jsonl").string(), (work() / "d.json").string(),
                     (crate() / "python").string(), "port", "keep", "", "classes"},
                    {{"ZELVANE_DIFF_FROM", from},
                     {"ZELVANE_DIFF_TO", to},
                     {"ZELVANE_DIFF_RESULTS", (work() / ("results-" + from)).string()}});
  };
  BinaryRun run = diff("0", std::to_string(kLeaves));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(work() / "results-0"), want.substr(0, stop));
  // The summary adds up positions 0 to 11: 1, 4, 5, 10 and 11 fail and the other seven pass. The
  // missing export counts as failed but has no mismatch entry, so four mismatches go with five
  // failures.
  EXPECT_EQ(
      read_file(work() / "d.json"),
      R"({"total": 12, "passed": 7, "failed": 5, "missing": ["gone"], "mismatches": [)"
      R"({"fn": "same", "args": [1], "expected": {"ok": {"$float": "1.0"}}, "actual": {"ok": 1}}, )"
      R"({"fn": "half", "args": [-0.0], "expected": {"ok": {"$float": "0.0"}}, "actual": {"ok": {"$num": "-0"}}}, )"
      R"({"fn": "shout", "args": ["a"], "expected": {"ok": "a"}, "actual": {"ok": "a", "stdout": "a\n"}}, )"
      R"({"fn": "same", "args": [3], "expected": {"error": "ValueError: x"}, "actual": {"ok": 3}}], "legacy_cases": 1})");

  // The exit code is the 3 that `leave` raised. Its line is already in the file with passed and
  // failed both 0, so a reader can tell which case ended the process.
  run = diff(std::to_string(kLeaves), std::to_string(std::size(cases)));
  EXPECT_EQ(run.exit_code, 3) << run.err;
  EXPECT_EQ(read_file(work() / ("results-" + std::to_string(kLeaves))), want.substr(stop));
}

// A line that holds a value and white space is read as json.loads reads it, and a broken line
// ends the run with the error json.loads gives for it, its newline left out.
TEST_F(PythonDriverTest, DiffReadsEachRecordedLineAsJsonLoadsDoes) {
  write_file(crate() / "python" / "port" / "__init__.py", "def same(x):\n    return x\n");
  // The lines hold a carriage return, surrounding spaces, nothing at all, and JSON cut off inside
  // the args list.
  write_file(crate() / "cases.jsonl",
             "{\"fn\": \"same\", \"args\": [1], \"ok\": 1, \"post\": true}\r\n"
             "  {\"fn\": \"same\", \"args\": [2], \"ok\": 3, \"post\": true}  \n"
             "\n"
             "{\"fn\": \"same\", \"args\": [1\n");
  BinaryRun run =
      run_mode({"diff", (crate() / "cases.jsonl").string(), (work() / "d.json").string(),
                (crate() / "python").string(), "port", "keep", "", "classes"},
               {{"ZELVANE_DIFF_RESULTS", (work() / "results").string()}});
  // Status 1 is what Python gives for an exception nobody catches.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("json.decoder.JSONDecodeError: Expecting ',' delimiter: line 1 column 26 "
                         "(char 25)\n"),
            std::string::npos)
      << run.err;
  // The two cases before the broken line keep their results, as each line is written when its case
  // ends.
  EXPECT_EQ(
      read_file(work() / "results"),
      R"({"position":0,"total":1,"passed":1,"failed":0,"missing":[],"mismatches":[],"legacy_cases":0})"
      "\n"
      R"({"position": 1, "total": 1, "passed": 0, "failed": 1, "missing": [], "mismatches": [{"fn": "same", "args": [2], "expected": {"ok": 3}, "actual": {"ok": 2}}], "legacy_cases": 0})"
      "\n");
}

// Bench groups the recorded cases by export and gives one row per function or class found in the
// module map.
TEST_F(PythonDriverTest, BenchTimesEachMappedFunctionAndClass) {
  write_file(crate() / "python" / "port" / "__init__.py",
             "def add(a, b):\n    return a + b\n\nclass Box:\n    def __init__(self, v):\n        "
             "self.v = v\n");
  write_file(repo() / "orig.py",
             "def add(a, b):\n    return a + b\n\ndef other():\n    return 0\n\nclass Box:\n    "
             "def __init__(self, v):\n        self.v = v\n");
  write_file(crate() / "cases.jsonl",
             R"({"fn": "add", "args": [1, 2], "ok": 3})"
             "\n"
             R"({"class": "Box", "ctor": [1], "calls": [], "results": [{"ok": true}]})"
             "\n"
             R"({"fn": "add", "args": [2, 2], "ok": 4})"
             "\n"
             R"({"fn": "other", "args": [], "ok": 0})"
             "\n");
  const std::string orig = (repo() / "orig.py").string();
  // Maps each export to the file of its original. `other` is left out, and the port does not
  // define it either, so its recorded case must yield no row.
  write_file(work() / "modules.json", R"({"add": ")" + orig + R"(", "Box": ")" + orig + "\"}");
  BinaryRun run =
      run_mode({"bench", (crate() / "cases.jsonl").string(), (work() / "b.json").string(),
                (crate() / "python").string(), "port", (work() / "modules.json").string(), "1"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::string rows = read_file(work() / "b.json");
  // Timings change from run to run, so only the text before the first number is compared.
  // Searching backwards from offset 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(rows.rfind(R"([{"fn": "add", "cases": 2, "original_ns": )", 0), 0u) << rows;
  EXPECT_NE(rows.find(R"(}, {"fn": "class Box", "cases": 1, "original_ns": )"), std::string::npos)
      << rows;
  EXPECT_EQ(rows.find("other"), std::string::npos) << rows;
}

TEST(PythonDriverFilesTest, DriverIsWrittenWithoutLeavingItsCopyBehind) {
  ScratchDir scratch;
  // The old content has to differ from the driver's text, or write_python_driver would return
  // before writing anything.
  write_file(scratch.path() / ".zelvane" / "driver.py", "old");
  std::filesystem::path driver = write_python_driver(scratch.path());
  EXPECT_EQ(driver, scratch.path() / ".zelvane" / "driver.py");
  EXPECT_EQ(read_file(driver), python_driver_text());
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(scratch.path() / ".zelvane"))
    ++files;
  // One file left in the folder means the temporary copy was renamed or removed.
  EXPECT_EQ(files, 1u);
}

TEST(PythonCommandTest, FallsBackToPythonWithoutAWorkingPython3) {
  if (!testing::find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  EXPECT_EQ(python_command(), "python3");
  ScratchDir scratch;
  // This python3 starts but exits with 1, so the probe sees a failed status. The interpreter line
  // uses an absolute path and works under the reduced PATH.
  write_file(scratch.path() / "python3", "#!/bin/sh\nexit 1\n");
  // A newly written file has no execute permission, and without it the probe could not start the
  // script at all.
  std::filesystem::permissions(scratch.path() / "python3", std::filesystem::perms::owner_all);
  testing::EnvGuard env;
  env.set("PATH", scratch.path().string());
  EXPECT_EQ(python_command(), "python");
  // This folder does not exist, so no python3 can be found; the fallback must be the same as for a
  // failing one.
  env.set("PATH", (scratch.path() / "none").string());
  EXPECT_EQ(python_command(), "python");
}

// Checks the built command without running it, so the paths need not exist and python3 need not be
// installed.
TEST(PythonCommandTest, RecordCommandLineAndEnvironment) {
  process::Command command = python_record_command("python3", "/c/.zelvane/driver.py", "/i.json",
                                                   "/o.jsonl", {"/c/cov", "/c/src.json"});
  EXPECT_EQ(command.program, "python3");
  EXPECT_EQ(command.args,
            (std::vector<std::string>{"/c/.zelvane/driver.py", "record", "/i.json", "/o.jsonl"}));
  std::vector<std::string> env;
  for (const auto& change : command.env)
    env.push_back(change.name + "=" + change.value.value_or(""));
  // Comparing a list also checks the order of the settings. ZELVANE_UNREACHED is absent because no
  // such path was given.
  EXPECT_EQ(env, (std::vector<std::string>{"ZELVANE_COVERAGE=/c/cov",
                                           "ZELVANE_COVERAGE_FILES=/c/src.json", "PYTHONHASHSEED=0",
                                           "PYTHONDONTWRITEBYTECODE=1"}));
}

}  // namespace
}  // namespace zelvane::harness
