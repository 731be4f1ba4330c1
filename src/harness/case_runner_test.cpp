#include "harness/case_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/error.h"
#include "json/read.h"
#include "json/write.h"
#include "process/cancel.h"
#include "process/sandbox.h"
#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// A record driver whose behaviour on each input is chosen by the input's `fn`:
//   ok           writes its line
//   crash        exits 3 without a line
//   crash_after  writes its line, then exits 3
//   exit0        exits 0 without a line
//   invalid      is marked invalid and not run
//   skip         writes no line
//   garbage      writes a line that is not JSON
//   partial      writes half a line, then exits 0
//   hang         starts a grandchild that records its pid, then both sleep
//   fail         prints "ImportError: nope" and exits 1
//   once         writes its line the first time, exits 2 on any later run
//   die_early    (as first input) prints "bad" and exits 4 before announcing any case
//   long         writes a line longer than `kRecordedLineLimit`
// With FAKE_SLOT set it announces each case by a store into the shared progress slot, as a
// driver that maps it does, and writes only the marks of invalid inputs to the progress file.
// With FAKE_MARKS set it marks each case, and each invalid input, with a "#" line of its output
// file, and ends that file with a mark of the last case. With FAKE_BUFFER set as well it announces
// each case through the slot and keeps its lines and marks in the shared buffer, writing them out
// when the next would take it past FAKE_BUFFER bytes. Offered ZELVANE_PROGRESS_LAZY with marks,
// it keeps its lines and marks in memory as a driver with a writing thread does: a hang writes
// them all out, a crash all but the last 200 writes, and the end all of them and "flushed".
constexpr std::string_view kFakeDriver = R"PY(
import json, mmap, os, struct, subprocess, sys, time
inputs = json.load(open(sys.argv[2]))
progress = open(os.environ["ZELVANE_PROGRESS"], "a")
slot = None
marks = bool(os.environ.get("FAKE_MARKS"))
class Buffered:
    def __init__(self, path, limit):
        self.file = open(path, "ab")
        self.limit = limit
        with open(os.environ["ZELVANE_PROGRESS_BUFFER"], "r+b") as f:
            self.map = mmap.mmap(f.fileno(), 0)
    def write(self, text):
        data = text.encode()
        before, held = struct.unpack_from("<QQ", self.map, 0)
        if held + len(data) > self.limit:
            self.file.write(self.map[16:16 + held]); self.file.flush()
            struct.pack_into("<Q", self.map, 8, 0)
            before += held; held = 0
            struct.pack_into("<Q", self.map, 0, before)
        self.map[16 + held:16 + held + len(data)] = data
        struct.pack_into("<Q", self.map, 8, held + len(data))
    def flush(self): pass
class Lazy:
    def __init__(self, path):
        self.file = open(path, "a")
        self.held = []
    def write(self, text): self.held.append(text)
    def flush(self): pass
    def out(self, keep):
        self.file.write("".join(self.held[:keep])); self.file.flush()
lazy = None
if os.environ.get("FAKE_BUFFER"):
    out = Buffered(sys.argv[3], int(os.environ["FAKE_BUFFER"]))
elif marks and os.environ.get("ZELVANE_PROGRESS_LAZY") == "1":
    out = lazy = Lazy(sys.argv[3])
else:
    out = open(sys.argv[3], "a")
def mark(text):
    if marks: out.write("#" + text + "\n"); out.flush()
    else: progress.write(text + "\n"); progress.flush()
if os.environ.get("FAKE_SLOT") or os.environ.get("FAKE_BUFFER"):
    with open(os.environ["ZELVANE_PROGRESS_SLOT"], "r+b") as f:
        slot = mmap.mmap(f.fileno(), 8)
here = os.path.dirname(os.path.abspath(__file__))
if inputs and inputs[0]["fn"] == "die_early":
    sys.stderr.write("bad\n"); sys.exit(4)
def line(case):
    out.write(json.dumps({"fn": case["fn"], "args": case["args"], "ok": 1}, separators=(",", ":")) + "\n")
    out.flush()
for i, case in enumerate(inputs):
    fn = case["fn"]
    if fn == "invalid":
        mark(f"{i} invalid"); continue
    if slot is not None: slot[0:8] = struct.pack("<Q", i + 1)
    else: mark(f"{i}")
    if fn == "ok": line(case)
    elif fn == "crash":
        if lazy: lazy.out(max(0, len(lazy.held) - 200))
        sys.exit(3)
    elif fn == "crash_after": line(case); sys.exit(3)
    elif fn == "exit0": sys.exit(0)
    elif fn == "skip": pass
    elif fn == "garbage": out.write("not json\n"); out.flush()
    elif fn == "partial": out.write('{"fn":"partial"'); out.flush(); sys.exit(0)
    elif fn == "hang":
        if lazy: lazy.out(len(lazy.held))
        subprocess.Popen([sys.executable, "-c",
            "import os,sys,time; open(sys.argv[1],'a').write(str(os.getpid())+'\\n'); time.sleep(600)",
            os.path.join(here, "grandchild.pids")])
        time.sleep(600)
    elif fn == "fail": sys.stderr.write("ImportError: nope\n"); sys.exit(1)
    elif fn == "long":
        out.write(json.dumps({"fn": fn, "args": case["args"], "ok": "x" * (1 << 20)}) + "\n")
        out.flush()
    elif fn == "once":
        marker = os.path.join(here, "once.marker")
        if os.path.exists(marker): sys.exit(2)
        open(marker, "w").close(); line(case)
if marks and inputs: mark(f"{len(inputs) - 1}")
if lazy:
    lazy.out(len(lazy.held))
    if inputs: lazy.file.write(f"#{len(inputs) - 1} flushed\n")
)PY";

constexpr std::string_view kLabel = "fake driver";

json::Value input(std::string_view fn, int arg) {
  return json::Object{{"fn", fn}, {"args", json::Array{arg}}};
}

std::vector<json::Value> inputs_of(std::initializer_list<std::string_view> fns) {
  std::vector<json::Value> inputs;
  int arg = 0;
  for (const std::string_view fn : fns)
    inputs.push_back(input(fn, arg++));
  return inputs;
}

// A work folder with the fake driver beside it.
struct FakeRun {
  testing::ScratchDir scratch;
  fs::path work_dir = scratch.path() / "work";
  fs::path out_path = scratch.path() / "cases.jsonl";
  fs::path script = scratch.path() / "driver.py";
  int starts = 0;
  // What the runner hands back of the recording it wrote, unless `keep` is false.
  std::string kept;
  bool keep = true;

  FakeRun() { write_file(script, kFakeDriver); }

  std::vector<json::Value> run(std::span<const json::Value> inputs,
                               const std::optional<fs::path>& sandbox = std::nullopt,
                               std::span<const std::string_view> batch_omits = {},
                               std::span<const std::string> input_texts = {},
                               bool lazy_marks = false) {
    return run_cases(
        inputs, work_dir, out_path, sandbox, kLabel,
        [&](std::string_view mode, const fs::path& in, const fs::path& out) {
          ++starts;
          process::Command command("python3");
          command.arg(script).arg(mode).arg(in).arg(out);
          return command;
        },
        batch_omits, input_texts, nullptr, keep ? &kept : nullptr, {}, lazy_marks);
  }

  // `run` over a list of the inputs' texts, as a record of `--inputs` lines hands it.
  std::vector<json::Value> run_list(const CaseList& inputs,
                                    std::span<const std::string_view> batch_omits,
                                    std::span<const std::string_view> batch_carried,
                                    bool lazy_marks) {
    return run_cases(
        inputs, work_dir, out_path, std::nullopt, kLabel,
        [&](std::string_view mode, const fs::path& in, const fs::path& out) {
          ++starts;
          process::Command command("python3");
          command.arg(script).arg(mode).arg(in).arg(out);
          return command;
        },
        batch_omits, {}, nullptr, &kept, batch_carried, lazy_marks);
  }

  std::string file(std::string_view name) const { return read_file(work_dir / name); }

  // The `fn` and first argument of every recorded line, e.g. "ok0 ok1".
  std::string recorded() const {
    std::string text;
    for (const json::Line& line : json::parse_lines(read_file(out_path))) {
      if (!text.empty()) text += ' ';
      text += line.value.find("fn")->as_string() +
              json::to_string(line.value.find("args")->as_array().at(0));
    }
    return text;
  }
};

std::string dropped_json(std::size_t generated,
                         std::initializer_list<std::pair<std::string_view, json::Value>> cases) {
  std::vector<DroppedCase> dropped;
  for (const auto& [kind, in] : cases)
    dropped.push_back(make_dropped_case(kind, in));
  std::string text = "{\"generated\":" + std::to_string(generated) + ",\"dropped\":[";
  for (std::size_t i = 0; i < dropped.size(); ++i)
    text += (i ? "," : "") + json::to_string(to_json(dropped[i]));
  return text + "]}";
}

TEST(CaseRunner, HangingCaseTimesOutWithItsProcessTreeAndTheRestIsReplayed) {
  testing::EnvGuard env;
  env.set("ZELVANE_CASE_TIMEOUT", "0.5");
  FakeRun fake;
  const auto inputs = inputs_of({"ok", "ok", "ok", "hang", "ok", "ok", "ok", "ok", "ok", "ok"});

  const std::vector<json::Value> timed_out = fake.run(inputs);

  ASSERT_EQ(timed_out.size(), 1u);
  EXPECT_EQ(timed_out[0], inputs[3]);
  EXPECT_EQ(fake.file("timed-out.json"), R"([{"fn":"hang","args":[3]}])");
  EXPECT_EQ(fake.recorded(), "ok0 ok1 ok2 ok4 ok5 ok6 ok7 ok8 ok9");
  std::vector<json::Value> second_batch = {inputs[0], inputs[1], inputs[2]};
  second_batch.insert(second_batch.end(), inputs.begin() + 4, inputs.end());
  EXPECT_EQ(fake.file("record-inputs.json"), values_json_text(second_batch));
  EXPECT_EQ(fake.file("dropped.json"), R"({"generated":10,"dropped":[]})");
  EXPECT_EQ(fake.kept, read_file(fake.out_path));
  EXPECT_EQ(fake.starts, 2);
  // The driver's own child went with it.
  const std::vector<pid_t> grandchildren =
      testing::wait_for_pids(fake.scratch.path() / "grandchild.pids", 1);
  ASSERT_EQ(grandchildren.size(), 1u);
  EXPECT_TRUE(testing::wait_until_gone(grandchildren));
}

// The watch reads only the end of the progress file: a hang after thousands of announced cases
// is still put on the case that hangs.
TEST(CaseRunner, HangAfterALongProgressFileTimesOutTheHangingCase) {
  testing::EnvGuard env;
  env.set("ZELVANE_CASE_TIMEOUT", "0.5");
  FakeRun fake;
  std::vector<json::Value> inputs;
  for (int i = 0; i < 2000; ++i)
    inputs.push_back(input("ok", i));
  inputs.push_back(input("hang", 2000));
  inputs.push_back(input("ok", 2001));

  const std::vector<json::Value> timed_out = fake.run(inputs);

  ASSERT_EQ(timed_out.size(), 1u);
  EXPECT_EQ(timed_out[0], inputs[2000]);
  EXPECT_EQ(json::parse_lines(read_file(fake.out_path)).size(), 2001u);
  EXPECT_EQ(fake.starts, 2);
}

TEST(CaseRunner, CrashesDropTheRunningInputUnlessItsLineWasWritten) {
  struct Case {
    std::initializer_list<std::string_view> fns;
    std::string recorded;
    std::vector<std::size_t> dropped_ended;  // inputs dropped as ending the process
  };
  const Case cases[] = {
      {{"ok", "crash", "ok"}, "ok0 ok2", {1}},
      {{"ok", "crash_after", "ok"}, "ok0 crash_after1 ok2", {}},
      {{"crash", "ok", "crash", "ok"}, "ok1 ok3", {0, 2}},
  };
  for (const Case& c : cases) {
    FakeRun fake;
    const auto inputs = inputs_of(c.fns);
    EXPECT_TRUE(fake.run(inputs).empty());
    EXPECT_EQ(fake.recorded(), c.recorded);
    // Lines replayed by a later attempt are in the kept bytes once, as in the file.
    EXPECT_EQ(fake.kept, read_file(fake.out_path)) << c.recorded;
    std::vector<DroppedCase> want;
    for (const std::size_t i : c.dropped_ended)
      want.push_back(make_dropped_case(kDroppedEndedProcess, inputs[i]));
    const std::optional<DroppedFile> got = read_dropped_cases(fake.work_dir);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->generated, inputs.size());
    ASSERT_EQ(got->dropped.size(), want.size()) << c.recorded;
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(got->dropped[i].input, want[i].input) << c.recorded;
  }
}

// A driver that announces its cases through the shared slot, or through marks among its output
// lines, or keeps its lines and marks in the shared buffer (writing them out now and then, or
// never), has its hangs, crashes and invalid inputs put on the right case, every line it kept
// before a crash or a hang recorded, and no mark recorded.
TEST(CaseRunner, CasesAnnouncedThroughTheSlotOrMarksAreBlamedAsThroughTheFile) {
  struct Way {
    std::string name;
    std::vector<std::pair<std::string, std::string>> env;
  };
  const Way ways[] = {
      {"slot", {{"FAKE_SLOT", "1"}}},
      {"marks", {{"FAKE_MARKS", "1"}}},
      {"buffer written out", {{"FAKE_MARKS", "1"}, {"FAKE_BUFFER", "40"}}},
      {"buffer kept", {{"FAKE_MARKS", "1"}, {"FAKE_BUFFER", "1000000"}}},
  };
  for (const Way& w : ways) {
    const std::string& way = w.name;
    testing::EnvGuard env;
    env.set("ZELVANE_CASE_TIMEOUT", "0.5");
    for (const auto& [name, value] : w.env)
      env.set(name, value);
    FakeRun fake;
    const auto inputs = inputs_of(
        {"ok", "hang", "ok", "invalid", "ok", "crash", "ok", "crash_after", "ok", "partial"});

    const std::vector<json::Value> timed_out = fake.run(inputs);

    ASSERT_EQ(timed_out.size(), 1u) << way;
    EXPECT_EQ(timed_out[0], inputs[1]) << way;
    EXPECT_EQ(fake.recorded(), "ok0 ok2 ok4 ok6 crash_after7 ok8") << way;
    EXPECT_EQ(fake.file("dropped.json"), dropped_json(10, {{kDroppedUnfit, inputs[3]},
                                                           {kDroppedEndedProcess, inputs[5]},
                                                           {kDroppedSkipped, inputs[9]}}))
        << way;
    EXPECT_EQ(fake.starts, 4) << way;
  }
}

// A driver that keeps its lines in memory loses the last of them when it dies without writing them
// out: the cases from its last mark run again, so the crash is put on its own case and every
// line is recorded once; a hang, written out, is blamed as it would be. Below the batch size
// that is offered it, the driver writes as it goes.
TEST(CaseRunner, ALazyDriverThatDiesMidwayLosesNoCase) {
  testing::EnvGuard env;
  env.set("ZELVANE_CASE_TIMEOUT", "0.5");
  env.set("FAKE_MARKS", "1");
  for (const std::size_t count : {kLazyMarksBatch + 8, std::size_t{3000}}) {
    SCOPED_TRACE(count);
    FakeRun fake;
    const std::size_t crash = count / 2;
    const std::size_t hang = count - 3;
    std::vector<json::Value> inputs;
    std::string want;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view fn = i == crash ? "crash" : i == hang ? "hang" : "ok";
      inputs.push_back(input(fn, static_cast<int>(i)));
      if (fn == "ok") want += (want.empty() ? "ok" : " ok") + std::to_string(i);
    }
    const std::vector<json::Value> timed_out = fake.run(inputs, std::nullopt, {}, {}, true);
    ASSERT_EQ(timed_out.size(), 1u);
    EXPECT_EQ(timed_out[0], inputs[hang]);
    EXPECT_TRUE(fake.recorded() == want) << "not every ok input is recorded once, in order";
    EXPECT_TRUE(fake.kept == read_file(fake.out_path));
    EXPECT_EQ(fake.file("dropped.json"),
              dropped_json(count, {{kDroppedEndedProcess, inputs[crash]}}));
    // The lazy attempt, its rerun up to the crash, then one attempt each after the crash and the
    // hang.
    EXPECT_EQ(fake.starts, count >= kLazyMarksBatch ? 4 : 3);
  }
}

// A recording that its runner writes out from a temporary file, never holding it whole, is the
// one a runner that keeps it writes: lines of many blocks, marks and a buffer taken out, the
// lines of a replay once, and a line too long to keep left out.
TEST(CaseRunner, ARecordingWrittenInPiecesIsTheOneKeptWhole) {
  struct Way {
    std::string name;
    std::vector<std::pair<std::string, std::string>> env;
    bool long_line;
  };
  const Way ways[] = {
      {"file", {}, false},
      {"file with a long line", {}, true},
      {"marks", {{"FAKE_MARKS", "1"}}, false},
      {"buffer", {{"FAKE_MARKS", "1"}, {"FAKE_BUFFER", "300000"}}, false},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    testing::EnvGuard env;
    for (const auto& [name, value] : w.env)
      env.set(name, value);
    std::vector<json::Value> inputs;
    for (int i = 0; i < 40000; ++i)
      inputs.push_back(input(i == 30000 ? "crash" : w.long_line && i == 35000 ? "long" : "ok", i));
    FakeRun whole;
    FakeRun pieces;
    pieces.keep = false;
    const std::vector<json::Value> whole_timed_out = whole.run(inputs);
    const std::vector<json::Value> pieces_timed_out = pieces.run(inputs);
    EXPECT_EQ(pieces_timed_out, whole_timed_out);
    EXPECT_EQ(pieces_timed_out.size(), w.long_line ? 1u : 0u);
    EXPECT_TRUE(read_file(pieces.out_path) == read_file(whole.out_path));
    EXPECT_EQ(json::parse_lines(read_file(pieces.out_path)).size(), w.long_line ? 39998u : 39999u);
    EXPECT_EQ(pieces.file("dropped.json"), whole.file("dropped.json"));
    EXPECT_EQ(pieces.file("timed-out.json"), whole.file("timed-out.json"));
    // Nothing but the results is left beside the recording.
    std::vector<std::string> beside;
    for (const fs::directory_entry& entry : fs::directory_iterator(pieces.scratch.path()))
      beside.push_back(entry.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"cases.jsonl", "driver.py", "work"}));
  }
}

// A long batch, written in pieces, is the replayed inputs and then the rest, in order.
TEST(CaseRunner, LongBatchesKeepTheirOrder) {
  FakeRun fake;
  std::vector<json::Value> inputs;
  for (int i = 0; i < 9000; ++i)
    inputs.push_back(input(i == 6000 ? "crash" : "ok", i));
  fake.run(inputs);
  std::vector<json::Value> second(inputs.begin(), inputs.begin() + 6000);
  second.insert(second.end(), inputs.begin() + 6001, inputs.end());
  EXPECT_EQ(fake.file("record-inputs.json"), values_json_text(second));
  EXPECT_EQ(json::parse_lines(read_file(fake.out_path)).size(), 8999u);
}

// Members the driver never reads stay out of its batch, but the inputs keep them: the dropped
// inputs are named by the whole input.
TEST(CaseRunner, OmittedMembersStayOutOfTheBatchOnly) {
  FakeRun fake;
  std::vector<json::Value> inputs;
  for (const std::string_view fn : {"ok", "crash", "ok"})
    inputs.push_back(json::Object{{"fn", fn}, {"module", "/m.js"}, {"args", json::Array{1}}});
  static constexpr std::string_view kOmits[] = {"module"};
  fake.run(inputs, std::nullopt, kOmits);
  EXPECT_EQ(fake.file("record-inputs.json"), R"([{"fn":"ok","args":[1]},{"fn":"ok","args":[1]}])");
  EXPECT_EQ(fake.file("dropped.json"), dropped_json(3, {{kDroppedEndedProcess, inputs[1]}}));
}

// The texts handed in stand for the inputs not yet run; a replay writes its inputs out again.
TEST(CaseRunner, GivenTextsStandForTheInputsNotYetRun) {
  FakeRun fake;
  std::vector<json::Value> inputs;
  for (const std::string_view fn : {"ok", "crash", "ok", "ok"})
    inputs.push_back(json::Object{{"fn", fn}, {"args", json::Array{1.5}}});
  const std::vector<std::string> texts = {R"({"fn":"ok","args":[1.50]})", "",
                                          R"({"fn":"ok","args":[15e-1]})", ""};
  fake.run(inputs, std::nullopt, {}, texts);
  EXPECT_EQ(fake.file("record-inputs.json"),
            R"([{"fn":"ok","args":[1.5]},{"fn":"ok","args":[15e-1]},{"fn":"ok","args":[1.5]}])");
  EXPECT_EQ(fake.recorded(), "ok1.5 ok1.5 ok1.5");
  EXPECT_EQ(fake.file("dropped.json"), dropped_json(4, {{kDroppedEndedProcess, inputs[1]}}));
}

TEST(CaseRunner, EarlyExitLeavesTheRestNotRunAndTheStartedOneSkipped) {
  FakeRun fake;
  const auto inputs = inputs_of({"ok", "ok", "ok", "ok", "exit0", "ok", "ok", "ok"});
  fake.run(inputs);
  EXPECT_EQ(fake.recorded(), "ok0 ok1 ok2 ok3");
  EXPECT_EQ(fake.file("dropped.json"), dropped_json(8, {{kDroppedNotRun, inputs[5]},
                                                        {kDroppedNotRun, inputs[6]},
                                                        {kDroppedNotRun, inputs[7]},
                                                        {kDroppedSkipped, inputs[4]}}));
}

TEST(CaseRunner, InvalidInputsAreDroppedAndNeverReplayed) {
  FakeRun fake;
  // The second attempt replays input 0 (prefix 1): input 4 is batch index 3, and its mark
  // "3 invalid" is input 2 of that attempt's own inputs. The third attempt must not replay it.
  const auto inputs = inputs_of({"ok", "crash", "ok", "ok", "invalid", "crash", "ok"});
  fake.run(inputs);
  EXPECT_EQ(fake.recorded(), "ok0 ok2 ok3 ok6");
  EXPECT_EQ(fake.file("dropped.json"), dropped_json(7, {{kDroppedEndedProcess, inputs[1]},
                                                        {kDroppedUnfit, inputs[4]},
                                                        {kDroppedEndedProcess, inputs[5]}}));
  EXPECT_EQ(fake.file("record-inputs.json"),
            values_json_text(std::vector{inputs[0], inputs[2], inputs[3], inputs[6]}));
}

TEST(CaseRunner, PartialLastLineIsNeverRecorded) {
  FakeRun fake;
  const auto inputs = inputs_of({"ok", "partial"});
  fake.run(inputs);
  EXPECT_EQ(read_file(fake.out_path), "{\"fn\":\"ok\",\"args\":[0],\"ok\":1}\n");
  EXPECT_EQ(fake.file("dropped.json"), dropped_json(2, {{kDroppedSkipped, inputs[1]}}));
}

TEST(CaseRunner, EmptyInputsStartNoDriverAndWriteEmptyResults) {
  FakeRun fake;
  EXPECT_TRUE(fake.run({}).empty());
  EXPECT_EQ(fake.starts, 0);
  EXPECT_EQ(read_file(fake.out_path), "");
  EXPECT_EQ(fake.file("timed-out.json"), "[]");
  EXPECT_EQ(fake.file("dropped.json"), R"({"generated":0,"dropped":[]})");
}

TEST(CaseRunner, FailuresEndTheRunWithTheirMessages) {
  struct Case {
    std::initializer_list<std::string_view> fns;
    std::string message;
  };
  const Case cases[] = {
      // The same start-up failure twice in a row stops the run instead of trying every input.
      {{"fail", "fail", "fail", "fail"}, "fake driver failed (exit status: 1):\nImportError: nope"},
      // No progress line at all.
      {{"die_early", "ok"}, "fake driver failed (exit status: 4):\nbad"},
      // Every attempt failed without recording a line: the last failure is reported.
      {{"crash", "crash"}, "fake driver failed (exit status: 3):\n"},
      // The replayed input 0 behaves differently the second time.
      {{"once", "crash", "ok"},
       "fake driver stopped on a case it had already recorded when it ran the cases before "
       "input 2 again (that input had stopped it): the original does not do the same on the "
       "same inputs, so its recording could not go on:\n"},
  };
  for (const Case& c : cases) {
    FakeRun fake;
    const auto inputs = inputs_of(c.fns);
    try {
      fake.run(inputs);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const Error& e) {
      EXPECT_EQ(e.render(), c.message);
    }
    EXPECT_FALSE(fs::exists(fake.out_path)) << c.message;
    EXPECT_FALSE(fs::exists(fake.work_dir / "dropped.json")) << c.message;
    EXPECT_FALSE(fs::exists(fake.work_dir / "timed-out.json")) << c.message;
  }
}

TEST(CaseRunner, CancelledCallIsRefusedBeforeAnyDriverRuns) {
  {
    FakeRun fake;
    auto token = std::make_shared<process::CancelToken>();
    token->cancel();
    const process::CurrentTokenScope scope(token);
    const auto inputs = inputs_of({"ok"});
    try {
      fake.run(inputs);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.render(), "fake driver was stopped: the call was cancelled");
    }
    EXPECT_EQ(fake.starts, 0);
  }
}

// True when a live process has `text` among its arguments (a zombie has none).
bool process_running_with(const std::string& text) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
    std::ifstream file(entry.path() / "cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
    if (cmdline.find(text) != std::string::npos) return true;
  }
  return false;
}

// A sandboxed run records as an open one does, crashes included, while the driver cannot write
// beside itself (the repository's place here).
TEST(CaseRunner, SandboxedDriverRecordsButCannotWriteOutsideItsFolders) {
  try {
    process::require_sandbox();
  } catch (const Error& e) {
    GTEST_SKIP() << e.render();
  }
  testing::EnvGuard env;
  env.set("ZELVANE_CASE_TIMEOUT", "1");
  FakeRun fake;
  const auto inputs = inputs_of({"ok", "crash", "once", "hang", "ok"});
  const std::vector<json::Value> timed_out = fake.run(inputs, fake.scratch.path());
  EXPECT_EQ(json::to_string(json::Value(json::Array(timed_out.begin(), timed_out.end()))),
            R"([{"fn":"hang","args":[3]}])");
  EXPECT_EQ(read_file(fake.out_path),
            "{\"fn\":\"ok\",\"args\":[0],\"ok\":1}\n{\"fn\":\"ok\",\"args\":[4],\"ok\":1}\n");
  // The hanging driver was ended inside the sandbox, not only bubblewrap around it.
  EXPECT_FALSE(process_running_with(fake.script.string()));
  EXPECT_FALSE(fs::exists(fake.scratch.path() / "once.marker"));
  const std::string dropped = fake.file("dropped.json");
  EXPECT_NE(dropped.find("\"function\":\"crash\""), std::string::npos) << dropped;
  EXPECT_NE(dropped.find("\"function\":\"once\""), std::string::npos) << dropped;
}

TEST(CaseRunner, ClassifyMatchesLinesToInputsAndReportsOnlyTheMissingCount) {
  const auto inputs = inputs_of({"f", "f", "f", "f"});
  const auto line = [&](std::size_t i) {
    return json::to_string(
               json::Object{{"fn", "f"}, {"args", json::Array{static_cast<int>(i)}}, {"ok", 1}}) +
           "\n";
  };
  struct Case {
    std::string lines;
    std::set<std::size_t> invalid;
    std::vector<std::pair<std::string_view, std::size_t>> want;
    std::set<std::size_t> loud = {};
  };
  const Case cases[] = {
      {line(0) + line(2) + line(3), {}, {{kDroppedSkipped, 1}}},
      {"nope\nnada\n", {}, {{kDroppedSkipped, 0}, {kDroppedSkipped, 1}}},
      {line(0) + line(3), {1}, {{kDroppedUnfit, 1}, {kDroppedSkipped, 2}}},
      {line(0) + line(1) + line(2) + line(3), {}, {}},
      {line(0) + line(3), {1, 2}, {{kDroppedOutputLimit, 1}, {kDroppedUnfit, 2}}, {1}},
  };
  for (const Case& c : cases) {
    std::vector<DroppedCase> dropped;
    classify_case_result(inputs, 4, c.lines, 4, c.invalid, dropped, c.loud);
    ASSERT_EQ(dropped.size(), c.want.size()) << c.lines;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(dropped[i].kind, c.want[i].first) << c.lines;
      EXPECT_EQ(dropped[i].input, make_dropped_case("", inputs[c.want[i].second]).input) << c.lines;
    }
  }
}

TEST(CaseRunner, SameCaseComparesNamesAndArgumentsIgnoringKeyOrder) {
  const auto parse = [](std::string_view text) { return json::parse(text); };
  EXPECT_TRUE(same_case(parse(R"({"fn":"f","args":[{"a":1,"b":2}]})"),
                        parse(R"({"fn":"f","args":[{"b":2,"a":1}],"ok":3})")));
  EXPECT_FALSE(same_case(parse(R"({"fn":"f","args":[1]})"), parse(R"({"fn":"f","args":[1.0]})")));
  EXPECT_FALSE(same_case(parse(R"({"fn":"f","args":[],"kwargs":{"x":1}})"),
                         parse(R"({"fn":"f","args":[]})")));
  EXPECT_TRUE(same_case(parse(R"({"class":"C","ctor":[1],"calls":[],"args":[9]})"),
                        parse(R"({"class":"C","ctor":[1],"calls":[],"results":[]})")));
  EXPECT_FALSE(same_case(parse(R"({"fn":"f","args":[]})"), parse(R"({"fn":"g","args":[]})")));
}

TEST(CaseRunner, SharedProgressFilesReplaceStaleOnesAndRefuseAFolder) {
  testing::ScratchDir scratch;
  const fs::path slot = scratch.path() / "slot";
  const fs::path buffer = scratch.path() / "buffer";
  write_file(slot, "a stale slot that is longer than eight bytes");
  write_file(buffer, std::string(3 << 20, 'x'));
  reset_shared_progress(slot, buffer);
  EXPECT_EQ(read_file(slot), std::string(8, '\0'));
  EXPECT_FALSE(read_progress_slot(slot));
  const std::string held = read_file(buffer);
  EXPECT_EQ(held.size(), std::size_t{16} + (std::size_t{1} << 20));
  EXPECT_EQ(held.find_first_not_of('\0'), std::string::npos);

  // A folder where the slot goes, even an empty one, is an error, and it stays.
  fs::remove(slot);
  fs::create_directory(slot);
  EXPECT_THROW(reset_shared_progress(slot, buffer), Error);
  EXPECT_TRUE(fs::is_directory(slot));
}

TEST(CaseRunner, CaseTimeoutReadsPositiveFiniteSeconds) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  struct Case {
    std::optional<std::string> value;
    std::chrono::nanoseconds want;
  };
  const Case cases[] = {
      {std::nullopt, seconds(10)}, {"0", seconds(10)},         {"-1", seconds(10)},
      {"abc", seconds(10)},        {" 5", seconds(10)},        {"inf", seconds(10)},
      {"NaN", seconds(10)},        {"0.5", milliseconds(500)}, {"45", seconds(45)},
      {"1e3", seconds(1000)},      {"+2", seconds(2)},
  };
  for (const Case& c : cases) {
    testing::EnvGuard env;
    if (c.value)
      env.set("ZELVANE_CASE_TIMEOUT", *c.value);
    else
      env.unset("ZELVANE_CASE_TIMEOUT");
    EXPECT_EQ(case_timeout(), c.want) << c.value.value_or("unset");
  }
}

TEST(CaseRunner, StderrTailKeepsTheLast25Lines) {
  testing::ScratchDir scratch;
  std::string text;
  for (int i = 1; i <= 30; ++i)
    text += "line " + std::to_string(i) + "\r\n";
  write_file(scratch.path() / "err", text);
  const std::string tail = stderr_tail(scratch.path() / "err");
  EXPECT_TRUE(tail.starts_with("line 6\nline 7\n")) << tail;
  EXPECT_TRUE(tail.ends_with("\nline 30")) << tail;
  EXPECT_EQ(stderr_tail(scratch.path() / "missing"), "");
}

// Inputs held as texts run as the same inputs held as values: the same batches, lines, time-outs,
// replays and dropped inputs, whether the batch leaves out their module or carries it.
TEST(CaseRunner, InputsHeldAsTextsRunAsHeldValues) {
  testing::EnvGuard env;
  env.set("ZELVANE_CASE_TIMEOUT", "0.5");
  static constexpr std::string_view kModule[] = {"module"};
  struct Case {
    std::vector<std::string_view> fns;
    bool lazy_marks = false;
  };
  std::vector<std::string_view> long_run(kLazyMarksBatch + 4, "ok");
  long_run[100] = "crash";
  const Case cases[] = {
      {{"ok", "hang", "ok", "invalid", "ok", "crash", "ok", "crash_after", "ok", "skip", "ok", "ok",
        "hang", "ok"}},
      {{"ok", "exit0", "ok", "garbage", "ok"}},
      {{"ok", "ok", "partial"}},
      {long_run, true},
  };
  for (const Case& c : cases) {
    for (const bool carried : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.fns.size() << " inputs, carried " << carried);
      // The long run has no hang: a limit no case reaches keeps a busy machine's slow start of
      // its batch from timing out one of the two runs and not the other.
      if (c.lazy_marks) {
        env.set("FAKE_MARKS", "1");
        env.set("ZELVANE_CASE_TIMEOUT", "600");
      }
      std::vector<json::Value> values;
      CaseList texts = CaseList::of_texts();
      for (std::size_t i = 0; i < c.fns.size(); ++i) {
        // Two modules in turn, with a run of the same one, and a time-out that the later inputs
        // of its function outgrow.
        const std::string module = i % 5 < 3 ? "/a.js" : "/b.js";
        const json::Array args = c.fns[i] == "hang" || i == c.fns.size() - 1
                                     ? json::Array{static_cast<int>(i), 100000}
                                     : json::Array{static_cast<int>(i)};
        json::Object object{{"fn", c.fns[i]}, {"args", args}};
        texts.add(object, module);
        object.insert_or_assign("module", module);
        values.emplace_back(std::move(object));
      }
      const std::span<const std::string_view> omits =
          carried ? std::span<const std::string_view>() : kModule;
      const std::span<const std::string_view> carry =
          carried ? kModule : std::span<const std::string_view>();
      FakeRun held;
      FakeRun listed;
      const std::vector<json::Value> want =
          held.run_list(CaseList(values), omits, carry, c.lazy_marks);
      const std::vector<json::Value> got = listed.run_list(texts, omits, carry, c.lazy_marks);
      EXPECT_EQ(values_json_text(got), values_json_text(want));
      for (const std::string_view name : {"record-inputs.json", "dropped.json", "timed-out.json"})
        EXPECT_EQ(listed.file(name), held.file(name)) << name;
      EXPECT_TRUE(read_file(listed.out_path) == read_file(held.out_path));
      EXPECT_EQ(listed.starts, held.starts);
      if (c.lazy_marks) {
        env.unset("FAKE_MARKS");
        env.set("ZELVANE_CASE_TIMEOUT", "0.5");
      }
    }
  }
}

// Which later inputs of a function that timed out would run at least as long.
TEST(CaseRunner, OutgrowingATimedOutInput) {
  const json::Value stopped =
      json::parse(R"({"fn":"split","module":"m.py","args":[2,2147483647]})");
  struct Case {
    std::string_view input;
    bool outgrows;
  };
  const Case cases[] = {
      {R"({"fn":"split","module":"m.py","args":[7,2147483647]})", true},
      {R"({"fn":"split","module":"m.py","args":[0,9223372036854775807]})", true},
      {R"({"fn":"split","module":"m.py","args":[7,{"$num":"Infinity"}]})", true},
      {R"({"fn":"split","module":"m.py","args":[7,2147483646]})", false},
      {R"({"fn":"split","module":"m.py","args":[7,-2147483648]})", false},
      {R"({"fn":"split","module":"m.py","args":[7,{"$num":"NaN"}]})", false},
      {R"({"fn":"other","module":"m.py","args":[7,2147483647]})", false},
      {R"({"fn":"split","module":"n.py","args":[7,2147483647]})", false},
      {R"({"fn":"split","module":"m.py","args":[7,2147483647,1]})", false},
      {R"({"class":"split","module":"m.py","args":[7,2147483647]})", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outgrows_timed_out(json::parse(c.input), stopped), c.outgrows) << c.input;
  // Without a size among its numbers a time-out says nothing of the others.
  EXPECT_FALSE(outgrows_timed_out(json::parse(R"({"fn":"f","args":[8]})"),
                                  json::parse(R"({"fn":"f","args":[7]})")));
  EXPECT_FALSE(outgrows_timed_out(json::parse(R"({"fn":"f","args":["b",100000]})"),
                                  json::parse(R"({"fn":"f","args":["a",100000]})")));
}

}  // namespace
}  // namespace zelvane::harness
