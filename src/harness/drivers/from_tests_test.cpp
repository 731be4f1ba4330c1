/*
 * Exercises the capture path in three layers. Table-driven checks feed literal values to the text
 * and number helpers. File-level checks write raw capture lines to a scratch folder and compare
 * what sampling, merging and replacing leave on disk. End-to-end checks build a small JavaScript
 * or Python project with its manifest, run a real test command through `capture_from_tests`, then
 * compare the sampled inputs, the counts and the state of the source tree. The end-to-end cases
 * need `node`, or `python3` (with pytest where it runs a suite), on the path.
 */
#include "harness/drivers/from_tests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Turns a thrown `Error` into its rendered text so that tests can compare messages. The fallback
// text matches no expected message, so an operation that wrongly succeeds fails the comparison.
// Exceptions of other types pass through to the test framework.
std::string error_text(const std::function<void()>& op) {
  try {
    op();
  } catch (const Error& e) {
    return e.render();
  }
  return "(no error)";
}

/// Writes the unit manifest of a crate at `crate` whose unit lives at `root`.
void write_manifest(const fs::path& crate, const fs::path& root, std::string_view language,
                    const std::vector<std::pair<std::string, std::string>>& exports) {
  // Names and paths are pasted into the JSON without escaping, so callers must pass text free of
  // quotes and backslashes.
  std::string list;
  for (const auto& [name, file] : exports) {
    if (!list.empty()) list += ",";
    list += R"({"name": ")" + name + R"(", "file": ")" + file +
            R"(", "line": 1, "params": [], "returns": "any", "is_async": false,
                "is_generator": false, "type_params": [], "uses_instanceof": false})";
  }
  write_file(crate / "zelvane.json",
             R"({"schema": "zelvane/bridge@1", "root": ")" + root.string() +
                 R"(", "unit": "u", "language": ")" + std::string(language) +
                 R"(", "kind": "napi", "crate_name": "u-rs", "exports": [)" + list + "]}\n");
}

// Joins the kept lines in map order: functions by the bytes of their names, then lines in slot
// order. Equal texts therefore show that both the selection and its order agree.
std::string sampled_text(const SampledCalls& sampled) {
  std::string text;
  for (const auto& [name, lines] : sampled.lines)
    for (const std::string& line : lines)
      text += line + "\n";
  return text;
}

TEST(CaptureMaxBytes, ReadsAPositiveDecimalOrFallsBackToOneGiB) {
  // The two longest values sit on either side of the 64-bit limit: 18446744073709551615 is 2^64 -
  // 1 and is accepted, while one more gives the default instead of wrapping to 0 or sticking at
  // the maximum.
  const struct {
    std::optional<std::string_view> value;
    std::uint64_t want;
  } cases[] = {
      {std::nullopt, 1073741824},
      {"0", 1073741824},
      {"abc", 1073741824},
      {" +2048 \n", 2048},
      {"1500", 1500},
      {"-5", 1073741824},
      {"+", 1073741824},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", 1073741824},
      {"0x10", 1073741824},
      {"", 1073741824},
  };
  for (const auto& c : cases)
    EXPECT_EQ(capture_max_bytes(c.value), c.want) << c.value.value_or("(unset)");
}

TEST(CaptureLimitNote, NamesTheLimitInItsLargestWholeUnit) {
  // A unit is used only when it divides the count exactly. 1536 * 1024 bytes is one and a half
  // MiB, so it reads "1536 KiB", and 1025 leaves a remainder of 1, so it stays in bytes.
  const struct {
    std::uint64_t bytes;
    std::string want;
  } cases[] = {
      {1073741824, "1 GiB"}, {2048, "2 KiB"},           {1500, "1500 B"}, {1023, "1023 B"},
      {3145728, "3 MiB"},    {1536 * 1024, "1536 KiB"}, {1025, "1025 B"}, {2147483648, "2 GiB"},
  };
  for (const auto& c : cases) {
    TestCapture capture;
    capture.capped = true;
    capture.max_bytes = c.bytes;
    EXPECT_EQ(capture_limit_note(capture),
              "capture stopped at " + c.want + ": later calls were not sampled");
  }
  // A default capture has a limit but is not capped, so the flag decides whether there is a note,
  // not `max_bytes`.
  EXPECT_FALSE(capture_limit_note(TestCapture{}));
}

TEST(CaptureSummaryText, CountsCallsAndNamesWhatWasNotCaptured) {
  TestCapture capture;
  capture.tests_passed = false;
  // The headline total is the sum of these counts, 1 + 2 = 3. The second half of the test uses a
  // total of 1 to get the singular "call".
  capture.counts = {{"a", 1}, {"b", 2}};
  capture.not_captured = {"f (x.ts): not a function declaration, so its binding cannot be wrapped"};
  EXPECT_EQ(capture_summary_text(capture),
            "Captured 3 calls from the tests (the test command failed; calls made before that "
            "are kept):\n  a: 1\n  b: 2\n  not captured: f (x.ts): not a function declaration, "
            "so its binding cannot be wrapped\n");
  capture.tests_passed = true;
  capture.counts = {{"a", 1}};
  capture.not_captured.clear();
  EXPECT_EQ(capture_summary_text(capture), "Captured 1 call from the tests:\n  a: 1\n");
}

TEST(SampleCapturedCalls, DropsBrokenForeignAndRepeatedLines) {
  ScratchDir dir;
  // The first and third lines differ only in the carriage return, which must not hide the repeat.
  // The `\xff` line is refused because that byte is not valid UTF-8, and a capped marker set to
  // false does not count as capped. The last line has no newline at its end and must still be
  // read.
  write_file(dir.path() / "raw.jsonl",
             "{\"fn\":\"b\",\"args\":[1]}\r\n"
             "{\"fn\":\"a\",\"args\":[2]}\n"
             "{\"fn\":\"b\",\"args\":[1]}\n"
             "{\"fn\":\"other\",\"args\":[]}\n"
             "not json\n"
             "{\"fn\":\"a\",\"args\":\"no\"}\n"
             "{\"fn\":\"a\"}\n"
             "{\"fn\":7,\"args\":[]}\n"
             "[1]\n"
             "{\"fn\":\"a\",\"args\":[\"\xff\"]}\n"
             "{\"__zv_capped\":false}\n"
             "{\"fn\":\"a\",\"args\":[3],\"kwargs\":{\"k\":1}}");
  const std::vector<std::string> wanted = {"a", "b"};
  const SampledCalls sampled = sample_captured_calls(dir.path() / "raw.jsonl", wanted);
  // `a` comes first although the file starts with a `b` call, because the result is ordered by
  // name. Within `a`, the lines keep their file order here, as there are far fewer than the sample
  // limit.
  EXPECT_EQ(sampled_text(sampled),
            "{\"fn\":\"a\",\"args\":[2]}\n{\"fn\":\"a\",\"args\":[3],\"kwargs\":{\"k\":1}}\n"
            "{\"fn\":\"b\",\"args\":[1]}\n");
  EXPECT_FALSE(sampled.capped_line);

  // The marker line sets the flag but is not itself returned as a call.
  write_file(dir.path() / "capped.jsonl", "{\"fn\":\"a\",\"args\":[]}\n{\"__zv_capped\":true}\n");
  const SampledCalls capped = sample_captured_calls(dir.path() / "capped.jsonl", wanted);
  EXPECT_TRUE(capped.capped_line);
  EXPECT_EQ(sampled_text(capped), "{\"fn\":\"a\",\"args\":[]}\n");

  const SampledCalls missing = sample_captured_calls(dir.path() / "missing.jsonl", wanted);
  EXPECT_TRUE(missing.lines.empty());
  EXPECT_FALSE(missing.capped_line);
  // With no wanted names, not even an empty entry per function is made.
  EXPECT_TRUE(sample_captured_calls(dir.path() / "raw.jsonl", {}).lines.empty());
}

TEST(SampleCapturedCalls, KeepsTheSameThousandOfFiveThousandCallsEveryTime) {
  ScratchDir dir;
  std::string raw;
  // Each call has a different argument, so de-duplication removes nothing and the cut from 5000 to
  // 1000 is the work of the reservoir alone.
  for (int i = 0; i < 5000; ++i)
    raw += "{\"fn\":\"f\",\"args\":[" + std::to_string(i) + "]}\n";
  write_file(dir.path() / "raw.jsonl", raw);
  const std::vector<std::string> wanted = {"f"};
  const SampledCalls first = sample_captured_calls(dir.path() / "raw.jsonl", wanted);
  ASSERT_EQ(first.lines.at("f").size(), 1000u);
  // A second read of the same file must give the same lines in the same slots, which rules out a
  // seed taken from the clock or the process.
  EXPECT_EQ(sampled_text(first),
            sampled_text(sample_captured_calls(dir.path() / "raw.jsonl", wanted)));
  // The reservoir replaced some of the first thousand with later calls.
  int later = 0;
  // `stoi` stops at the closing bracket, and the comparison adds 1 for a call numbered 1000 or
  // higher. A uniform sample takes about 1000 * 4000 / 5000 = 800 such calls, so the bounds of 500
  // and 900 leave room around that. Keeping just the first thousand would give 0, and keeping the
  // last thousand would give 1000.
  for (const std::string& line : first.lines.at("f"))
    later += std::stoi(line.substr(line.find('[') + 1)) >= 1000;
  EXPECT_GT(later, 500);
  EXPECT_LT(later, 900);
  std::string kept;
  // Cuts out the text between the brackets: for argument 42 they stand at positions 17 and 20, so
  // the length is 20 - 17 - 1 = 2.
  for (const std::string& line : first.lines.at("f"))
    kept += line.substr(line.find('[') + 1, line.find(']') - line.find('[') - 1) + "\n";
  // The golden file fixes the chosen calls and their slot order, so a change to the random
  // sequence or the replacement rule shows up here even if it is still repeatable.
  testing::expect_golden("src/harness/drivers/testdata/sampled_5000.golden", kept);
}

TEST(FromTestsRun, RemovesOnlyTheListedFilesOfItsWorkFolder) {
  ScratchDir dir;
  const fs::path crate = dir.path() / "crate";
  const fs::path sampled = crate / "target/from-tests/test-inputs.1-0.jsonl";
  const fs::path users = dir.path() / "inputs.jsonl";
  write_file(sampled, "x");
  write_file(users, "y");
  {
    // The inner block ends the run's lifetime, so that the removal has happened before the checks
    // after it.
    FromTestsRun run = new_from_tests_run(crate);
    EXPECT_EQ(run.work_dir, crate / "target/from-tests");
    EXPECT_TRUE(from_tests_session_file(run, sampled));
    // The extra `./` names the file that is already listed, so paths must be compared in normal
    // form and not as raw text.
    EXPECT_FALSE(from_tests_session_file(run, crate / "target/from-tests/./test-inputs.1-0.jsonl"));
    EXPECT_FALSE(from_tests_session_file(run, users));
    // This sibling folder begins with the same characters as the work folder. A plain string
    // prefix test would accept it; the comparison has to go by path components.
    EXPECT_FALSE(from_tests_session_file(run, crate / "target/from-tests-old/a"));
    // A file need not exist to be listed. Its failed removal is ignored when the run ends.
    EXPECT_TRUE(from_tests_session_file(run, crate / "target/from-tests/gone.jsonl"));
    // The listed paths must travel with the move, since `moved` now has to remove them. Both
    // objects are destroyed at the end of this block.
    FromTestsRun moved(std::move(run));
    EXPECT_EQ(moved.session_files.size(), 2u);
  }
  EXPECT_FALSE(fs::exists(sampled));
  EXPECT_EQ(read_file(users), "y");
}

TEST(StoreCapturedInputs, JoinsTheUsersInputsAndTheCapturedLines) {
  ScratchDir dir;
  const fs::path crate = dir.path() / "crate";
  const fs::path captured = dir.path() / "captured.jsonl";
  write_file(captured, "{\"fn\":\"f\",\"args\":[1]}\n");
  // Without user inputs there is nothing to merge, so the captured path itself comes back.
  EXPECT_EQ(store_captured_inputs(crate, std::nullopt, captured), captured);
  // A first file that lacks its final newline gets one, otherwise the last user call and the first
  // captured call would share a line. An empty file adds no blank line.
  const struct {
    std::string inputs;
    std::string want;
  } cases[] = {
      {"{\"fn\":\"g\",\"args\":[]}", "{\"fn\":\"g\",\"args\":[]}\n{\"fn\":\"f\",\"args\":[1]}\n"},
      {"{\"fn\":\"g\",\"args\":[]}\n", "{\"fn\":\"g\",\"args\":[]}\n{\"fn\":\"f\",\"args\":[1]}\n"},
      {"", "{\"fn\":\"f\",\"args\":[1]}\n"},
  };
  for (const auto& c : cases) {
    write_file(dir.path() / "inputs.jsonl", c.inputs);
    const fs::path merged = store_captured_inputs(crate, dir.path() / "inputs.jsonl", captured);
    EXPECT_EQ(merged.parent_path(), crate / "target/from-tests");
    EXPECT_TRUE(merged.filename().string().starts_with("record-inputs.")) << merged;
    EXPECT_EQ(read_file(merged), c.want);
    // The merge goes to a new file in the work folder and leaves the user's inputs as they were.
    EXPECT_EQ(read_file(dir.path() / "inputs.jsonl"), c.inputs);
  }
  const fs::path missing = dir.path() / "missing.jsonl";
  EXPECT_TRUE(error_text([&] {
                store_captured_inputs(crate, missing, captured);
              }).starts_with("reading " + missing.string() + ": "));
}

TEST(AddTestInputs, ReplacesTheCratesTestInputs) {
  ScratchDir dir;
  write_file(dir.path() / "test-inputs.jsonl", "old\n");
  write_file(dir.path() / "captured.jsonl", "new\n");
  add_test_inputs(dir.path(), dir.path() / "captured.jsonl");
  EXPECT_EQ(read_file(dir.path() / "test-inputs.jsonl"), "new\n");
  // Just the two files written above may remain, so a temporary file left behind by the
  // replacement would fail this count.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
  EXPECT_TRUE(error_text([&] {
                add_test_inputs(dir.path(), dir.path() / "none");
              }).starts_with("reading "));
}

TEST(CaptureFromTests, RefusesOtherLanguagesAndAMissingCommandBeforeRunningAnything) {
  ScratchDir dir;
  write_manifest(dir.path() / "crate", dir.path(), "go", {{"F", "f.go"}});
  // If the command ran, it would create `ran` in the unit's root, which is the scratch folder
  // here. The last check uses that as proof that nothing was started.
  const std::vector<std::string> command = {"sh", "-c", "touch ran"};
  EXPECT_EQ(error_text([&] { capture_from_tests(dir.path() / "crate", command); }),
            "--from-tests captures TS/JS and Python test suites; this unit is Go");
  // The unit is still Go, so this message also shows that the missing command is checked before
  // the language.
  EXPECT_EQ(error_text([&] { capture_from_tests(dir.path() / "crate", {}); }),
            "--from-tests needs the test command after `--`, e.g. `-- npx jest`");
  EXPECT_FALSE(fs::exists(dir.path() / "ran"));
}

// A JavaScript project with a plain function, an arrow function constant and a generator. The
// manifest also lists `absent`, which the source does not define, and names its exports out of
// alphabetical order. `dir` must stay the first member, because `crate` and `root` are built from
// its path.
struct JsUnit {
  ScratchDir dir;
  fs::path crate = dir.path() / "crate";
  fs::path root = dir.path() / "repo";
  std::string lib =
      "export function add(a, b) { return a + b }\n"
      "export const k = () => 1\n"
      "export function* gen(n) { yield n }\n";

  JsUnit() {
    write_file(root / "src/lib.mjs", lib);
    write_manifest(crate, root, "ts",
                   {{"gen", "src/lib.mjs"},
                    {"k", "src/lib.mjs"},
                    {"add", "src/lib.mjs"},
                    {"absent", "src/lib.mjs"}});
  }
};

TEST(CaptureFromTests, CapturesTheCallsOfANodeTestRunAndRestoresTheSource) {
  JsUnit unit;
  // The repeated `add(1, 2)` tests de-duplication, and `undefined` tests a value that JSON cannot
  // express directly; it is expected as a `$undefined` object.
  write_file(unit.root / "test/lib.test.mjs", R"(import { test } from 'node:test'
import assert from 'node:assert'
import { add, gen, k } from '../src/lib.mjs'
test('add', () => {
  assert.equal(add(1, 2), 3)
  assert.equal(add(1, 2), 3)
  assert.equal(add('a', undefined), 'aundefined')
  assert.deepEqual([...gen(2)], [2])
  assert.equal(k(), 1)
})
)");
  const std::vector<std::string> command = {"node", "--test", "test/lib.test.mjs"};
  const TestCapture capture = capture_from_tests(unit.crate, command);
  EXPECT_TRUE(capture.tests_passed);
  EXPECT_FALSE(capture.capped);
  EXPECT_EQ(capture.max_bytes, kDefaultCaptureMaxBytes);
  EXPECT_EQ(capture.inputs.parent_path(), unit.crate / "target/from-tests");
  EXPECT_EQ(read_file(capture.inputs),
            "{\"fn\":\"add\",\"args\":[1,2]}\n"
            "{\"fn\":\"add\",\"args\":[\"a\",{\"$undefined\":true}]}\n"
            "{\"fn\":\"gen\",\"args\":[2]}\n"
            "{\"fn\":\"k\",\"args\":[]}\n");
  // Counts are taken after de-duplication: `add` is called three times but two different calls
  // remain.
  EXPECT_EQ(capture.counts,
            (std::map<std::string, std::uint64_t>{{"add", 2}, {"gen", 1}, {"k", 1}}));
  // An export that cannot be wrapped is reported with its reason, and the others are still
  // captured.
  EXPECT_EQ(capture.not_captured,
            (std::vector<std::string>{"absent (src/lib.mjs): not a function declaration, so its "
                                      "binding cannot be wrapped"}));
  // The source must match byte for byte after the run, with no backup file left beside it.
  EXPECT_EQ(read_file(unit.root / "src/lib.mjs"), unit.lib);
  EXPECT_FALSE(fs::exists(unit.root / "src/lib.mjs.zelvane-backup"));
  // Only the sampled inputs stay in the work folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(unit.crate / "target/from-tests"),
                          fs::directory_iterator()),
            1);
}

TEST(CaptureFromTests, AFailingOrStoppedTestCommandStillRestoresTheSource) {
  JsUnit unit;
  // `process.exit` ends Node without waiting for pending asynchronous work, so the call must
  // already be recorded when it is reached.
  write_file(unit.root / "fail.mjs",
             "import { add } from './src/lib.mjs'\nadd(5, 6)\nprocess.exit(1)\n");
  const std::vector<std::string> failing = {"node", "fail.mjs"};
  const TestCapture capture = capture_from_tests(unit.crate, failing);
  EXPECT_FALSE(capture.tests_passed);
  EXPECT_EQ(read_file(capture.inputs), "{\"fn\":\"add\",\"args\":[5,6]}\n");
  EXPECT_EQ(read_file(unit.root / "src/lib.mjs"), unit.lib);

  testing::EnvGuard env;
  // Set after the Node run, so the short limit cannot cut that one off. It makes the `sleep 30`
  // command end by time-out, which is an error, unlike a test command that exits with a failure.
  env.set("ZELVANE_COMMAND_TIMEOUT", "1");
  const std::vector<std::string> hanging = {"sh", "-c", "sleep 30"};
  EXPECT_TRUE(error_text([&] {
                capture_from_tests(unit.crate, hanging);
              }).starts_with("running `sh -c sleep 30`: "));
  EXPECT_EQ(read_file(unit.root / "src/lib.mjs"), unit.lib);
  EXPECT_FALSE(fs::exists(unit.root / "src/lib.mjs.zelvane-backup"));

  // A program that does not exist covers the start failure, where the source must be restored
  // although no test ran.
  const std::vector<std::string> missing = {"/nonexistent/zelvane-test-runner"};
  EXPECT_TRUE(error_text([&] {
                capture_from_tests(unit.crate, missing);
              }).starts_with("running `/nonexistent/zelvane-test-runner`: "));
  EXPECT_EQ(read_file(unit.root / "src/lib.mjs"), unit.lib);
}

// A Python project with two packages that hold identical `mod.py` files, of which the manifest
// names just the one in `pkg`. `dir` must be declared before the paths derived from it.
struct PythonUnit {
  ScratchDir dir;
  fs::path crate = dir.path() / "crate";
  fs::path root = dir.path() / "repo";

  PythonUnit() {
    const std::string mod =
        "def f(a, b=0):\n    return a + b\n\n\ndef g(a, *, k):\n    return a * k\n";
    write_file(root / "pkg/__init__.py");
    write_file(root / "pkg/mod.py", mod);
    write_file(root / "vendored/__init__.py");
    write_file(root / "vendored/mod.py", mod);
    // The `copy.f(7)` call must not be captured, so a module has to be matched by its full path
    // and not by its file name or content. The `__name__` assertion fails if wrapping hides the
    // function's own name.
    write_file(root / "tests/test_mod.py", R"(from pkg.mod import f, g
from vendored import mod as copy


def test_calls():
    assert f(1, b=2) == 3
    assert f(1, b=2) == 3
    assert g(1, k=3) == 3
    assert f.__name__ == "f"
    assert copy.f(7) == 7
)");
    write_manifest(crate, root, "python", {{"f", "pkg/mod.py"}, {"g", "pkg/mod.py"}});
  }
};

// `python3 -m` puts the current folder on the import path, which lets the tests import `pkg` and
// `vendored`. Turning off the cache provider keeps pytest from writing its cache folder into the
// project.
const std::vector<std::string> kPytest = {"python3",          "-m",   "pytest", "-q", "-p",
                                          "no:cacheprovider", "tests"};

TEST(CaptureFromTests, CapturesTheCallsOfAPytestRunThroughTheImportHook) {
  PythonUnit unit;
  const TestCapture capture = capture_from_tests(unit.crate, kPytest);
  EXPECT_TRUE(capture.tests_passed);
  EXPECT_FALSE(capture.capped);
  // `b=2` was passed by keyword but is recorded by position, as `b` can be positional. `k` is
  // keyword-only and so stays under `kwargs`. No line with 7 appears, which shows that the
  // vendored copy was left alone.
  EXPECT_EQ(read_file(capture.inputs),
            "{\"fn\": \"f\", \"args\": [1, 2]}\n"
            "{\"fn\": \"g\", \"args\": [1], \"kwargs\": {\"k\": 3}}\n");
  EXPECT_TRUE(capture.not_captured.empty());
  // No bytecode folder may stay behind in the package whose functions were captured.
  EXPECT_FALSE(fs::exists(unit.root / "pkg/__pycache__"));
  EXPECT_EQ(std::distance(fs::directory_iterator(unit.crate / "target/from-tests"),
                          fs::directory_iterator()),
            1);
}

TEST(CaptureFromTests, StopsCapturingAtTheByteLimit) {
  PythonUnit unit;
  testing::EnvGuard env;
  // Ten bytes is less than one recorded call, as even `{"fn": "f", "args": [1, 2]}` takes 27.
  // Nothing is kept, yet the tests still pass and the inputs file exists, empty.
  env.set("ZELVANE_CAPTURE_MAX_BYTES", "10");
  const TestCapture capture = capture_from_tests(unit.crate, kPytest);
  EXPECT_TRUE(capture.tests_passed);
  EXPECT_TRUE(capture.capped);
  EXPECT_EQ(capture.max_bytes, 10u);
  EXPECT_TRUE(capture.counts.empty());
  EXPECT_EQ(read_file(capture.inputs), "");
  EXPECT_EQ(capture_limit_note(capture), "capture stopped at 10 B: later calls were not sampled");
}

TEST(CaptureFromTests, NoCallGivesAnEmptyInputsFile) {
  PythonUnit unit;
  // This command succeeds without importing the unit, so no calls is a valid result and not an
  // error, and `capped` stays false to tell it from a capture stopped by its limit.
  const std::vector<std::string> command = {"python3", "-c", "pass"};
  const TestCapture capture = capture_from_tests(unit.crate, command);
  EXPECT_TRUE(capture.tests_passed);
  EXPECT_FALSE(capture.capped);
  EXPECT_TRUE(capture.counts.empty());
  EXPECT_EQ(read_file(capture.inputs), "");
}

}  // namespace
}  // namespace zelvane::harness
