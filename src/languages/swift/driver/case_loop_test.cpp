#include "languages/swift/driver/case_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/read.h"
#include "json/write.h"
#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// Returns a copy of the array, as the parsed document is gone when the function returns.
std::vector<json::Value> cases_of(std::string_view text) {
  return json::parse(text).as_array();
}

fs::path fake_driver() {
  return testing::source_path("src/harness/drivers/testdata/fake_driver.py");
}

// One line per outcome, in case order, so a mismatch shows up as a readable text difference.
std::string describe(const std::vector<SwiftCaseResult>& results) {
  std::string out;
  for (const SwiftCaseResult& r : results) {
    switch (r.kind) {
      case SwiftCaseResult::Kind::Result:
        out += json::to_string(r.value);
        break;
      case SwiftCaseResult::Kind::Skipped:
        out += "skipped";
        break;
      case SwiftCaseResult::Kind::Trap:
        out += "trap " + r.value.as_string();
        break;
      case SwiftCaseResult::Kind::TimedOut:
        out += "timed out";
        break;
    }
    out += "\n";
  }
  return out;
}

// A crash is blamed on the case the driver was on, which becomes a trap (its message from the
// "Fatal error" line, or the exit status); the loop goes on after it in a new batch, and a case
// that hangs past the case time-out is stopped and left out.
TEST(SwiftCaseLoop, TrapsCrashesAndStopsHangsThenGoesOn) {
  testing::EnvGuard env;
  // One second per case keeps the wait for the hanging case short.
  env.set("ZELVANE_CASE_TIMEOUT", "1");
  // A value left in the environment would make the driver exit with a failure here too.
  env.unset("FAKE_EXIT");
  const std::vector<json::Value> cases = cases_of(R"([
    {"fn": "ok", "args": [1]}, {"fn": "err"}, {"fn": "skip"}, {"fn": "crash"},
    {"fn": "ok", "args": ["two"]}, {"fn": "die"}, {"fn": "hang"}, {"fn": "ok", "args": [3]}])");
  // Four batches are needed: the first from case 0, then from 4 after the crash, from 6 after the
  // exit and from 7 after the hang.
  const std::vector<SwiftCaseResult> results =
      run_swift_cases(fake_driver(), cases, "Swift driver (record)", std::nullopt);
  EXPECT_EQ(describe(results),
            "{\"ok\":1}\n"
            "{\"error\":\"bad\",\"error_type\":\"ValueError\"}\n"
            "skipped\n"
            "trap Fatal error: Index out of range\n"
            "{\"ok\":\"two\"}\n"
            "trap stopped (exit status: 3)\n"
            "timed out\n"
            "{\"ok\":3}\n");
}

TEST(SwiftCaseLoop, AFailureNoCaseCanBeBlamedForFailsTheRun) {
  testing::EnvGuard env;
  // The driver exits with 1 although no unanswered case can be named, so the loop must throw
  // rather than report a trap.
  env.set("FAKE_EXIT", "1");
  const std::vector<json::Value> cases = cases_of(R"([{"fn": "ok", "args": [1]}])");
  try {
    run_swift_cases(fake_driver(), cases, "Swift driver (record)", std::nullopt);
    FAIL() << "the run passed";
  } catch (const Error& e) {
    // The text after the status comes from the driver's stderr.
    EXPECT_EQ(e.render(), "Swift driver (record) failed (exit status: 1):\nfinished");
  }
}

TEST(SwiftCaseLoop, ReadsTheLastProgressLine) {
  testing::ScratchDir scratch;
  const fs::path file = scratch.path() / "progress";
  struct Case {
    std::string text;
    std::optional<std::uint64_t> index;
  };
  // Covers a missing final newline with a plus sign, spaces around the number, an empty file, and
  // a bad last line, which must not fall back to the good number before it.
  for (const Case& c : std::vector<Case>{{"0\n1\n2\n", 2},
                                         {"0\n+7", 7},
                                         {" 4 \n", 4},
                                         {"", std::nullopt},
                                         {"1\nx\n", std::nullopt}}) {
    testing::write_file(file, c.text);
    EXPECT_EQ(read_progress_index(file), c.index) << c.text;
  }
  // A file that does not exist gives none as well.
  EXPECT_EQ(read_progress_index(scratch.path() / "none"), std::nullopt);
}

}  // namespace
}  // namespace zelvane::harness
