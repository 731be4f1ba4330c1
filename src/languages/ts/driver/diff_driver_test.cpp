#include "languages/ts/driver/diff_driver.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "harness/case_runner.h"
#include "harness/common/protocol.h"
#include "json/read.h"
#include "json/write.h"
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

// A port whose functions agree or disagree with the recording below in the ways the driver must
// tell apart.
constexpr std::string_view kPort = R"(
export function pair() { return { b: 2, a: 1 }; }
export function typed() { throw new TypeError('bad'); }
export function custom() { throw new Error('parse failed'); }
export function widened() { throw new TypeError('not an Error'); }
export function panics() { const e = new Error('boom'); e.code = 'RUST_PANIC'; throw e; }
export function loud(x) { console.log('hi'); return x; }
export function random() { return Math.random(); }
export function chars(text) { return [...text].length; }
export function die() { process.kill(process.pid, 'SIGKILL'); }
export class Counter {
  constructor(start) { this.n = start; }
  add(k) { this.n += k; return this.n; }
}
)";

constexpr std::string_view kCases =
    R"({"fn":"pair","args":[],"ok":{"a":1,"b":2},"post":true}
{"fn":"typed","args":[],"error":"bad","error_type":"TypeError","post":true}
{"fn":"custom","args":[],"error":"other text","error_type":"ParseError","post":true}
{"fn":"widened","args":[],"error":"not an Error","error_type":"Error","post":true}
{"fn":"panics","args":[],"error":"boom","error_type":"Error","post":true}
{"fn":"typed","args":[],"error":"bad","post":true}

{"fn":"gone","args":[1],"ok":1,"post":true}
{"fn":"gone","args":[2],"ok":2,"post":true}
{"fn":"loud","args":[3],"ok":3}
{"fn":"loud","args":[3],"ok":3,"post":true}
{"class":"Counter","ctor":[1],"calls":[{"method":"add","args":[2]}],"results":[{"ok":true},{"ok":3}]}
{"class":"Counter","ctor":[1],"calls":[{"method":"add","args":[2]}],"results":[{"ok":true},{"ok":4}]}
{"class":"Missing","ctor":[],"calls":[],"results":[{"ok":true}]}
)";

class NodeDiffDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::find_program("node")) GTEST_SKIP() << "node is not installed";
    script_ = write_node_diff_driver(scratch_.path() / ".zelvane");
    write_file(scratch_.path() / "port.mjs", kPort);
  }

  // Replays `cases` and returns the summary the driver wrote.
  json::Value diff(std::string_view cases, std::string_view order, std::string_view errors,
                   std::map<std::string, std::string> env = {}) {
    write_file(scratch_.path() / "cases.jsonl", cases);
    BinaryOptions options;
    options.env = std::move(env);
    options.unset_env = {"ZELVANE_CASE"};
    if (!options.env.contains("ZELVANE_NOW_MS")) options.unset_env.push_back("ZELVANE_NOW_MS");
    const BinaryRun run = testing::run_program(
        testing::find_program("node").value_or("").string(),
        {script_.string(), (scratch_.path() / "port.mjs").string(),
         (scratch_.path() / "cases.jsonl").string(), (scratch_.path() / "out.json").string(),
         std::string(order), std::string(errors)},
        options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return json::parse(read_file(scratch_.path() / "out.json"));
  }

  ScratchDir scratch_;
  std::filesystem::path script_;
};

std::vector<std::string> failing_names(const json::Value& summary) {
  std::vector<std::string> names;
  for (const json::Value& m : summary.as_object().at("mismatches").as_array())
    names.push_back(m.as_object().at("fn").as_string());
  return names;
}

TEST_F(NodeDiffDriverTest, CountsAndNamesEveryKindOfDisagreement) {
  const json::Value keep = diff(kCases, "keep", "classes");
  EXPECT_EQ(keep.as_object().at("total").as_u64(), 13u);
  EXPECT_EQ(keep.as_object().at("passed").as_u64(), 5u);
  EXPECT_EQ(keep.as_object().at("failed").as_u64(), 8u);
  // A case printing what the recording did not print fails; an old case without post-call state
  // passes on its value. A missing function is named once and each of its cases fails with
  // {"missing": true}; a missing class fails its cases without a mismatch entry.
  EXPECT_EQ(json::to_string(keep.as_object().at("missing")), R"(["gone","Missing"])");
  EXPECT_EQ(failing_names(keep), (std::vector<std::string>{"pair", "widened", "panics", "gone",
                                                           "gone", "loud", "Counter"}));
  EXPECT_EQ(
      json::to_string(keep.as_object().at("mismatches").as_array()[3].as_object().at("actual")),
      R"({"missing":true})");
  EXPECT_EQ(
      json::to_string(keep.as_object().at("mismatches").as_array()[2].as_object().at("actual")),
      R"({"error":"Rust panic: boom","error_type":"Error"})");
  EXPECT_EQ(keep.as_object().at("untyped_errors").as_u64(), 1u);
  EXPECT_EQ(keep.as_object().at("legacy_cases").as_u64(), 1u);

  // Sorted keys accept the other order; compared messages refuse the custom error's text.
  const json::Value sorted = diff(kCases, "sort", "messages");
  EXPECT_EQ(failing_names(sorted), (std::vector<std::string>{"custom", "widened", "panics", "gone",
                                                             "gone", "loud", "Counter"}));
}

TEST_F(NodeDiffDriverTest, APrintingCaseAgreesOnlyWithTheSamePrintedText) {
  const json::Value summary = diff(R"({"fn":"loud","args":[1],"ok":1,"post":true,"stdout":"hi\n"}
{"fn":"loud","args":[2],"ok":2,"post":true,"stdout":"bye\n"}
)",
                                   "keep", "classes");
  EXPECT_EQ(summary.as_object().at("passed").as_u64(), 1u);
  EXPECT_EQ(
      json::to_string(summary.as_object().at("mismatches").as_array()[0].as_object().at("actual")),
      R"({"ok":2,"stdout":"hi\n"})");
}

TEST_F(NodeDiffDriverTest, EveryCaseDrawsTheSameRandomNumbersUnderAPin) {
  const json::Value summary = diff(R"({"fn":"random","args":[],"ok":0,"post":true}
{"fn":"random","args":[],"ok":0,"post":true}
)",
                                   "keep", "classes", {{"ZELVANE_NOW_MS", "0"}});
  const json::Array& mismatches = summary.as_object().at("mismatches").as_array();
  ASSERT_EQ(mismatches.size(), 2u);
  EXPECT_EQ(mismatches[0].as_object().at("actual"), mismatches[1].as_object().at("actual"));
}

// The cases file is read a block at a time: lines that cross a block's end, one longer than a
// block, characters of 2, 3 and 4 UTF-8 bytes cut by a block's end, blank lines between and a last
// line without its newline all reach the port as written (it counts their characters), and the
// positions from ZELVANE_DIFF_FROM to ZELVANE_DIFF_TO count the non-blank lines.
TEST_F(NodeDiffDriverTest, LinesAcrossTheReadBlocksReachThePortWhole) {
  const std::string pieces[] = {"a", "\u00e9", "\u20ac", "\U0001F600"};
  std::size_t count = 0;
  std::string cases;
  // The same file with one character more counted for the line longer than a block.
  std::string miscounted;
  // Lengths near a third of a block and one past two blocks, so that block ends fall at many
  // places within the lines and within their characters.
  for (const std::size_t bytes : {349'525u, 349'526u, 349'527u, 349'531u, 2'621'447u, 17u}) {
    std::string text;
    std::size_t characters = 0;
    for (; text.size() < bytes; ++characters)
      text += pieces[(characters * 7 + bytes) % 4];
    const std::string line =
        R"({"fn":"chars","args":[)" + json::to_string(json::Value(text)) + R"(],"ok":)";
    cases += line + std::to_string(characters) + R"(,"post":true})";
    const std::size_t counted = bytes > (1u << 21) ? characters + 1 : characters;
    miscounted += line + std::to_string(counted) + R"(,"post":true})";
    const std::string_view end = ++count % 2 ? "\n\n" : "\n";
    if (bytes != 17u) {
      cases += end;
      miscounted += end;
    }
  }
  const json::Value all = diff(cases, "keep", "classes");
  EXPECT_EQ(all.as_object().at("total").as_u64(), count);
  EXPECT_EQ(all.as_object().at("passed").as_u64(), count);

  const json::Value some =
      diff(cases, "keep", "classes", {{"ZELVANE_DIFF_FROM", "1"}, {"ZELVANE_DIFF_TO", "5"}});
  EXPECT_EQ(some.as_object().at("total").as_u64(), 4u);
  EXPECT_EQ(some.as_object().at("passed").as_u64(), 4u);

  const json::Value wrong = diff(miscounted, "keep", "classes");
  EXPECT_EQ(wrong.as_object().at("failed").as_u64(), 1u);
}

// Where the harness offers its shared slot and buffer, each case's start is a store into the slot
// and its line a copy into the buffer: a port that kills node outright, so that nothing of the
// driver runs after it, leaves behind its own start and the lines of every case before it, the
// same lines the driver writes where nothing is shared. A buffer too small for them all goes out
// to the results file when full, and a line longer than the whole buffer goes there straight.
// Where the native module that maps them is missing, the driver writes as where nothing is shared.
// Each line, read as the harness reads it, carries its case's counts: those of an old case without
// post-call state and of an error recorded without its type too.
TEST_F(NodeDiffDriverTest, ACaseKillingNodeLeavesEveryLineBeforeItBehind) {
  const std::string long_text(3000, 'x');
  const std::string cases = fmt::format(
      "{{\"fn\":\"chars\",\"args\":[\"ab\"],\"ok\":2,\"post\":true}}\n"
      "{{\"fn\":\"chars\",\"args\":[\"{0}\"],\"ok\":1,\"post\":true}}\n"
      "{{\"fn\":\"chars\",\"args\":[\"\u00e9t\u00e9\"],\"ok\":3,\"post\":true}}\n"
      "{{\"fn\":\"gone\",\"args\":[],\"ok\":1,\"post\":true}}\n"
      "{{\"fn\":\"chars\",\"args\":[\"\u20ac\"],\"ok\":2,\"post\":true}}\n"
      "{{\"fn\":\"chars\",\"args\":[\"ab\"],\"ok\":2}}\n"
      "{{\"fn\":\"typed\",\"args\":[],\"error\":\"bad\",\"post\":true}}\n"
      "{{\"fn\":\"die\",\"args\":[],\"ok\":0,\"post\":true}}\n"
      "{{\"fn\":\"chars\",\"args\":[\"ab\"],\"ok\":2,\"post\":true}}\n",
      long_text);
  write_file(scratch_.path() / "cases.jsonl", cases);
  const std::filesystem::path results = scratch_.path() / "results";
  const std::filesystem::path slot = scratch_.path() / "slot";
  const std::filesystem::path buffer = scratch_.path() / "buffer";
  // Runs the cases into `results`, with the slot and a buffer of `capacity` bytes when given.
  const auto run = [&](std::optional<std::size_t> capacity) {
    std::filesystem::remove(results);
    BinaryOptions options;
    options.env = {{"ZELVANE_DIFF_RESULTS", results.string()}, {"ZELVANE_PROGRESS_MARKS", "1"}};
    options.unset_env = {"ZELVANE_CASE", "ZELVANE_NOW_MS", "ZELVANE_DIFF_FROM", "ZELVANE_DIFF_TO",
                         "ZELVANE_PROGRESS"};
    if (capacity) {
      write_file(slot, std::string(8, '\0'));
      write_file(buffer, std::string(16 + *capacity, '\0'));
      options.env["ZELVANE_PROGRESS_SLOT"] = slot.string();
      options.env["ZELVANE_PROGRESS_BUFFER"] = buffer.string();
    } else {
      options.unset_env.push_back("ZELVANE_PROGRESS_SLOT");
      options.unset_env.push_back("ZELVANE_PROGRESS_BUFFER");
    }
    const BinaryRun ran =
        testing::run_program(testing::find_program("node").value_or("").string(),
                             {script_.string(), (scratch_.path() / "port.mjs").string(),
                              (scratch_.path() / "cases.jsonl").string(),
                              (scratch_.path() / "out.json").string(), "keep", "classes"},
                             options);
    EXPECT_EQ(ran.exit_code, 128 + 9) << ran.err;
    return read_part_file(results, capacity ? buffer : scratch_.path() / "no-buffer");
  };

  const PartFile written = run(std::nullopt);
  EXPECT_EQ(written.marks.highest, 7u);
  std::vector<std::string_view> lines = split_on(written.lines, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  ASSERT_EQ(lines.size(), 7u) << written.lines;
  std::vector<std::uint64_t> passed;
  std::vector<std::uint64_t> failed;
  std::vector<std::uint64_t> legacy;
  std::vector<std::uint64_t> untyped;
  std::vector<std::size_t> mismatches;
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(json::parse(lines[i]).as_object().at("position").as_u64(), i);
    const DriverSummary part = parse_driver_summary(lines[i]);
    EXPECT_EQ(part.total, 1u) << lines[i];
    passed.push_back(part.passed);
    failed.push_back(part.failed);
    legacy.push_back(part.legacy_cases);
    untyped.push_back(part.untyped_errors);
    mismatches.push_back(part.mismatches.size());
    missing.insert(missing.end(), part.missing.begin(), part.missing.end());
  }
  EXPECT_EQ(passed, (std::vector<std::uint64_t>{1, 0, 1, 0, 0, 1, 1}));
  EXPECT_EQ(failed, (std::vector<std::uint64_t>{0, 1, 0, 1, 1, 0, 0}));
  EXPECT_EQ(legacy, (std::vector<std::uint64_t>{0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(untyped, (std::vector<std::uint64_t>{0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(mismatches, (std::vector<std::size_t>{0, 1, 0, 1, 1, 0, 0}));
  EXPECT_EQ(missing, (std::vector<std::string>{"gone"}));

  for (const std::size_t capacity : {std::size_t{1} << 20, std::size_t{300}, std::size_t{60}}) {
    const PartFile shared = run(capacity);
    EXPECT_EQ(shared.lines, written.lines) << "capacity " << capacity;
    EXPECT_EQ(read_progress_slot(slot), 7u) << "capacity " << capacity;
    // The lines that fit went nowhere but the buffer.
    if (capacity == std::size_t{1} << 20) {
      EXPECT_EQ(std::filesystem::file_size(results), 0u);
    }
  }

  // Without the native module the slot and buffer stay untouched, and each line is written.
  std::filesystem::remove(script_.parent_path() / kNodeSharedMapFile);
  const PartFile unmapped = run(std::size_t{1} << 20);
  EXPECT_EQ(unmapped.lines, written.lines);
  EXPECT_EQ(unmapped.marks.highest, 7u);
  EXPECT_EQ(read_progress_slot(slot), std::nullopt);
}

}  // namespace
}  // namespace zelvane::harness
