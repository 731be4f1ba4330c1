// How a recording keeps going where the original runs long or big, seen from outside: the later
// inputs of a function that no smaller than one that timed out are left out unrun, a result too
// large to record is listed as such, on a terminal the count of cases shows while it runs, and a
// long Node batch whose original kills its own process or hangs midway keeps every other case.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// A Python unit whose `spread` builds a list as long as its second argument, as the example's
// `split_evenly` does, and whose `spin` never returns on a size of 100000 or more.
constexpr std::string_view kSizes = R"(def spread(cents: int, people: int) -> list[int]:
    return [cents // people] * people if people > 0 else []


def spin(size: int, step: int) -> int:
    while size >= 100000:
        pass
    return size + step
)";

struct SizesUnit {
  ScratchDir scratch;
  fs::path repo = scratch.path() / "repo";
  fs::path crate = repo / "rust" / "sizes-rs";
  std::optional<std::string> skip;

  SizesUnit() {
    if (!find_program("python3")) {
      skip = "python3 is not installed";
      return;
    }
    write_file(repo / "sizes.py", kSizes);
    const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "sizes.py"});
    if (bridge.exit_code != 0) throw std::runtime_error(bridge.err);
  }

  BinaryRun record(std::string_view inputs, BinaryOptions options = {}) const {
    write_file(scratch.path() / "inputs.jsonl", inputs);
    return run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                        (scratch.path() / "inputs.jsonl").string()},
                       options);
  }
};

TEST(RecordProgressCli, InputsNoSmallerThanOneThatTimedOutAreNotRun) {
  SizesUnit unit;
  if (unit.skip) GTEST_SKIP() << *unit.skip;
  BinaryOptions one_second;
  one_second.env["ZELVANE_CASE_TIMEOUT"] = "1";
  const BinaryRun run = unit.record(
      "{\"fn\": \"spin\", \"args\": [100000, 1]}\n"
      "{\"fn\": \"spin\", \"args\": [5, 1]}\n"
      "{\"fn\": \"spin\", \"args\": [2000000, 7]}\n"
      "{\"fn\": \"spin\", \"args\": [-2000000, 7]}\n"
      "{\"fn\": \"spin\", \"args\": [9223372036854775807, 0]}\n",
      one_second);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  // One time-out; the two larger sizes are left out with it, the small and the negative run.
  EXPECT_NE(run.out.find("Recorded 2 cases"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Left out 3 inputs the original ran too long on"), std::string::npos)
      << run.out;
  for (std::string_view line :
       {"  spin([100000,1])\n", "  spin([2000000,7])\n", "  spin([9223372036854775807,0])\n"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
  const std::string cases = read_file(unit.crate / "cases.jsonl");
  EXPECT_NE(cases.find("\"args\": [5, 1]"), std::string::npos) << cases;
  EXPECT_NE(cases.find("\"args\": [-2000000, 7]"), std::string::npos) << cases;
}

TEST(RecordProgressCli, AResultTooLargeToRecordIsListedAsSuch) {
  SizesUnit unit;
  if (unit.skip) GTEST_SKIP() << *unit.skip;
  // Building the large result takes seconds under the sanitizers on a busy machine: a limit that
  // no run reaches keeps it from being left out as too long instead.
  BinaryOptions patient;
  patient.env["ZELVANE_CASE_TIMEOUT"] = "600";
  const BinaryRun run = unit.record(
      "{\"fn\": \"spread\", \"args\": [10, 3]}\n"
      "{\"fn\": \"spread\", \"args\": [10, 800000]}\n",
      patient);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Recorded 1 case "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Left out 1 input too large to record (a result over 1 MiB as JSON, or "
                         "over 768 MiB of memory while it ran); no port is checked against it:\n"
                         "  spread([10,800000])\n"),
            std::string::npos)
      << run.out;
  EXPECT_LT(fs::file_size(unit.crate / "cases.jsonl"), 4096u);
}

TEST(RecordProgressCli, ATerminalSeesTheCountOfCases) {
  SizesUnit unit;
  if (unit.skip) GTEST_SKIP() << *unit.skip;
  const std::optional<fs::path> script = find_program("script");
  if (!script) GTEST_SKIP() << "script (util-linux) is not installed";
  write_file(unit.scratch.path() / "inputs.jsonl",
             "{\"fn\": \"spin\", \"args\": [1, 1]}\n{\"fn\": \"spin\", \"args\": [2, 1]}\n");
  // `script` gives the command a terminal and copies what it shows to standard output.
  const std::string command = std::string(ZELVANE_BINARY) + " record " + unit.crate.string() +
                              " --count 0 --inputs " +
                              (unit.scratch.path() / "inputs.jsonl").string();
  const BinaryRun run = run_program(script->string(), {"-qec", command, "/dev/null"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("record: 2/2 cases"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Recorded 2 cases"), std::string::npos) << run.out;

  // A case that runs into its time limit does not leave the count still: it says how long it
  // has waited.
  write_file(unit.scratch.path() / "inputs.jsonl",
             "{\"fn\": \"spin\", \"args\": [1, 1]}\n{\"fn\": \"spin\", \"args\": [100000, 1]}\n");
  BinaryOptions seven_seconds;
  seven_seconds.env["ZELVANE_CASE_TIMEOUT"] = "7";
  const BinaryRun waited =
      run_program(script->string(), {"-qec", command, "/dev/null"}, seven_seconds);
  ASSERT_EQ(waited.exit_code, 0) << waited.out << waited.err;
  const std::size_t still = waited.out.find("record: 1/2 cases; ");
  ASSERT_NE(still, std::string::npos) << waited.out;
  EXPECT_NE(waited.out.find(" s since the last case", still), std::string::npos) << waited.out;
  EXPECT_NE(waited.out.find("Recorded 1 case"), std::string::npos) << waited.out;

  // Without a terminal nothing but the report is printed.
  const BinaryRun plain =
      unit.record("{\"fn\": \"spin\", \"args\": [1, 1]}\n{\"fn\": \"spin\", \"args\": [2, 1]}\n");
  EXPECT_EQ(plain.err.find("cases"), std::string::npos) << plain.err;
}

// Every input is recorded or left out for one reason, and the terminal's count, the summary,
// recorded-from.json and the gate's recording row give the same numbers: a result too large to
// record is found only once the batch is read back, after the count reached its total.
TEST(RecordProgressCli, TheCountsOfLeftOutInputsAgreeEverywhere) {
  SizesUnit unit;
  if (unit.skip) GTEST_SKIP() << *unit.skip;
  const std::optional<fs::path> script = find_program("script");
  if (!script) GTEST_SKIP() << "script (util-linux) is not installed";
  write_file(unit.scratch.path() / "inputs.jsonl",
             "{\"fn\": \"spread\", \"args\": [10, 3]}\n"
             "{\"fn\": \"spread\", \"args\": [10, 800000]}\n"
             "{\"fn\": \"spin\", \"args\": [1, 1]}\n"
             "{\"fn\": \"spin\", \"args\": [100000, 1]}\n"
             "{\"fn\": \"spin\", \"args\": [2000000, 7]}\n");
  const std::string command = std::string(ZELVANE_BINARY) + " record " + unit.crate.string() +
                              " --count 0 --inputs " +
                              (unit.scratch.path() / "inputs.jsonl").string();
  // Long enough for the large result to be written out on a loaded machine, and for `spin` to
  // run into it.
  BinaryOptions five_seconds;
  five_seconds.env["ZELVANE_CASE_TIMEOUT"] = "5";
  const BinaryRun run = run_program(script->string(), {"-qec", command, "/dev/null"}, five_seconds);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

  // The last count shown, before the summary takes its place.
  const std::size_t last = run.out.rfind("record: ");
  ASSERT_NE(last, std::string::npos) << run.out;
  const std::string shown = run.out.substr(last, run.out.find_first_of("\r\n", last) - last);
  EXPECT_EQ(shown, "record: 5/5 cases, 2 timed out, 1 too large to record") << run.out;
  EXPECT_NE(run.out.find("Recorded 2 cases"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("5 inputs generated: 2 recorded, 1 too large to record, 2 ran too long"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Left out 1 input too large to record"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Left out 2 inputs the original ran too long on"), std::string::npos)
      << run.out;

  const std::string provenance = read_file(unit.crate / "recorded-from.json");
  for (std::string_view field : {"\"cases\": 2,", "\"generated\": 5,", "\"dropped\": 0,",
                                 "\"inapplicable\": 0,", "\"timed_out\": 2,", "\"too_large\": 1"})
    EXPECT_NE(provenance.find(field), std::string::npos) << field << provenance;

  // The gate's row reads them back; the port is only stubbed, so the gate itself fails.
  const CargoForTests cargo = cargo_for_tests(unit.scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const BinaryRun gate =
      run_zelvane({"gate", unit.crate.string(), "--held-out-cases", "0"}, cargo.options);
  EXPECT_NE(gate.out.find("2 cases recorded, unchanged since `record` wrote it, from an original "
                          "that has not changed; record generated 5 and dropped 3 (1 too large "
                          "to record, 2 ran too long)"),
            std::string::npos)
      << gate.out << gate.err;

  // A recording made before the time-outs were counted in recorded-from.json still reads, with
  // the counts it has.
  std::string older = provenance;
  const std::size_t from = older.find(",\n  \"timed_out\"");
  ASSERT_NE(from, std::string::npos) << older;
  older.erase(from, older.find('\n', older.find("\"too_large\"")) - from);
  write_file(unit.crate / "recorded-from.json", older);
  const BinaryRun again =
      run_zelvane({"gate", unit.crate.string(), "--held-out-cases", "0"}, cargo.options);
  EXPECT_NE(again.out.find("pass  recording   2 cases recorded, unchanged since `record` wrote "
                           "it, from an original that has not changed; record generated 5 and "
                           "dropped 0\n"),
            std::string::npos)
      << older << again.out << again.err;
}

// A Node unit whose `die` kills its own process outright on 1, with no chance to write anything
// out (on 0 it only checks that the process is there), and whose `spin` never returns on a
// positive number.
constexpr std::string_view kNodeEnds = R"(export function double(n) { return n * 2 }
export function die(n) { process.kill(process.pid, n === 1 ? 'SIGKILL' : 0); return n }
export function spin(n) { while (n > 0) {} return n }
)";

// A batch long enough for the driver to keep its lines in memory, with a case that kills the
// process and one that hangs midway: each is left out as such, and every other case is recorded
// once, in order.
TEST(RecordNodeBatchCli, AKilledAndAHangingCaseMidwayLeaveEveryOtherLine) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "package.json", R"({"name": "ends", "version": "1.0.0", "type": "module"})");
  write_file(repo / "src" / "ends.js", kNodeEnds);
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "src/ends.js", "--kind", "napi"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.out << bridge.err;
  constexpr std::size_t kCases = 40000;
  constexpr std::size_t kDies = 20000;
  constexpr std::size_t kSpins = 30000;
  std::string inputs;
  std::string want;
  for (std::size_t i = 0; i < kCases; ++i) {
    if (i == kDies) {
      inputs += "{\"fn\": \"die\", \"args\": [1]}\n";
    } else if (i % 1000 == 999) {
      // The kill comes at once when its way has run before.
      inputs += "{\"fn\": \"die\", \"args\": [0]}\n";
      want += "{\"fn\":\"die\",\"args\":[0],\"ok\":0,\"post\":true}\n";
    } else if (i == kSpins) {
      inputs += "{\"fn\": \"spin\", \"args\": [1]}\n";
    } else {
      inputs += "{\"fn\": \"double\", \"args\": [" + std::to_string(i) + "]}\n";
      want += "{\"fn\":\"double\",\"args\":[" + std::to_string(i) +
              "],\"ok\":" + std::to_string(2 * i) + ",\"post\":true}\n";
    }
  }
  write_file(scratch.path() / "inputs.jsonl", inputs);
  BinaryOptions options;
  options.env["ZELVANE_CASE_TIMEOUT"] = "2";
  const fs::path crate = repo / "rust" / "ends-rs";
  const BinaryRun run =
      run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                   (scratch.path() / "inputs.jsonl").string(), "--allow-dropped", "1"},
                  options);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Recorded " + std::to_string(kCases - 2) + " cases"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  spin([1])\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("1 of " + std::to_string(kCases) +
                         " generated inputs are not in the "
                         "recording"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("  - die (input "), std::string::npos) << run.err;
  EXPECT_TRUE(read_file(crate / "cases.jsonl") == want) << "the recording is not every other case";
}

}  // namespace
}  // namespace zelvane::testing
