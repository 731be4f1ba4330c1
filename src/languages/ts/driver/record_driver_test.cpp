/*
 * Checks the Node record driver at two levels. The fixture tests write the driver into a scratch
 * folder, run it with the real `node` over small modules and compare the recorded lines, progress,
 * coverage files and exit status; they are skipped where Node is not installed. The remaining
 * tests start no process: they inspect the built command's arguments and environment, the decision
 * about resolution hooks, the written driver texts and the file URLs. Runs go through `record`,
 * which builds the command as production code does and hands it to `run_command`.
 */
#include "languages/ts/driver/record_driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "base/error.h"
#include "base/text.h"
#include "harness/record_driver.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

using testing::BinaryOptions;
using testing::BinaryRun;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// The full path of `name` on PATH, or "" when it is missing.
// Runs `command` as built, with the test's extra environment, and the clock pin unset unless
// `env` sets it.
BinaryRun run_command(const process::Command& command, std::map<std::string, std::string> env) {
  BinaryOptions options;
  // Keeps variables of the shell that started the tests out of the child. Several of these are
  // also set by the command itself, so the tests rely on a set value winning over its entry here.
  options.unset_env = {"ZELVANE_NOW_MS",      "ZELVANE_SEED",  "ZELVANE_CASE",
                       "ZELVANE_PROGRESS",    "ZELVANE_PATHS", "ZELVANE_WORKSPACE",
                       "ZELVANE_RESOLVE_FROM"};
  for (const auto& change : command.env) {
    // A change without a value is a removal and has nothing to copy.
    if (change.value) options.env[change.name] = *change.value;
  }
  // Applied last, so a test's own value replaces one the command set under the same name.
  for (auto& [name, value] : env)
    options.env[name] = value;
  return testing::run_program(testing::find_program(command.program).value_or("").string(),
                              command.args, options);
}

// Holds one scratch folder with the driver files and the modules under test in separate trees.
// Each test gets a fresh one, but several runs within a test share the input, output and progress
// files, so results must be read before the next `record`.
class NodeRecordDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from `SetUp` at once, so no driver files are written and the test body does
    // not run.
    if (!testing::find_program("node")) GTEST_SKIP() << "node is not installed";
    files_ = write_node_record_driver(work());
  }
  std::filesystem::path work() const { return scratch_.path() / "crate" / ".zelvane"; }
  std::filesystem::path root() const { return scratch_.path() / "repo"; }

  // Records `inputs` (a JSON array text) and returns the run; the lines are in out().
  BinaryRun record(const std::string& inputs, const NodeRecordOptions& options = {},
                   const NodeRecordEnv& env = {}, std::map<std::string, std::string> extra = {}) {
    write_file(work() / "record-inputs.json", inputs);
    // `emplace` leaves a progress path given by the caller in place.
    extra.emplace("ZELVANE_PROGRESS", (work() / "record-progress").string());
    // The coverage folder is overwritten even when the caller passes an `env`, so the guided test
    // can look for its files in a fixed place.
    NodeRecordEnv with_coverage = env;
    with_coverage.coverage_dir = work() / "coverage";
    return run_command(
        node_record_command(files_, options, with_coverage, work() / "record-inputs.json",
                            work() / "record-part.jsonl"),
        extra);
  }
  std::string out() const { return read_file(work() / "record-part.jsonl"); }
  std::string progress() const { return read_file(work() / "record-progress"); }

  ScratchDir scratch_;
  NodeDriverFiles files_;
};

// Each export provokes one recording behaviour: values JSON cannot hold, changed arguments,
// printed text, clock and random numbers, cycles, thrown errors and non-errors, promises, and
// class instances with state.
constexpr std::string_view kUnit = R"(
export function nothing() {}
export function negativeZero() { return -0; }
export function push(xs) { xs.push(4); }
export function keep(xs) { return xs.length; }
export function pushAfter(n, xs) { xs.push(n); }
export function isNull(x, y) { return x === null && y === undefined; }
export function shout(word) { console.log(word); process.stdout.write('!'); }
export function now() { return [Date.now(), new Date().getTime(), new Date(5) instanceof Date]; }
export function draw() { return Math.random(); }
export function looksLikeMarker() { return { $num: 'x' }; }
export function cycle() { const a = [1]; a.push(a); return a; }
export function fail() { throw new RangeError('too big'); }
export function failPlain() { throw 'just text'; }
export async function later(key) { return new Map([[key, new Set([1n, NaN])]]); }
export function bytes(b) { return [b, new Float64Array([1.5, -Infinity])]; }
export class Acc {
  constructor(n) { if (n < 0) throw new TypeError('negative start'); this.n = n; }
  add(x) { this.n += x; return this.n; }
  fail() { throw new Error('no'); }
}
)";

// Runs all cases in one process and compares the whole output, so the order of the lines and the
// independence of the cases are checked together with the encoding.
TEST_F(NodeRecordDriverTest, RecordsFunctionAndClassCasesLineByLine) {
  std::filesystem::path unit = root() / "unit.mjs";
  write_file(unit, kUnit);
  struct Case {
    std::string input;  // the input without its module
    std::string line;   // the recorded line
  };
  // `args` is recorded as it was before the call, and `args_after` appears when the call changed
  // it: `push` on `[1]` records `[[1]]` and then `[[1,4]]`, while `keep` has no such field. For
  // `Acc`, the first result stands for the constructor, and state survives a failing call: 1+2
  // gives 3, `fail` records its error, 3+3 gives 6. A failing constructor leaves a single result
  // and its calls are not made. The two `draw` cases expect the same number, so the random
  // sequence starts anew for each case.
  const Case cases[] = {
      {R"("fn":"nothing","args":[])",
       R"({"fn":"nothing","args":[],"ok":{"$undefined":true},"post":true})"},
      {R"("fn":"negativeZero","args":[])",
       R"({"fn":"negativeZero","args":[],"ok":{"$num":"-0"},"post":true})"},
      {R"("fn":"push","args":[[1]])",
       R"({"fn":"push","args":[[1]],"ok":{"$undefined":true},"post":true,"args_after":[[1,4]]})"},
      {R"("fn":"keep","args":[[1,{"$num":"NaN"}]])",
       R"({"fn":"keep","args":[[1,{"$num":"NaN"}]],"ok":2,"post":true})"},
      // An object after a plain number is still decoded, and its change still recorded; null
      // and a marker for undefined arrive as themselves.
      {R"("fn":"pushAfter","args":[5,[1]])",
       R"({"fn":"pushAfter","args":[5,[1]],"ok":{"$undefined":true},"post":true,"args_after":[5,[1,5]]})"},
      {R"("fn":"isNull","args":[null,{"$undefined":true}])",
       R"({"fn":"isNull","args":[null,{"$undefined":true}],"ok":true,"post":true})"},
      {R"("fn":"shout","args":["hi"])",
       R"({"fn":"shout","args":["hi"],"ok":{"$undefined":true},"post":true,"stdout":"hi\n!"})"},
      {R"("fn":"now","args":[])", R"({"fn":"now","args":[],"ok":[0,0,true],"post":true})"},
      {R"("fn":"draw","args":[])",
       R"({"fn":"draw","args":[],"ok":0.26642920868471265,"post":true})"},
      {R"("fn":"draw","args":[])",
       R"({"fn":"draw","args":[],"ok":0.26642920868471265,"post":true})"},
      {R"("fn":"looksLikeMarker","args":[])",
       R"({"fn":"looksLikeMarker","args":[],"ok":{"$object":{"$num":"x"}},"post":true})"},
      {R"("fn":"cycle","args":[])",
       R"({"fn":"cycle","args":[],"ok":[1,{"$cycle":true}],"post":true})"},
      {R"("fn":"fail","args":[])",
       R"({"fn":"fail","args":[],"error":"too big","error_type":"RangeError","post":true})"},
      {R"("fn":"failPlain","args":[])",
       R"({"fn":"failPlain","args":[],"error":"just text","error_type":"Error","post":true})"},
      {R"("fn":"later","args":[{"$utf16":[55357]}])",
       R"({"fn":"later","args":[{"$utf16":[55357]}],"ok":{"$map":[[{"$utf16":[55357]},{"$set":[{"$bigint":"1"},{"$num":"NaN"}]}]]},"post":true})"},
      {R"("fn":"bytes","args":[{"$bytes":[1,255]}])",
       R"({"fn":"bytes","args":[{"$bytes":[1,255]}],"ok":[{"$bytes":[1,255]},{"$typed":{"kind":"Float64Array","values":[1.5,{"$num":"-Infinity"}]}}],"post":true})"},
      {R"("class":"Acc","ctor":[1],"calls":[{"method":"add","args":[2]},{"method":"fail","args":[]},{"method":"add","args":[3]}])",
       R"({"class":"Acc","ctor":[1],"calls":[{"method":"add","args":[2]},{"method":"fail","args":[]},{"method":"add","args":[3]}],"results":[{"ok":true},{"ok":3},{"error":"no","error_type":"Error"},{"ok":6}]})"},
      {R"("class":"Acc","ctor":[-1],"calls":[{"method":"add","args":[2]}])",
       R"({"class":"Acc","ctor":[-1],"calls":[{"method":"add","args":[2]}],"results":[{"error":"negative start","error_type":"TypeError"}]})"},
  };
  std::string inputs = "[";
  std::string want;
  std::string want_progress;
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (i > 0) inputs += ",";
    // The module path goes into the input alone; the expected lines do not repeat it.
    inputs += "{\"module\":\"" + unit.string() + "\"," + cases[i].input + "}";
    want += cases[i].line + "\n";
    // Progress holds one line per started case, with its zero-based index.
    want_progress += std::to_string(i) + "\n";
  }
  inputs += "]";

  // Pins the clock to the epoch, which is why `now` is expected to give 0 for both readings.
  BinaryRun run = record(inputs, {}, {}, {{"ZELVANE_NOW_MS", "0"}});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(out(), want);
  EXPECT_EQ(progress(), want_progress);
  // `shout` prints during its case; that text belongs in the line's `stdout` field and must not
  // leak out of the process.
  EXPECT_EQ(run.out, "") << "printed text reached the driver's own standard output";
}

// A guided run marks each line with whether its case reached an unreached line, keeps the
// coverage of the cases that did (and only theirs), and, given a patience, stops once that many
// cases in a row reached nothing new.
TEST_F(NodeRecordDriverTest, GuidedRunMarksTheCasesThatReachUnreachedLinesAndStopsWhenTired) {
  const std::filesystem::path unit = root() / "unit.mjs";
  write_file(unit,
             "export function pick(n) {\n"
             "  if (n === 7) {\n"
             "    return 'seven';\n"
             "  }\n"
             "  if (n === 9) {\n"
             "    return 'nine';\n"
             "  }\n"
             "  return 'other';\n"
             "}\n");
  const std::filesystem::path unreached = work() / "unreached.json";
  write_file(unreached, "{\"" + unit.string() + "\":[3,6]}");
  std::string inputs = "[";
  for (const int n : {1, 7, 7, 2, 3, 4, 9}) {
    if (inputs.size() > 1) inputs += ",";
    inputs +=
        R"({"module":")" + unit.string() + R"(","fn":"pick","args":[)" + std::to_string(n) + "]}";
  }
  inputs += "]";
  NodeRecordEnv env;
  env.unreached = unreached;
  env.guided_patience = 3;
  BinaryRun run = record(inputs, {}, env);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The second 7 reaches nothing new; the third miss in a row ends the run before the 4 and the
  // 9, which would have reached the other rare line. (A run whose lines are all reached ends too.)
  EXPECT_EQ(
      out(),
      "{\"fn\":\"pick\",\"args\":[1],\"ok\":\"other\",\"post\":true,\"reached_new\":false}\n"
      "{\"fn\":\"pick\",\"args\":[7],\"ok\":\"seven\",\"post\":true,\"reached_new\":true}\n"
      "{\"fn\":\"pick\",\"args\":[7],\"ok\":\"seven\",\"post\":true,\"reached_new\":false}\n"
      "{\"fn\":\"pick\",\"args\":[2],\"ok\":\"other\",\"post\":true,\"reached_new\":false}\n"
      "{\"fn\":\"pick\",\"args\":[3],\"ok\":\"other\",\"post\":true,\"reached_new\":false}\n");
  // Five starts for seven inputs: the cases after the stop are not even announced.
  EXPECT_EQ(progress(), "0\n1\n2\n3\n4\n");
  // Only the kept case's lines: those up to the rare return and the function's end, not the rest.
  std::string reached;
  std::string guided;
  // The files are found by prefix, because the rest of their names is not fixed here.
  for (const auto& entry : std::filesystem::directory_iterator(work() / "coverage")) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("ts-reached-")) reached = read_file(entry.path());
    if (name.starts_with("guided-")) guided = read_file(entry.path());
  }
  EXPECT_EQ(reached, "{\"" + unit.string() + "\":{\"reached\":[1,2,3,4,9]}}");
  EXPECT_NE(guided.find("\"url\":\"file://"), std::string::npos) << guided;
}

// No time is passed, and `run_command` drops an inherited one, so the module sees the real clock.
// The threshold of 1e12 milliseconds lies in 2001, far above a clock pinned at 0.
TEST_F(NodeRecordDriverTest, UnpinnedClockIsLeftAlone) {
  write_file(root() / "unit.mjs", "export function now() { return Date.now() > 1e12; }\n");
  BinaryRun run =
      record(R"([{"module":")" + (root() / "unit.mjs").string() + R"(","fn":"now","args":[]}])");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(out(), "{\"fn\":\"now\",\"args\":[],\"ok\":true,\"post\":true}\n");
}

// `one` is a named export and `two` a property of the default export, and both must be found.
// `three` is neither, so the run ends there and the fourth input, though valid, leaves no line.
TEST_F(NodeRecordDriverTest, MissingExportEndsTheRunWithStatusTwoAfterTheEarlierLines) {
  std::filesystem::path unit = root() / "unit.mjs";
  write_file(unit, "export function one() { return 1; }\nexport default { two: () => 2 };\n");
  const std::string m = "{\"module\":\"" + unit.string() + "\",";
  BinaryRun run = record("[" + m + R"("fn":"one","args":[]},)" + m + R"("fn":"two","args":[]},)" +
                         m + R"("fn":"three","args":[]},)" + m + R"("fn":"one","args":[]}])");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "three is not a function exported by " + unit.string() +
                         "\nzelvane-missing-export three\n");
  EXPECT_EQ(out(),
            "{\"fn\":\"one\",\"args\":[],\"ok\":1,\"post\":true}\n"
            "{\"fn\":\"two\",\"args\":[],\"ok\":2,\"post\":true}\n");
  // The failing case is announced as well, so progress has one entry more than the output has
  // lines.
  EXPECT_EQ(progress(), "0\n1\n2\n");

  // A missing class is reported in its own words but with the same final marker line and status.
  run = record("[" + m + R"("class":"Nope","ctor":[],"calls":[]}])");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err,
            "Nope is not a class exported by " + unit.string() + "\nzelvane-missing-export Nope\n");
}

// Where the runner takes marks, each case's start is a "#" line of the output, the last line is
// followed by a mark too, and a call that ends the run leaves its own mark last.
TEST_F(NodeRecordDriverTest, MarksInTheOutputAnnounceEachCase) {
  std::filesystem::path unit = root() / "unit.mjs";
  write_file(unit,
             "export function one() { return 1; }\nexport function bye() { process.exit(5); }\n");
  const std::string m = "{\"module\":\"" + unit.string() + "\",";
  const std::map<std::string, std::string> marks{{"ZELVANE_PROGRESS_MARKS", "1"}};
  BinaryRun run = record("[" + m + R"("fn":"one","args":[]},)" + m + R"("fn":"one","args":[]}])",
                         {}, {}, marks);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The closing `#1` repeats the last index after its line, which tells a finished last case from
  // one that was started and did not return.
  EXPECT_EQ(out(),
            "#0\n{\"fn\":\"one\",\"args\":[],\"ok\":1,\"post\":true}\n"
            "#1\n{\"fn\":\"one\",\"args\":[],\"ok\":1,\"post\":true}\n#1\n");

  run = record("[" + m + R"("fn":"one","args":[]},)" + m + R"("fn":"bye","args":[]},)" + m +
                   R"("fn":"one","args":[]}])",
               {}, {}, marks);
  EXPECT_EQ(run.exit_code, 5);
  // `bye` exits inside its call: its mark `#1` is written, no line follows, and the third input is
  // not reached.
  EXPECT_EQ(out(), "#0\n{\"fn\":\"one\",\"args\":[],\"ok\":1,\"post\":true}\n#1\n");
}

// A long run hands its lines to a writer thread once that is up and its starts to the runner's
// slot: marks or slot, every case is announced, and an exit in the last case leaves every line
// before it, in order, with nothing of the marks' protocol left among them. Kept in memory that
// a thread writes out (lazy), the same lines end with the mark that they were all written.
TEST_F(NodeRecordDriverTest, ALongRunLeavesEveryLineAndItsLastStartHoweverItEnds) {
  std::filesystem::path unit = root() / "unit.mjs";
  write_file(unit,
             "export function wait(ms) { const end = Date.now() + ms; while (Date.now() < end); }\n"
             "export function id(x) { return x; }\n"
             "export function loud() { console.log('x'.repeat(9 << 20)); }\n"
             "export function bye() { process.exit(5); }\n");
  const std::string m = "{\"module\":\"" + unit.string() + "\",";
  const std::filesystem::path slot = work() / "record-progress-slot";
  // Offers the driver both ways of announcing a start, marks in the output and the eight-byte
  // slot. The checks below accept either one for a given case.
  const std::map<std::string, std::string> shared{{"ZELVANE_PROGRESS_MARKS", "1"},
                                                  {"ZELVANE_PROGRESS_SLOT", slot.string()}};
  constexpr std::size_t kCases = 3000;
  // Four combinations, lazy or not and ending normally or by `process.exit`. They share the files
  // of one fixture, so the slot is reset in each round.
  for (const bool lazy : {false, true})
    for (const bool exits : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "lazy " << lazy << ", exits " << exits);
      std::map<std::string, std::string> env = shared;
      if (lazy) env.emplace("ZELVANE_PROGRESS_LAZY", "1");
      // Eight zero bytes mean that no start has been counted yet.
      write_file(slot, std::string(8, '\0'));
      // The busy wait of 300 ms gives the writer thread time to come up while the first case still
      // runs, so later cases can go through it.
      std::string inputs = "[" + m + R"("fn":"wait","args":[300]})";
      std::string lines =
          "{\"fn\":\"wait\",\"args\":[300],\"ok\":{\"$undefined\":true},\"post\":true}\n";
      for (std::size_t i = 1; i < kCases; ++i) {
        // `bye` takes the place of the last `id` case and adds nothing to `lines`, because the
        // process ends inside the call.
        if (i == kCases - 1 && exits) {
          inputs += "," + m + R"("fn":"bye","args":[]})";
        } else if (i == 1500) {
          // Prints 9 << 20, or 9437184, characters in one case. No line is expected for it; a mark
          // with the word `output` stands in its place.
          inputs += "," + m + R"("fn":"loud","args":[]})";
        } else {
          inputs += "," + m + R"("fn":"id","args":[)" + std::to_string(i) + "]}";
          lines += "{\"fn\":\"id\",\"args\":[" + std::to_string(i) +
                   "],\"ok\":" + std::to_string(i) + ",\"post\":true}\n";
        }
      }
      const BinaryRun run = record(inputs + "]", {}, {}, env);
      EXPECT_EQ(run.exit_code, exits ? 5 : 0) << run.err;
      std::string kept;
      std::set<std::string> marked;
      std::size_t highest = 0;
      const std::string text = out();
      // Splits the output into recorded lines and marks. Bare marks such as `#12` count towards
      // the highest index, and those with a second word are also kept whole for comparison.
      for (const std::string_view line : split_on(text, '\n')) {
        if (line.empty()) continue;
        if (!line.starts_with('#')) {
          kept.append(line).append("\n");
          continue;
        }
        const std::vector<std::string_view> words = split_whitespace(line.substr(1));
        highest = std::max<std::size_t>(highest, std::stoul(std::string(words.at(0))));
        if (words.size() > 1) marked.insert(std::string(line));
      }
      // Compares the lines with the marks taken out, so a lost, doubled, reordered or broken line
      // shows up wherever it is.
      EXPECT_EQ(kept, lines);
      std::set<std::string> want_marked{"#1500 output"};
      // Lazy runs must close with `#2999 flushed`, even when the last case exits the process.
      if (lazy) want_marked.insert("#" + std::to_string(kCases - 1) + " flushed");
      EXPECT_EQ(marked, want_marked);
      if (lazy) {
        EXPECT_TRUE(text.ends_with(" flushed\n")) << text.substr(text.size() - 200);
      }
      const std::string count = read_file(slot);
      ASSERT_EQ(count.size(), 8u);
      std::uint64_t started = 0;
      // Reads the slot as a little-endian number by going from the last byte to the first: B8 0B
      // followed by zeros gives 0x0BB8, or 3000.
      for (std::size_t i = 8; i-- > 0;)
        started = started << 8 | static_cast<unsigned char>(count[i]);
      // The slot holds a count and marks hold an index, so a count of 3000 means case 2999 was
      // started. A zero count is kept at 0, since subtracting from it would wrap around. Whichever
      // way announced more must have got to the last case.
      EXPECT_EQ(std::max<std::uint64_t>(highest, started == 0 ? 0 : started - 1), kCases - 1);
    }
}

// Killed outright, a lazy run leaves what its thread had written: the lines of the first cases in
// order, no line of a case it had not marked, and no mark that they were all written.
TEST_F(NodeRecordDriverTest, ALazyRunKilledOutrightLeavesAPrefixWithoutTheFlushedMark) {
  std::filesystem::path unit = root() / "unit.mjs";
  write_file(unit,
             "export function id(x) { return x; }\n"
             "export function die() { process.kill(process.pid, 'SIGKILL'); }\n");
  const std::string m = "{\"module\":\"" + unit.string() + "\",";
  // Many quick cases, so that the kill can arrive while lines are still waiting in memory. How
  // many were written by then varies, and the test accepts any prefix, even an empty one.
  constexpr std::size_t kCases = 20000;
  std::string inputs = "[";
  std::string lines;
  for (std::size_t i = 0; i < kCases; ++i) {
    inputs += m + R"("fn":"id","args":[)" + std::to_string(i) + "]},";
    lines += "{\"fn\":\"id\",\"args\":[" + std::to_string(i) + "],\"ok\":" + std::to_string(i) +
             ",\"post\":true}\n";
  }
  // SIGKILL cannot be handled, so the driver gets no chance to write out what is left.
  inputs += m + R"("fn":"die","args":[]}])";
  const BinaryRun run =
      record(inputs, {}, {}, {{"ZELVANE_PROGRESS_MARKS", "1"}, {"ZELVANE_PROGRESS_LAZY", "1"}});
  // Just a failure is required, because the exact status depends on how the runner reports a
  // signal.
  EXPECT_NE(run.exit_code, 0);
  std::string kept;
  std::size_t highest = 0;
  const std::string text = out();
  for (const std::string_view line : split_on(text, '\n')) {
    if (line.empty()) continue;
    // Stops the test at once: with that mark present, the output would claim to be complete.
    ASSERT_EQ(line.find("flushed"), std::string_view::npos);
    if (line.starts_with('#'))
      highest = std::max<std::size_t>(highest, std::stoul(std::string(line.substr(1))));
    else
      kept.append(line).append("\n");
  }
  EXPECT_TRUE(lines.starts_with(kept));
  // A mark precedes its case's line, so mark `#k` follows exactly k lines, those of cases 0 to
  // k-1. Equality means the written part ends after a mark and before that case's line; a further
  // line without the next mark would make the count one too high.
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), static_cast<std::ptrdiff_t>(highest));
}

// Covers four kinds of specifier in one module, so the single result array shows which file each
// import was resolved to.
TEST_F(NodeRecordDriverTest, ResolvesAliasesWorkspacePackagesAndJsNamesOfOtherFiles) {
  write_file(root() / "src" / "util.mjs", "export const where = 'wildcard';\n");
  // `@app/util` matches both the wildcard and the exact alias, and `src/util.mjs` exists too. The
  // exact alias must win although the wildcard is listed first.
  write_file(root() / "special" / "util.mjs", "export const where = 'exact';\n");
  write_file(root() / "src" / "other.mjs", "export const where = 'other';\n");
  write_file(root() / "packages" / "shared" / "src" / "index.mjs",
             "export const pkg = 'shared';\n");
  write_file(root() / "lib.mjs", "export const lib = 'lib';\n");
  write_file(root() / "unit.mjs",
             "import { where } from '@app/util';\n"
             "import { where as other } from '@app/other';\n"
             "import { pkg } from '@ws/shared';\n"
             "import { lib } from './lib.js';\n"
             "export function all() { return [where, other, pkg, lib]; }\n");
  NodeRecordEnv env;
  // The targets carry no extension, so the hook also has to find the `.mjs` files behind them.
  env.paths_json = R"([["@app/*",[")" + (root() / "src").string() + R"(/*"]],["@app/util",[")" +
                   (root() / "special" / "util").string() + R"("]]])";
  // The package name maps to a folder, and the import is expected to land on the `index.mjs`
  // inside it.
  env.workspace_json =
      R"({"@ws/shared":")" + (root() / "packages" / "shared" / "src").string() + R"("})";
  BinaryRun run = record(
      R"([{"module":")" + (root() / "unit.mjs").string() + R"(","fn":"all","args":[]}])", {}, env);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(out(),
            "{\"fn\":\"all\",\"args\":[],\"ok\":[\"exact\",\"other\",\"shared\",\"lib\"],"
            "\"post\":true}\n");
}

TEST_F(NodeRecordDriverTest, BarePackagesComeFromTheResolveFromFolder) {
  std::filesystem::path elsewhere = scratch_.path() / "elsewhere";
  // `"type":"module"` makes Node load `index.js` as an ES module, which its `export default`
  // needs.
  write_file(elsewhere / "node_modules" / "leftpad" / "package.json",
             R"({"name":"leftpad","type":"module","main":"index.js"})");
  write_file(elsewhere / "node_modules" / "leftpad" / "index.js",
             "export default (s) => ' ' + s;\n");
  write_file(root() / "unit.mjs",
             "import pad from 'leftpad';\nexport function f(s) { return pad(s); }\n");
  const std::string inputs =
      R"([{"module":")" + (root() / "unit.mjs").string() + R"(","fn":"f","args":["x"]}])";
  // The package lies outside the folders Node searches from the unit, so the run must fail without
  // help. This shows that the success below comes from `resolve_from`.
  EXPECT_NE(record(inputs).exit_code, 0);
  NodeRecordEnv env;
  env.resolve_from = elsewhere;
  BinaryRun run = record(inputs, {}, env);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(out(), "{\"fn\":\"f\",\"args\":[\"x\"],\"ok\":\" x\",\"post\":true}\n");
}

TEST_F(NodeRecordDriverTest, TypeScriptUnitRunsThroughTheTsLoader) {
  std::optional<std::filesystem::path> loader =
      find_ts_loader(std::filesystem::path(ZELVANE_SOURCE_DIR) / "deps");
  // The loader is an optional install, so its absence skips the test instead of failing it.
  if (!loader)
    GTEST_SKIP() << "tsx is not installed in deps/node_modules (run scripts/install-deps)";
  // An enum produces run-time code, so removing the types alone would not be enough to run this
  // module. The unit also imports it as `./lib.js`, which has to lead to `lib.ts`.
  write_file(root() / "lib.ts", "export enum Colour { Red = 'red' }\n");
  write_file(root() / "unit.ts",
             "import { Colour } from './lib.js';\n"
             "export function paint(times: number): string { return Colour.Red.repeat(times); }\n");
  NodeRecordOptions options;
  options.ts_loader = *loader;
  BinaryRun run =
      record(R"([{"module":")" + (root() / "unit.ts").string() + R"(","fn":"paint","args":[2]}])",
             options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(out(), "{\"fn\":\"paint\",\"args\":[2],\"ok\":\"redred\",\"post\":true}\n");
}

// Compares complete argument lists, since the position of a flag matters as much as its presence.
TEST(NodeRecordCommandTest, FlagsAndArgumentsComeInTheirOrder) {
  ScratchDir scratch;
  // The space in the folder name makes the register URL need percent-encoding.
  NodeDriverFiles files = write_node_record_driver(scratch.path() / "w d");
  // Uses the canonical path, as the command does; a scratch folder reached through a symbolic link
  // would otherwise give a different URL.
  const std::string url = file_url_of_path(std::filesystem::canonical(files.register_hook));
  struct Case {
    NodeRecordOptions options;
    std::vector<std::string> want_flags;
  };
  // Among the combinations, transformation without Node's support yields just the warnings flag,
  // and transformation with strip-types repeats that flag. The loader comes after the register
  // script and before the extra arguments, and switching the hooks off drops the register import
  // altogether.
  const Case cases[] = {
      {{}, {"--import=" + url}},
      {{.node_args = {"--import=tsx", "--stack-size=2000"}},
       {"--import=" + url, "--import=tsx", "--stack-size=2000"}},
      {{.node_needs_strip_types_flag = true},
       {"--experimental-strip-types", "--no-warnings=ExperimentalWarning", "--import=" + url}},
      {{.transform_types = true, .node_supports_transform_types = true},
       {"--experimental-transform-types", "--no-warnings=ExperimentalWarning", "--import=" + url}},
      {{.transform_types = true, .node_needs_strip_types_flag = true},
       {"--no-warnings=ExperimentalWarning", "--experimental-strip-types",
        "--no-warnings=ExperimentalWarning", "--import=" + url}},
      {{.node_args = {"--trace-warnings"}, .ts_loader = std::filesystem::path("/t/loader.mjs")},
       {"--import=" + url, "--import=file:///t/loader.mjs", "--trace-warnings"}},
      {{.node_args = {"--trace-warnings"}, .resolve_hooks = false}, {"--trace-warnings"}},
  };
  for (const Case& c : cases) {
    // The input and output paths need not exist, because the command merely passes them on; the
    // register script is the file that gets resolved.
    process::Command command = node_record_command(files, c.options, {}, "/in.json", "/out.jsonl");
    std::vector<std::string> want = c.want_flags;
    want.insert(want.end(), {files.record.string(), "/in.json", "/out.jsonl"});
    EXPECT_EQ(command.program, "node");
    EXPECT_EQ(command.args, want);
  }
}

TEST(NodeRecordCommandTest, EnvironmentInItsOrderAndResolveFromOnlyWhenGiven) {
  ScratchDir scratch;
  NodeDriverFiles files = write_node_record_driver(scratch.path());
  NodeRecordEnv env{.coverage_dir = "/c/coverage", .paths_json = "[[\"a\",[\"b\"]]]"};
  // Renders a removal as `<removed>`, so that an explicit removal can be told from a variable the
  // command does not touch.
  auto names = [](const process::Command& command) {
    std::vector<std::string> out;
    for (const auto& change : command.env)
      out.push_back(change.name + "=" + change.value.value_or("<removed>"));
    return out;
  };
  // An unguided command removes both guided variables explicitly, so values inherited from a
  // parent process cannot turn a plain run into a guided one.
  EXPECT_EQ(names(node_record_command(files, {}, env, "i", "o")),
            (std::vector<std::string>{"NODE_V8_COVERAGE=/c/coverage", "ZELVANE_UNREACHED=<removed>",
                                      "ZELVANE_GUIDED_PATIENCE=<removed>",
                                      "ZELVANE_PATHS=[[\"a\",[\"b\"]]]", "ZELVANE_WORKSPACE={}"}));
  env.resolve_from = "/r";
  EXPECT_EQ(names(node_record_command(files, {}, env, "i", "o")).back(), "ZELVANE_RESOLVE_FROM=/r");
  // A guided run measures each case itself: Node's own measure is off.
  env.unreached = "/u.json";
  // The coverage folder moves to `ZELVANE_GUIDED_COVERAGE`. The patience is still 0 here, which
  // counts as none, so its variable is removed even though the run is guided.
  const std::vector<std::string> guided = names(node_record_command(files, {}, env, "i", "o"));
  EXPECT_EQ(
      std::vector<std::string>(guided.begin(), guided.begin() + 4),
      (std::vector<std::string>{"NODE_V8_COVERAGE=<removed>", "ZELVANE_GUIDED_COVERAGE=/c/coverage",
                                "ZELVANE_UNREACHED=/u.json", "ZELVANE_GUIDED_PATIENCE=<removed>"}));
}

// Nothing is written at these paths, so finding the canonical path fails and the command is not
// built.
TEST(NodeRecordCommandTest, MissingRegisterFileIsAResolvingError) {
  NodeDriverFiles files{"/nowhere/record.mjs", "/nowhere/resolve.mjs", "/nowhere/register.mjs"};
  try {
    node_record_command(files, {}, {}, "i", "o");
    FAIL() << "expected an error";
  } catch (const Error& e) {
    // The context added around the cause must come first among the messages.
    EXPECT_EQ(e.messages().front(), "resolving /nowhere/register.mjs");
  }
}

// The hooks are left out only when every import of the unit's modules, followed through the
// files they name, is one Node resolves by itself.
TEST(NodeResolveHooksTest, ModulesNeedTheHooksWhenNodeCouldMissAnImport) {
  ScratchDir scratch;
  const std::filesystem::path root = scratch.path();
  write_file(root / "leaf.js", "export const leaf = 1;\n");
  write_file(root / "sub" / "deep.mjs", "import { leaf } from '../leaf.js';\nexport { leaf };\n");
  write_file(root / "bare.js", "export const bare = 1;\n");
  // The two files import each other, so the check has to remember visited files to finish.
  write_file(root / "cycle_a.js", "import './cycle_b.js';\nexport const a = 1;\n");
  write_file(root / "cycle_b.js", "import './cycle_a.js';\nexport const b = 1;\n");
  // Reached through another module: a clean starting file does not help when something it imports
  // cannot be parsed.
  write_file(root / "broken.js", "export const leaf = ;\n");
  write_file(root / "types.ts", "export const t: number = 1;\n");
  struct Case {
    std::string name;
    std::string text;
    bool needs;
  };
  // The false cases use built-ins, with or without `node:`, and relative paths with their full
  // extension. Each of the others adds one thing that Node alone might not load or that the check
  // cannot follow, such as a missing extension, a folder, an alias, an escape or a run-time load.
  const Case cases[] = {
      {"plain.js", "// imports nothing from elsewhere\nexport function f(x) { return x; }\n",
       false},
      {"builtins.mjs", "import fs from 'node:fs';\nimport path from 'path';\nexport const f = 1;\n",
       false},
      {"relative.js", "import { leaf } from './sub/deep.mjs';\nexport * from './leaf.js';\n",
       false},
      {"cycle.js", "import './cycle_a.js';\nexport const c = 1;\n", false},
      {"extensionless.js", "import { leaf } from './leaf';\nexport { leaf };\n", true},
      {"folder.js", "import x from './sub';\nexport { x };\n", true},
      {"missing.js", "import x from './gone.js';\nexport { x };\n", true},
      {"package.js", "import pad from 'leftpad';\nexport { pad };\n", true},
      {"alias.js", "import u from '@app/util';\nexport { u };\n", true},
      {"escaped.js", "import x from './le%61f.js';\nexport { x };\n", true},
      {"typescript.js", "export { t } from './types.ts';\n", true},
      {"dynamic.js", "export async function f() { return import('./leaf.js'); }\n", true},
      {"required.cjs", "const leaf = require('./leaf.js');\nmodule.exports = { leaf };\n", true},
      {"meta.js", "export const here = import.meta.resolve('./leaf.js');\n", true},
      {"through_broken.js", "import { leaf } from './broken.js';\nexport { leaf };\n", true},
      {"unit.ts", "export const t: number = 1;\n", true},
  };
  for (const Case& c : cases) {
    write_file(root / c.name, c.text);
    const std::vector<std::filesystem::path> modules{root / c.name};
    EXPECT_EQ(modules_need_resolve_hooks(modules), c.needs) << c.name;
  }
  // One module that needs the hooks is enough, even when the others do not.
  const std::vector<std::filesystem::path> several{root / "plain.js", root / "bare.js",
                                                   root / "package.js"};
  EXPECT_TRUE(modules_need_resolve_hooks(several));
  // A file that cannot be read must keep the hooks, since nothing is known about its imports.
  const std::vector<std::filesystem::path> absent{root / "nowhere.js"};
  EXPECT_TRUE(modules_need_resolve_hooks(absent));
}

TEST(NodeRecordDriverFilesTest, DriverTextsAreWrittenAsTheyAre) {
  ScratchDir scratch;
  // Neither `a` nor `b` exists yet, so this also covers creating the parent folders.
  NodeDriverFiles files = write_node_record_driver(scratch.path() / "a" / "b");
  EXPECT_EQ(read_file(files.record), node_record_driver_text());
  EXPECT_EQ(read_file(files.resolve), node_resolve_hook_text());
  // The hook is named relative to the register script's own URL, so both files must stay in the
  // same folder under these names.
  EXPECT_EQ(read_file(files.register_hook),
            "import { register } from 'node:module'\n"
            "register('./resolve.mjs', import.meta.url)\n");
  EXPECT_EQ(node_register_text().size(), 82u);
}

TEST(FileUrlTest, EncodesWhatAPathMayHold) {
  // Holds every kind of character that passes unencoded, the slash included.
  EXPECT_EQ(file_url_of_path("/a/b-c_d.e~/f.mjs"), "file:///a/b-c_d.e~/f.mjs");
  // A bare `%` would be read as the start of an escape, and `#` and `?` would cut the path off at
  // a fragment or query. The é is two bytes in UTF-8 and so becomes two escapes.
  EXPECT_EQ(file_url_of_path("/a b/%#?/é"), "file:///a%20b/%25%23%3F/%C3%A9");
}

}  // namespace
}  // namespace zelvane::harness
