#include "harness/watched_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/error.h"
#include "json/write.h"
#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// A diff driver that agrees on every case it is given, except that the case at position
// FAKE_AT hangs (FAKE_MODE=hang), ends the driver after a line on standard error (crash), or the
// driver ends before announcing any case (fail).
constexpr std::string_view kFakeDriver = R"(out=$1
from=${ZELVANE_DIFF_FROM:-0}
to=${ZELVANE_DIFF_TO}
if [ "$FAKE_MODE" = fail ]; then echo "ImportError: no port" >&2; exit 3; fi
i=$from
while [ "$i" -lt "$to" ]; do
  echo "$i" >> "$ZELVANE_PROGRESS"
  if [ "$i" = "$FAKE_AT" ]; then
    if [ "$FAKE_MODE" = hang ]; then sleep 30; fi
    echo "panicked: case $i" >&2
    exit 3
  fi
  i=$((i + 1))
done
n=$((to - from))
printf '{"total": %d, "passed": %d, "failed": 0, "legacy_cases": %d}' $n $n $n > "$out"
)";

struct Case {
  std::string mode;
  std::string at;
  std::string want;  // the summary's counts and mismatches, or the error
};

std::string summary_text(const DriverSummary& summary) {
  std::string text = std::to_string(summary.passed) + "/" + std::to_string(summary.total);
  for (const json::Value& mismatch : summary.mismatches)
    text += " " + json::to_string(mismatch);
  return text;
}

TEST(WatchedDiff, CaseThatHangsOrEndsTheDriverFailsAloneAndTheOthersRun) {
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path();
  testing::write_file(crate / "cases.jsonl",
                      "{\"fn\": \"f\", \"args\": [1], \"ok\": 1}\n"
                      "\n"
                      "{\"fn\": \"f\", \"args\": [2], \"ok\": 2}\n"
                      "{\"fn\": \"f\", \"args\": [3], \"error\": \"E\", \"error_type\": \"E\"}\n");
  const fs::path driver = crate / "driver.sh";
  testing::write_file(driver, kFakeDriver);
  const std::vector<Case> cases = {
      {"none", "9", "3/3"},
      {"hang", "1",
       "2/3 {\"fn\":\"f\",\"args\":[2],\"expected\":{\"ok\":2},\"actual\":{\"error\":\"ran past "
       "the time limit\"}}"},
      {"crash", "0",
       "2/3 {\"fn\":\"f\",\"args\":[1],\"expected\":{\"ok\":1},\"actual\":{\"error\":\"stopped "
       "(exit status: 3): panicked: case 0\",\"error_type\":\"trap\"}}"},
      {"crash", "2",
       "2/3 {\"fn\":\"f\",\"args\":[3],\"expected\":{\"error\":\"E\",\"error_type\":\"E\"},"
       "\"actual\":{\"error\":\"stopped (exit status: 3): panicked: case 2\",\"error_type\":"
       "\"trap\"}}"},
      {"fail", "0", "fake failed (exit status: 3):\nImportError: no port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + " at " + c.at);
    testing::EnvGuard env;
    env.set("ZELVANE_CASE_TIMEOUT", "0.3");
    env.set("FAKE_MODE", c.mode);
    env.set("FAKE_AT", c.at);
    std::string got;
    try {
      const DriverSummary summary = run_watched_diff(crate, "fake", [&](const fs::path& output) {
        process::Command command("/bin/sh");
        command.arg(driver).arg(output);
        return command;
      });
      got = summary_text(summary);
      EXPECT_EQ(summary.passed + summary.failed, 3u);
      EXPECT_EQ(summary.legacy_cases, 3u);
    } catch (const Error& e) {
      got = e.render();
    }
    EXPECT_EQ(got, c.want);
  }
}

// A diff driver that logs every case it starts to FAKE_LOG, leaves the result lines of the cases
// before FAKE_KEPT in the results file (as a driver that writes them in blocks does before its
// next block), and ends at the case at position FAKE_AT.
constexpr std::string_view kBlockDriver = R"(out=$1
from=${ZELVANE_DIFF_FROM:-0}
to=${ZELVANE_DIFF_TO}
i=$from
while [ "$i" -lt "$to" ]; do
  echo "$i" >> "$ZELVANE_PROGRESS"
  echo "$i" >> "$FAKE_LOG"
  if [ "$i" = "$FAKE_AT" ]; then echo "panicked: case $i" >&2; exit 3; fi
  if [ "$i" -lt "$FAKE_KEPT" ]; then
    printf '{"position": %d, "total": 1, "passed": 1, "failed": 0, "legacy_cases": 1}\n' $i >> "$ZELVANE_DIFF_RESULTS"
  fi
  i=$((i + 1))
done
n=$((to - from))
printf '{"total": %d, "passed": %d, "failed": 0, "legacy_cases": %d}' $n $n $n > "$out"
)";

TEST(WatchedDiff, OnlyTheCasesWithoutAResultLineRunAgainAfterAStop) {
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path();
  std::string cases;
  for (int i = 1; i <= 5; ++i)
    cases += "{\"fn\": \"f\", \"args\": [" + std::to_string(i) + "], \"ok\": 1}\n";
  testing::write_file(crate / "cases.jsonl", cases);
  const fs::path driver = crate / "driver.sh";
  testing::write_file(driver, kBlockDriver);
  // kept: how many of the cases before the stop have their line; the cases started, in order.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"3", "0 1 2 3 4 "},
      {"1", "0 1 2 3 1 2 4 "},
      {"0", "0 1 2 3 0 1 2 4 "},
  };
  for (const auto& [kept, started] : table) {
    SCOPED_TRACE("kept " + kept);
    const fs::path log = crate / ("log-" + kept);
    testing::EnvGuard env;
    env.set("FAKE_AT", "3");
    env.set("FAKE_KEPT", kept);
    env.set("FAKE_LOG", log.string());
    const DriverSummary summary = run_watched_diff(crate, "fake", [&](const fs::path& output) {
      process::Command command("/bin/sh");
      command.arg(driver).arg(output);
      return command;
    });
    EXPECT_EQ(summary_text(summary),
              "4/5 {\"fn\":\"f\",\"args\":[4],\"expected\":{\"ok\":1},\"actual\":{\"error\":"
              "\"stopped (exit status: 3): panicked: case 3\",\"error_type\":\"trap\"}}");
    EXPECT_EQ(summary.legacy_cases, 5u);
    std::string got = testing::read_file(log);
    std::replace(got.begin(), got.end(), '\n', ' ');
    EXPECT_EQ(got, started);
  }
}

// A diff driver that announces each case and keeps each result line as FAKE_WAY says: "marks"
// marks the start in the results file, joined to the line of the case before in one write;
// "shared" stores the count of started cases into the shared slot and keeps the lines in the
// shared buffer, never writing the results file. It logs every case it starts to FAKE_LOG, and the
// case at FAKE_AT hangs (FAKE_MODE=hang) or ends the driver (crash).
constexpr std::string_view kQuietDriver = R"(out=$1
from=${ZELVANE_DIFF_FROM:-0}
to=${ZELVANE_DIFF_TO}
le8() { printf "\\$(printf %03o $(($1 % 256)))\\$(printf %03o $(($1 / 256)))\0\0\0\0\0\0"; }
put() { dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null; }
pending=
held=0
i=$from
while [ "$i" -lt "$to" ]; do
  if [ "$FAKE_WAY" = marks ]; then
    printf '%s#%d\n' "$pending" $i >> "$ZELVANE_DIFF_RESULTS"
  else
    le8 $((i + 1)) | put "$ZELVANE_PROGRESS_SLOT" 0
  fi
  echo "$i" >> "$FAKE_LOG"
  if [ "$i" = "$FAKE_AT" ]; then
    if [ "$FAKE_MODE" = hang ]; then sleep 30; fi
    echo "panicked: case $i" >&2
    exit 3
  fi
  line=$(printf '{"position": %d, "total": 1, "passed": 1, "failed": 0, "legacy_cases": 1}' $i)
  if [ "$FAKE_WAY" = marks ]; then
    pending="$line
"
  else
    printf '%s\n' "$line" | put "$ZELVANE_PROGRESS_BUFFER" $((16 + held))
    held=$((held + ${#line} + 1))
    le8 $held | put "$ZELVANE_PROGRESS_BUFFER" 8
  fi
  i=$((i + 1))
done
n=$((to - from))
printf '{"total": %d, "passed": %d, "failed": 0, "legacy_cases": %d}' $n $n $n > "$out"
)";

TEST(WatchedDiff, CasesAnnouncedByMarksOrThroughTheSharedSlotKeepTheirResults) {
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path();
  std::string cases;
  for (int i = 1; i <= 5; ++i)
    cases += "{\"fn\": \"f\", \"args\": [" + std::to_string(i) + "], \"ok\": 1}\n";
  testing::write_file(crate / "cases.jsonl", cases);
  const fs::path driver = crate / "driver.sh";
  testing::write_file(driver, kQuietDriver);
  const std::string crashed =
      "4/5 {\"fn\":\"f\",\"args\":[4],\"expected\":{\"ok\":1},\"actual\":{\"error\":\"stopped "
      "(exit status: 3): panicked: case 3\",\"error_type\":\"trap\"}}";
  const std::string hung =
      "4/5 {\"fn\":\"f\",\"args\":[2],\"expected\":{\"ok\":1},\"actual\":{\"error\":\"ran past "
      "the time limit\"}}";
  struct Row {
    std::string way, mode, at, want, started;
  };
  const std::vector<Row> table = {
      {"marks", "none", "9", "5/5", "0 1 2 3 4 "},
      {"marks", "crash", "3", crashed, "0 1 2 3 4 "},
      {"marks", "hang", "1", hung, "0 1 2 3 4 "},
      {"shared", "none", "9", "5/5", "0 1 2 3 4 "},
      {"shared", "crash", "3", crashed, "0 1 2 3 4 "},
      {"shared", "hang", "1", hung, "0 1 2 3 4 "},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.way + " " + row.mode + " at " + row.at);
    const fs::path log = crate / ("log-" + row.way + "-" + row.mode);
    testing::EnvGuard env;
    env.set("ZELVANE_CASE_TIMEOUT", "0.5");
    env.set("FAKE_WAY", row.way);
    env.set("FAKE_MODE", row.mode);
    env.set("FAKE_AT", row.at);
    env.set("FAKE_LOG", log.string());
    const DriverSummary summary = run_watched_diff(crate, "fake", [&](const fs::path& output) {
      process::Command command("/bin/sh");
      command.arg(driver).arg(output);
      return command;
    });
    EXPECT_EQ(summary_text(summary), row.want);
    EXPECT_EQ(summary.legacy_cases, 5u);
    std::string got = testing::read_file(log);
    std::replace(got.begin(), got.end(), '\n', ' ');
    EXPECT_EQ(got, row.started);
  }
}

}  // namespace
}  // namespace zelvane::harness
