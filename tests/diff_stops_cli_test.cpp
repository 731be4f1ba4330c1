// `zelvane diff` against a Python port that hangs or ends its process: what a stopped diff leaves
// behind, and how often each case runs when many of them end the driver.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// The example app's pricing module bridged as `crate_name`, recorded on `inputs`; its port is a
// Python stand-in for the built library.
struct PricingPort {
  // Everything a test writes goes below this folder: the repo copy, the inputs, and the pid and
  // call files.
  ScratchDir scratch;
  fs::path repo;
  fs::path crate;
  // The crate name as a Python package name: "stop-pricing-rs" becomes "stop_pricing_rs".
  std::string package;

  // Failures throw because gtest's ASSERT macros cannot be used in a constructor. The exception
  // fails the test before it can use a half-made unit.
  PricingPort(std::string_view crate_name, std::string_view inputs) {
    repo = scratch.path() / "repo";
    // The example is copied because bridging writes a `rust` folder into the repo it is given.
    fs::copy(source_path("examples/python-app"), repo, fs::copy_options::recursive);
    const BinaryRun bridge =
        run_zelvane({"bridge", repo.string(), "pricing.py", "--name", std::string(crate_name)});
    if (bridge.exit_code != 0) throw std::runtime_error(bridge.err);
    crate = repo / "rust" / crate_name;
    package = std::string(crate_name);
    std::replace(package.begin(), package.end(), '-', '_');
    write_file(scratch.path() / "inputs.jsonl", inputs);
    const BinaryRun recorded = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                            (scratch.path() / "inputs.jsonl").string()});
    if (recorded.exit_code != 0) throw std::runtime_error(recorded.err);
  }

  // Replaces the package's code with the given Python source, which must define the recorded
  // function. The empty `_native.so` stands where the built extension goes.
  void port(std::string_view code) const {
    write_file(crate / "python" / package / "__init__.py", code);
    write_file(crate / "python" / package / "_native.so");
  }
};

// SIGTERM while the port hangs in a case: the driver is ended, and neither the scratch folder
// nor the driver's result file is left.
TEST(DiffStops, SigtermWhileThePortHangsLeavesNothingBehind) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  PricingPort unit("stop-pricing-rs", "{\"fn\": \"apply_discount\", \"args\": [100.0, 10.0]}\n");
  // The pid file is kept out of the TMPDIR made below, or it would count as something left behind.
  const fs::path hang_pid = unit.scratch.path() / "hang.pid";
  // The `with` block closes the file before the sleep, so the pid can be read while the case
  // hangs.
  unit.port(
      fmt::format("import os, time\n"
                  "def apply_discount(amount, percent):\n"
                  "    with open('{}', 'w') as f:\n"
                  "        f.write(str(os.getpid()) + '\\n')\n"
                  "    time.sleep(600)\n",
                  hang_pid.string()));
  const fs::path tmp = unit.scratch.path() / "tmp";
  fs::create_directories(tmp);
  BinaryOptions options;
  options.env["TMPDIR"] = tmp.string();
  // Both this timeout and the 600-second sleep outlast the 60-second wait below, so it is the
  // signal that ends the diff.
  options.env["ZELVANE_CASE_TIMEOUT"] = "300";
  const fs::path pid_file = unit.scratch.path() / "zelvane.pid";
  // run_shell returns only once the diff has ended, so it needs a thread of its own. `exec` keeps
  // the shell's pid, which makes the pid written by `echo $$` that of zelvane itself.
  std::future<BinaryRun> run = std::async(std::launch::async, [&] {
    return run_shell(fmt::format("echo $$ > '{}'; exec '{}' diff '{}'", pid_file.string(),
                                 ZELVANE_BINARY, unit.crate.string()),
                     options);
  });
  const std::vector<pid_t> zelvane = wait_for_pids(pid_file, 1);
  ASSERT_EQ(zelvane.size(), 1u);
  const std::vector<pid_t> driver = wait_for_pids(hang_pid, 1, std::chrono::seconds(60));
  // The ASSERT below returns from the test, and the future's destructor then waits for the diff,
  // so the diff must be killed first.
  if (driver.size() != 1u) kill_all(zelvane);
  ASSERT_EQ(driver.size(), 1u);
  bool had_scratch = false;
  // Seeing the folder now proves that its absence later means removal.
  for (const fs::directory_entry& entry : fs::directory_iterator(tmp))
    had_scratch |= entry.path().filename().string().starts_with("zelvane-app-diff-");
  EXPECT_TRUE(had_scratch);
  ::kill(zelvane[0], SIGTERM);
  const BinaryRun ended = run.get();
  // 143 is 128 + 15, the shell's code for an end by SIGTERM.
  EXPECT_EQ(ended.exit_code, 143) << ended.err;
  EXPECT_TRUE(wait_until_gone(driver));
  kill_all(driver);

  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(tmp))
    left.push_back(entry.path().filename().string());
  // Only names holding this run's pid count, such as "-4321-" for pid 4321; other files may stay.
  for (const fs::directory_entry& entry : fs::directory_iterator(unit.crate / ".zelvane")) {
    const std::string name = entry.path().filename().string();
    if (name.find(fmt::format("-{}-", zelvane[0])) != std::string::npos) left.push_back(name);
  }
  EXPECT_TRUE(left.empty()) << join(left, ", ");
}

// A port that ends the process on every other case of 40: each case runs once, the cases that
// ended it fail on their own, and the others match.
TEST(DiffStops, APortCrashingOnManyCasesRunsEachCaseOnce) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  std::string inputs;
  for (int percent = 0; percent < 40; ++percent)
    inputs += fmt::format("{{\"fn\": \"apply_discount\", \"args\": [100.0, {}.0]}}\n", percent);
  PricingPort unit("crashy-pricing-rs", inputs);
  const fs::path calls = unit.scratch.path() / "calls.txt";
  // The call is logged before the exit, and the file is closed first because os._exit flushes no
  // buffers. Append mode keeps the lines of earlier driver processes.
  unit.port(
      fmt::format("import os\n"
                  "def apply_discount(amount, percent):\n"
                  "    with open('{}', 'a') as f:\n"
                  "        f.write('%d\\n' % percent)\n"
                  "    if int(percent) % 2 == 1:\n"
                  "        os._exit(3)\n"
                  "    return amount - amount * percent / 100\n",
                  calls.string()));
  BinaryOptions options;
  options.env["ZELVANE_CASE_TIMEOUT"] = "30";
  const BinaryRun run = run_zelvane({"diff", unit.crate.string()}, options);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_TRUE(run.out.find("20/40 cases match\n") != std::string::npos) << run.out;
  // 100.0 less 1 percent is 99.0, and the status 3 comes from os._exit(3).
  EXPECT_NE(run.out.find("- apply_discount(100.0, 1.0): expected {\"ok\":{\"$float\":\"99.0\"}}, "
                         "got {\"error\":\"stopped (exit status: 3)\",\"error_type\":\"trap\"}"),
            std::string::npos)
      << run.out;

  std::map<std::string, int> runs;
  const std::string called = read_file(calls);
  for (const std::string_view line : split_on(called, '\n'))
    if (!line.empty()) ++runs[std::string(line)];
  // Forty different values show that no case was skipped; the loop then shows that none ran twice.
  EXPECT_EQ(runs.size(), 40u);
  for (const auto& [percent, count] : runs)
    EXPECT_EQ(count, 1) << "percent " << percent;
}

}  // namespace
}  // namespace zelvane::testing
