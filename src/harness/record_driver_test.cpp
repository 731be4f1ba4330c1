#include "harness/record_driver.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "base/error.h"
#include "bridge/manifest.h"
#include "harness/case_runner.h"
#include "harness/dispatch.h"
#include "harness/driver_row.h"
#include "harness/dropped.h"
#include "json/read.h"
#include "process/probes.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

TEST(RecordDriver, NodeUnitIsRecordedAndACrashingInputDropped) {
  if (!process::probe_tool_version("node", std::array<std::string_view, 1>{"--version"}))
    GTEST_SKIP() << "node is not installed";
  testing::ScratchDir scratch;
  const fs::path module = scratch.path() / "repo" / "math.mjs";
  testing::write_file(module,
                      "export function add(a, b) { return a + b; }\n"
                      "export function boom() { process.exit(3); }\n");
  const fs::path crate = scratch.path() / "rust" / "math";
  model::Manifest manifest;
  manifest.root = scratch.path() / "repo";
  manifest.unit = "math.mjs";
  manifest.crate_name = "math";
  const auto call = [&](std::string_view fn, json::Array args) {
    return json::Value(
        json::Object{{"fn", fn}, {"args", std::move(args)}, {"module", module.string()}});
  };
  const std::vector<json::Value> inputs = {call("add", {1, 2}), call("boom", {}),
                                           call("add", {3, 4})};

  const fs::path cases = record_with_driver(RecordRequest{crate}, manifest, inputs);

  EXPECT_EQ(cases, crate / "cases.jsonl");
  const std::vector<json::Line> lines = json::parse_lines(testing::read_file(cases));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(*lines[0].value.find("ok"), json::Value(3));
  EXPECT_EQ(*lines[1].value.find("ok"), json::Value(7));
  const std::optional<DroppedFile> dropped = read_dropped_cases(crate / ".zelvane");
  ASSERT_TRUE(dropped.has_value());
  ASSERT_EQ(dropped->dropped.size(), 1u);
  EXPECT_EQ(dropped->dropped[0].kind, kDroppedEndedProcess);
  EXPECT_EQ(dropped->dropped[0].function, "boom");
  EXPECT_EQ(fs::file_size(crate / ".zelvane" / "register.mjs"), 82u);
}

// A unit of two modules whose loading notes the process that loaded it: which driver ran the
// cases, and whether any of the original ran at all.
class NodeEarlyDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!process::probe_tool_version("node", std::array<std::string_view, 1>{"--version"}))
      GTEST_SKIP() << "node is not installed";
    const std::string note =
        "import { appendFileSync } from 'node:fs';\n"
        "appendFileSync(new URL('loaded', import.meta.url), `${process.pid}\\n`);\n";
    testing::write_file(root() / "math.mjs",
                        note +
                            "export function twice(x) { return 2 * x; }\n"
                            "export function env() {\n"
                            "  return ['ZELVANE_PROGRESS_LAZY', 'ZELVANE_PROGRESS_LAZY_FROM']\n"
                            "    .map((name) => process.env[name] ?? null);\n"
                            "}\n"
                            "export class Acc {\n"
                            "  constructor(n) { this.n = n; }\n"
                            "  add(x) { this.n += x; return this.n; }\n"
                            "}\n");
    testing::write_file(root() / "text.mjs",
                        note + "export function shout(s) { return s + '!'; }\n");
    manifest_.root = root();
    manifest_.unit = "math.mjs";
    manifest_.language = Language::Ts;
    manifest_.crate_name = "math";
    for (const auto& [name, file] : {std::pair{"twice", "math.mjs"}, std::pair{"env", "math.mjs"},
                                     std::pair{"shout", "text.mjs"}}) {
      model::ExportedFn fn;
      fn.name = name;
      fn.file = file;
      manifest_.exports.push_back(fn);
    }
    model::ExportedClass cls;
    cls.name = "Acc";
    cls.file = "math.mjs";
    manifest_.classes.push_back(cls);
  }
  fs::path root() const { return scratch_.path() / "repo"; }
  fs::path crate() const { return scratch_.path() / "rust" / "math"; }
  std::string module(std::string_view file) const { return (root() / file).string(); }
  // The processes that loaded a module of the original, a line for each module each loaded.
  std::string loaded() const { return testing::read_file(root() / "loaded"); }

  // The inputs as the record keeps `lines` (JSON objects with their "file"), in pieces that
  // start at each of `cuts`.
  std::vector<CaseList> pieces_of(std::span<const std::string> lines,
                                  std::span<const std::size_t> cuts) const {
    std::vector<CaseList> pieces;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i == 0 || std::find(cuts.begin(), cuts.end(), i) != cuts.end())
        pieces.push_back(CaseList::of_texts());
      json::Object object = json::parse(lines[i]).as_object();
      const std::string file = object.find("file")->as_string();
      object.erase("file");
      pieces.back().add(object, module(file));
    }
    return pieces;
  }

  // Records `lines`, handed to a driver started early in the pieces that start at `cuts` when
  // `early` (some of them, to `fed` inputs, when given), else to none; returns the recording and
  // the inputs file.
  std::pair<std::string, std::string> record(std::span<const std::string> lines, bool early,
                                             std::span<const std::size_t> cuts = {},
                                             std::optional<std::size_t> fed = std::nullopt) {
    fs::remove_all(crate());
    std::vector<CaseList> pieces = pieces_of(lines, cuts);
    RecordRequest request{crate()};
    if (early) {
      request.early_driver = driver_row(Language::Ts).start_early(request, manifest_);
      EXPECT_NE(request.early_driver, nullptr);
      if (!request.early_driver) return {};
      started_ = static_cast<pid_t>(request.early_driver->spawned->child.id());
      std::size_t handed = 0;
      for (const CaseList& piece : pieces) {
        if (fed && handed >= *fed) break;
        request.early_driver->feed_list(piece);
        handed += piece.size();
      }
    }
    CaseList whole = CaseList::of_texts();
    for (CaseList& piece : pieces)
      whole.append(std::move(piece));
    request.cases = &whole;
    const fs::path cases = driver_row(Language::Ts).record(request, manifest_, {}, std::nullopt);
    // However it went, the driver started early was ended.
    if (early) {
      EXPECT_EQ(request.early_driver->spawned, nullptr);
    }
    return {testing::read_file(cases), testing::read_file(crate() / ".zelvane/record-inputs.json")};
  }

  testing::ScratchDir scratch_;
  model::Manifest manifest_;
  pid_t started_ = 0;
};

// Started before its inputs and handed them as they are read, in pieces that break a run of one
// function or a module's inputs, the driver records them as a driver reading the inputs file
// does, and that file is the same. Handed only some of them, it makes way for one that does.
TEST_F(NodeEarlyDriverTest, RecordsTheInputsItIsHandedAsTheInputsFileWould) {
  const std::vector<std::string> lines = {
      R"({"fn":"twice","args":[2],"file":"math.mjs"})",
      R"({"fn":"twice","args":[-7],"file":"math.mjs"})",
      R"({"fn":"shout","args":["a"],"file":"text.mjs"})",
      R"({"fn":"shout","args":["b"],"file":"text.mjs"})",
      R"({"class":"Acc","ctor":[1],"calls":[{"method":"add","args":[2]}],"file":"math.mjs"})",
      R"({"args":[5],"fn":"twice","file":"math.mjs"})",
      R"({"fn":"twice","module":"elsewhere","args":[6],"file":"math.mjs"})",
      R"({"fn":"shout","args":["c"],"file":"text.mjs"})",
      R"({"fn":"env","args":[],"file":"math.mjs"})"};
  const auto [want, want_inputs] = record(lines, false);
  ASSERT_NE(want.find(R"("ok":[null,null])"), std::string::npos) << want;
  ASSERT_EQ(std::count(want.begin(), want.end(), '\n'), 9);
  struct Case {
    std::vector<std::size_t> cuts;
    std::optional<std::size_t> fed;
    bool ran_early;
  };
  const Case cases[] = {
      {{}, {}, true},         // one piece
      {{1, 3, 8}, {}, true},  // a piece starts inside a run, one at a new module
      {{2, 5, 7}, {}, true},  // one starts at a plain call whose module changes
      {{3}, 3, false},        // only the first piece
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.cuts));
    fs::remove(root() / "loaded");
    const auto [got, got_inputs] = record(lines, true, c.cuts, c.fed);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got_inputs, want_inputs);
    const std::string pid = std::to_string(started_) + "\n";
    EXPECT_EQ(loaded() == pid + pid, c.ran_early) << loaded();
  }
}

// Not handed its inputs (generated ones), the driver is given the batch when the record runs it;
// a batch large enough has it keep its lines in memory, and either way the original sees the
// environment a driver started for its batch sees.
TEST_F(NodeEarlyDriverTest, TakesAWholeBatchLargeOrSmallAsTheInputsFileWould) {
  for (const std::size_t count : {std::size_t{3}, kLazyMarksBatch + 2}) {
    SCOPED_TRACE(count);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i + 1 < count; ++i)
      lines.push_back(fmt::format(R"({{"fn":"twice","args":[{}],"file":"math.mjs"}})", i));
    lines.push_back(R"({"fn":"env","args":[],"file":"math.mjs"})");
    const auto want = record(lines, false);
    EXPECT_NE(want.first.find(count > 3 ? R"("ok":["1",null])" : R"("ok":[null,null])"),
              std::string::npos);
    fs::remove(root() / "loaded");
    const auto got = record(lines, true, {}, 0);
    EXPECT_EQ(got.first, want.first);
    EXPECT_EQ(got.second, want.second);
    // Inputs of one of its two modules take the driver started for both all the same.
    EXPECT_EQ(loaded(), std::to_string(started_) + "\n");
  }
}

// A record that fails before the inputs are all there ends the waiting driver, handed some of
// them or none: nothing of the original has run, and no process is left.
TEST_F(NodeEarlyDriverTest, DroppedBeforeItsInputsEndItRunsNothingOfTheOriginal) {
  const std::vector<std::string> lines = {R"({"fn":"twice","args":[2],"file":"math.mjs"})"};
  for (const bool fed : {false, true}) {
    SCOPED_TRACE(fed);
    std::shared_ptr<EarlyDriver> early =
        driver_row(Language::Ts).start_early(RecordRequest{crate()}, manifest_);
    ASSERT_NE(early, nullptr);
    const pid_t pid = static_cast<pid_t>(early->spawned->child.id());
    if (fed) early->feed_list(pieces_of(lines, {}).front());
    // Waits until the driver blocks on its input, where one that loaded the original first would
    // have loaded it.
    const fs::path wchan = fmt::format("/proc/{}/wchan", pid);
    for (int i = 0; i < 1000 && testing::read_file(wchan).find("pipe") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    early.reset();
    EXPECT_FALSE(fs::exists(root() / "loaded"));
    EXPECT_NE(::kill(pid, 0), 0);
  }
}

json::Value python_call(std::string_view fn, json::Array args, const fs::path& module) {
  return json::Value(
      json::Object{{"fn", fn}, {"args", std::move(args)}, {"module", module.string()}});
}

std::vector<std::string> files_named(const fs::path& folder, std::string_view prefix) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(prefix))
      names.push_back(entry.path().filename().string());
  return names;
}

// The Python unit goes through driver.py and the case runner: one exact line per recorded
// case, the crash dropped and the run restarted after it, the pinned clock reaching the code,
// line coverage written, and no per-run file left behind.
TEST(RecordDriver, PythonUnitIsRecordedThroughTheCaseRunner) {
  if (!testing::find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  testing::ScratchDir scratch;
  const fs::path root = scratch.path() / "repo";
  const fs::path module = root / "calc.py";
  testing::write_file(root / "helper.py", "def twice(n):\n    return 2 * n\n");
  testing::write_file(module, R"(import os
import time

from helper import twice


def add(a, b=10):
    return a + b


def push(items, x):
    items.append(x)
    print("pushed", x)


def ratio(a, b):
    return a / b


def stamp():
    return time.time()


def quit():
    os._exit(3)


class Counter:
    def __init__(self, start):
        self.n = start

    def bump(self, by):
        self.n += by
        return twice(self.n)
)");
  const fs::path crate = scratch.path() / "rust" / "calc";
  model::Manifest manifest;
  manifest.root = root;
  manifest.unit = "calc.py";
  manifest.language = Language::Python;
  manifest.kind = model::BindingKind::Pyo3;
  manifest.crate_name = "calc-rs";
  for (const char* name : {"add", "push", "ratio", "stamp", "quit"})
    manifest.exports.push_back(model::ExportedFn{.name = name, .file = "calc.py"});
  manifest.classes.push_back(model::ExportedClass{.name = "Counter", .file = "calc.py"});
  fs::create_directories(crate);
  bridge::save_unit_manifest(manifest, crate);
  testing::write_file(crate / "pinned.json", R"({"now_ms": 1700000000000, "seed": 7})");

  json::Value with_kwargs = python_call("add", {1}, module);
  with_kwargs.as_object().insert_or_assign("kwargs", json::Object{{"b", 5}});
  const std::vector<json::Value> inputs = {
      python_call("add", {1, 2}, module),
      python_call("add", {1, json::Object{{"$undefined", true}}}, module),
      python_call("add", {"\u00e9", "x"}, module),
      python_call("add", {std::int64_t{9007199254740992}, 1}, module),
      python_call("ratio", {1, 0}, module),
      python_call("quit", {}, module),
      python_call("push", {json::Array{1}, 2}, module),
      with_kwargs,
      python_call("stamp", {}, module),
      json::Value(json::Object{
          {"class", "Counter"},
          {"ctor", json::Array{5}},
          {"calls", json::Array{json::Object{{"method", "bump"}, {"args", json::Array{2}}}}},
          {"module", module.string()}}),
  };

  const fs::path cases = record_with_driver(RecordRequest{crate}, manifest, inputs);

  EXPECT_EQ(cases, crate / "cases.jsonl");
  EXPECT_EQ(
      testing::read_file(cases),
      "{\"fn\": \"add\", \"args\": [1, 2], \"ok\": 3, \"post\": true}\n"
      "{\"fn\": \"add\", \"args\": [1, {\"$undefined\": true}], \"ok\": 11, \"post\": true}\n"
      "{\"fn\": \"add\", \"args\": [\"\u00e9\", \"x\"], \"ok\": \"\u00e9x\", \"post\": true}\n"
      "{\"fn\": \"add\", \"args\": [9007199254740992, 1], "
      "\"ok\": {\"$int\": \"9007199254740993\"}, \"post\": true}\n"
      "{\"fn\": \"ratio\", \"args\": [1, 0], "
      "\"error\": \"ZeroDivisionError: division by zero\", \"post\": true}\n"
      "{\"fn\": \"push\", \"args\": [[1], 2], \"ok\": null, \"post\": true, "
      "\"args_after\": [[1, 2], 2], \"stdout\": \"pushed 2\\n\"}\n"
      "{\"fn\": \"add\", \"args\": [1], \"kwargs\": {\"b\": 5}, \"ok\": 6, \"post\": true}\n"
      "{\"fn\": \"stamp\", \"args\": [], \"ok\": {\"$float\": \"1700000000.0\"}, "
      "\"post\": true}\n"
      "{\"class\": \"Counter\", \"ctor\": [5], "
      "\"calls\": [{\"method\": \"bump\", \"args\": [2]}], "
      "\"results\": [{\"ok\": true}, {\"ok\": 14}]}\n");

  const fs::path work = crate / ".zelvane";
  const std::optional<DroppedFile> dropped = read_dropped_cases(work);
  ASSERT_TRUE(dropped.has_value());
  EXPECT_EQ(dropped->generated, inputs.size());
  ASSERT_EQ(dropped->dropped.size(), 1u);
  EXPECT_EQ(dropped->dropped[0].kind, kDroppedEndedProcess);
  EXPECT_EQ(dropped->dropped[0].function, "quit");
  EXPECT_EQ(testing::read_file(work / "timed-out.json"), "[]");

  // Each driver process reports the lines it reached; the second one ran Counter.bump.
  const std::vector<std::string> reports = files_named(work / "coverage", "python-");
  ASSERT_FALSE(reports.empty());
  std::string coverage;
  for (const std::string& report : reports)
    coverage += testing::read_file(work / "coverage" / report);
  EXPECT_NE(coverage.find(fs::canonical(module).string()), std::string::npos) << coverage;

  EXPECT_TRUE(fs::exists(work / "driver.py"));
  EXPECT_FALSE(fs::exists(work / "recording.jsonl"));
  EXPECT_TRUE(files_named(work, "coverage-sources").empty());
  EXPECT_TRUE(files_named(work, "driver-").empty());
}

// A crate that `zelvane bridge` made for the example app's pricing.py (root given relative to
// the crate, a sibling module imported by the unit) records through its own manifest.
TEST(RecordDriver, BridgedPythonExampleIsRecorded) {
  if (!testing::find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  testing::ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(testing::source_path("examples/python-app"), repo, fs::copy_options::recursive);
  const testing::BinaryRun bridged = testing::run_zelvane({"bridge", repo.string(), "pricing.py"});
  ASSERT_EQ(bridged.exit_code, 0) << bridged.err;
  const fs::path crate = repo / "rust" / "pricing-rs";
  const model::Manifest manifest = bridge::read_unit_manifest(crate);
  const fs::path module = manifest.root / "pricing.py";
  const std::vector<json::Value> inputs = {
      python_call("total", {json::Array{1.5, 2.25}, json::Array{2, 4}}, module),
      python_call("apply_discount", {80, 25}, module),
      python_call("apply_discount", {200, 150}, module),
      python_call("split_evenly", {10, 3}, module),
      python_call("split_evenly", {1, 0}, module),
      python_call("sku", {"Big Box!", 12}, module),
  };

  const fs::path cases = record_with_driver(RecordRequest{crate}, manifest, inputs);

  EXPECT_EQ(
      testing::read_file(cases),
      "{\"fn\": \"total\", \"args\": [[1.5, 2.25], [2, 4]], "
      "\"ok\": {\"$float\": \"12.0\"}, \"post\": true}\n"
      "{\"fn\": \"apply_discount\", \"args\": [80, 25], \"ok\": {\"$float\": \"60.0\"}, "
      "\"post\": true}\n"
      "{\"fn\": \"apply_discount\", \"args\": [200, 150], "
      "\"error\": \"ValueError: percent out of range\", \"post\": true}\n"
      "{\"fn\": \"split_evenly\", \"args\": [10, 3], \"ok\": [4, 3, 3], \"post\": true}\n"
      "{\"fn\": \"split_evenly\", \"args\": [1, 0], "
      "\"error\": \"ZeroDivisionError: integer division or modulo by zero\", \"post\": true}\n"
      "{\"fn\": \"sku\", \"args\": [\"Big Box!\", 12], \"ok\": \"big-box-12\", "
      "\"post\": true}\n");
  const std::optional<DroppedFile> dropped = read_dropped_cases(crate / ".zelvane");
  ASSERT_TRUE(dropped.has_value());
  EXPECT_TRUE(dropped->dropped.empty());
}

TEST(RecordDriver, ListFilesRecursiveGivesFilesNotFolders) {
  testing::ScratchDir scratch;
  EXPECT_TRUE(list_files_recursive(scratch.path() / "missing").empty());
  testing::write_file(scratch.path() / "a.rs");
  testing::write_file(scratch.path() / "sub" / "b.rs");
  testing::write_file(scratch.path() / "sub" / "deeper" / "c.rs");
  std::vector<fs::path> files = list_files_recursive(scratch.path());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<fs::path>{scratch.path() / "a.rs", scratch.path() / "sub" / "b.rs",
                                          scratch.path() / "sub" / "deeper" / "c.rs"}));
  // A link back up is followed a bounded number of times, never for ever.
  fs::create_directory_symlink(scratch.path(), scratch.path() / "sub" / "loop");
  EXPECT_GT(list_files_recursive(scratch.path()).size(), 3u);
}

TEST(RecordDriver, ResolveFromIsCanonicalOrAnError) {
  testing::ScratchDir scratch;
  fs::create_directories(scratch.path() / "deps");
  EXPECT_EQ(resolve_from_path(scratch.path() / "deps" / ".." / "deps"),
            fs::canonical(scratch.path() / "deps"));
  try {
    resolve_from_path(scratch.path() / "nowhere");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(e.render().starts_with("resolving " + (scratch.path() / "nowhere").string()))
        << e.render();
  }
}

TEST(RecordDriver, UnitTempDirOnlyForCommandsWithoutAFolder) {
  process::Command with_dir("node");
  with_dir.current_dir("/tmp");
  EXPECT_EQ(unit_temp_dir(with_dir), std::nullopt);
  process::Command without("node");
  const std::optional<fs::path> dir = unit_temp_dir(without);
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(without.cwd, dir);
  EXPECT_TRUE(fs::is_directory(*dir));
  fs::remove_all(*dir);
}

}  // namespace
}  // namespace zelvane::harness
