// What zelvane leaves running, seen from outside: a driver looping in a case ends when zelvane is
// killed with SIGKILL, and a process the original starts in a session of its own is ended by the
// record that started it.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// CPython's shell quoting with two callers of it shaped like real code: one that never ends on
// its input, and one that leaves a helper process behind in a new session.
struct QuotingUnit {
  ScratchDir scratch;
  fs::path crate;

  QuotingUnit() {
    const fs::path repo = scratch.path() / "repo";
    fs::copy(source_path("tests/fixtures/python-quoting"), repo, fs::copy_options::recursive);
    std::string text = read_file(repo / "quoting.py");
    text +=
        "\n\ndef spin(split_command):\n"
        "    \"\"\"Quote the command again and again, never returning.\"\"\"\n"
        "    quoted = join(split_command)\n"
        "    while quoted:\n"
        "        quoted = join(split_command)\n"
        "    return quoted\n"
        "\n\ndef quote_detached(split_command, pid_file):\n"
        "    \"\"\"Quote the command, leaving a helper running in a session of its own.\"\"\"\n"
        "    import subprocess\n"
        "    helper = subprocess.Popen([\"sleep\", \"300\"], start_new_session=True)\n"
        "    with open(pid_file, \"a\") as f:\n"
        "        f.write(\"%d\\n\" % helper.pid)\n"
        "    return join(split_command)\n";
    write_file(repo / "quoting.py", text);
    const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "quoting.py"});
    if (bridge.exit_code != 0) throw std::runtime_error(bridge.err);
    crate = repo / "rust/quoting-rs";
  }
};

// Starts a record of `spin`, kills it with SIGKILL once its driver runs and waits for the
// driver to end; the killed record's process id, empty when the driver never started.
std::string kill_record_while_it_spins(const QuotingUnit& unit) {
  const fs::path inputs = unit.scratch.path() / "inputs.jsonl";
  write_file(inputs, "{\"fn\": \"spin\", \"args\": [[\"a b\"]]}\n");
  const fs::path children = unit.scratch.path() / "children.txt";
  // A killed zelvane cannot remove its scratch folders: they stay in the test's own.
  const fs::path temp = unit.scratch.path() / "tmp";
  const std::string script = fmt::format(
      "mkdir -p '{}'; TMPDIR='{}' ZELVANE_CASE_TIMEOUT=600 '{}' record '{}' --count 0 --inputs "
      "'{}' >/dev/null 2>&1 &\n"
      "z=$!\n"
      "for i in $(seq 300); do\n"
      "  if pgrep -P $z -f driver >/dev/null; then break; fi\n"
      "  sleep 0.1\n"
      "done\n"
      "pgrep -P $z > '{}'\n"
      "kill -9 $z\n"
      "wait $z\n"
      "echo $z\n",
      temp.string(), temp.string(), ZELVANE_BINARY, unit.crate.string(), inputs.string(),
      children.string());
  const BinaryRun killed = run_shell(script);
  const std::vector<pid_t> pids = wait_for_pids(children, 1);
  if (pids.empty()) {
    ADD_FAILURE() << "the driver never started: " << killed.err;
    return "";
  }
  if (!wait_until_gone(pids)) kill_all(pids);
  std::string pid = killed.out;
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' '))
    pid.pop_back();
  return pid;
}

TEST(ProcessLifetimeCli, ADriverLoopingInACaseEndsWhenZelvaneIsKilled) {
  if (!find_program("python3") || !find_program("pgrep"))
    GTEST_SKIP() << "python3 or pgrep is not installed";
  QuotingUnit unit;
  const fs::path inputs = unit.scratch.path() / "inputs.jsonl";
  write_file(inputs, "{\"fn\": \"spin\", \"args\": [[\"a b\"]]}\n");
  const fs::path children = unit.scratch.path() / "children.txt";
  const fs::path temp = unit.scratch.path() / "tmp";
  // zelvane starts, its driver gets into the loop, and zelvane is killed without a chance to
  // clean up; the children it had are written down first.
  const std::string script = fmt::format(
      "mkdir -p '{}'; TMPDIR='{}' ZELVANE_CASE_TIMEOUT=600 '{}' record '{}' --count 0 --inputs "
      "'{}' >/dev/null 2>&1 &\n"
      "z=$!\n"
      "for i in $(seq 300); do\n"
      "  if pgrep -P $z -f driver >/dev/null; then break; fi\n"
      "  sleep 0.1\n"
      "done\n"
      "sleep 2\n"
      "pgrep -P $z > '{}'\n"
      "kill -9 $z\n"
      "wait $z\n",
      temp.string(), temp.string(), ZELVANE_BINARY, unit.crate.string(), inputs.string(),
      children.string());
  const BinaryRun run = run_shell(script);
  const std::vector<pid_t> pids = wait_for_pids(children, 1);
  ASSERT_FALSE(pids.empty()) << "the driver never started: " << run.err;
  const bool gone = wait_until_gone(pids);
  if (!gone) kill_all(pids);
  EXPECT_TRUE(gone) << "the driver still runs after zelvane was killed";
}

// A record killed while its driver spins has set the last recording's lists aside; the next
// record puts them back before it reads anything of them, here one that then fails on its
// inputs, so that what stays is the last complete recording.
TEST(ProcessLifetimeCli, TheNextRecordPutsBackWhatAKilledRecordSetAside) {
  if (!find_program("python3") || !find_program("pgrep"))
    GTEST_SKIP() << "python3 or pgrep is not installed";
  QuotingUnit unit;
  const fs::path work = unit.crate / ".zelvane";
  const BinaryRun first = run_zelvane({"record", unit.crate.string(), "--count", "2"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::string cases = read_file(unit.crate / "cases.jsonl");
  const std::string dropped = read_file(work / "dropped.json");
  const std::string timed_out = read_file(work / "timed-out.json");

  const std::string pid = kill_record_while_it_spins(unit);
  ASSERT_FALSE(pid.empty());
  ASSERT_TRUE(fs::exists(work / ("previous-" + pid + "-dropped.json"))) << pid;
  EXPECT_FALSE(fs::exists(work / "dropped.json"));

  const fs::path inputs = unit.scratch.path() / "inputs.jsonl";
  write_file(inputs, "not json\n");
  const BinaryRun next =
      run_zelvane({"record", unit.crate.string(), "--count", "0", "--inputs", inputs.string()});
  EXPECT_NE(next.exit_code, 0);
  EXPECT_NE(next.err.find("note: put back the recording that an interrupted record (process " +
                          pid + ") had set aside\n"),
            std::string::npos)
      << next.err;
  EXPECT_EQ(read_file(unit.crate / "cases.jsonl"), cases);
  EXPECT_EQ(read_file(work / "dropped.json"), dropped);
  EXPECT_EQ(read_file(work / "timed-out.json"), timed_out);
  for (const fs::directory_entry& entry : fs::directory_iterator(work))
    EXPECT_FALSE(entry.path().filename().string().starts_with("previous-")) << entry.path();
}

// The scratch files a killed record left in the work folder (the unit's sources for coverage, the
// temporary file of a write it was in) go with the next record; those of a run that still goes
// stay.
TEST(ProcessLifetimeCli, TheNextRecordRemovesTheScratchFilesOfAKilledRecordOnly) {
  if (!find_program("python3") || !find_program("pgrep"))
    GTEST_SKIP() << "python3 or pgrep is not installed";
  QuotingUnit unit;
  const fs::path work = unit.crate / ".zelvane";
  const std::string pid = kill_record_while_it_spins(unit);
  ASSERT_FALSE(pid.empty());
  const auto named = [&](std::string_view start) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(work))
      if (entry.path().filename().string().starts_with(start))
        names.push_back(entry.path().filename().string());
    return names;
  };
  ASSERT_EQ(named("coverage-sources-" + pid + "-").size(), 1u);
  const std::string dead_temporary = "recording.jsonl.zelvane." + pid + ".7.tmp";
  write_file(work / dead_temporary, "{\"fn\": \"spin\"");
  // This test's own process stands for a record that still runs.
  const std::string live = std::to_string(::getpid());
  const std::vector<std::string> kept = {"coverage-sources-" + live + "-0.json",
                                         "recording.jsonl.zelvane." + live + ".0.tmp",
                                         "coverage-sources-" + pid + "-x.json"};
  for (const std::string& name : kept)
    write_file(work / name, "{}");

  const fs::path inputs = unit.scratch.path() / "inputs.jsonl";
  write_file(inputs, "not json\n");
  const BinaryRun next =
      run_zelvane({"record", unit.crate.string(), "--count", "0", "--inputs", inputs.string()});
  EXPECT_NE(next.exit_code, 0);
  EXPECT_TRUE(named("coverage-sources-" + pid + "-").size() == 1 &&
              named("coverage-sources-" + pid + "-")[0] == kept[2])
      << next.err;
  EXPECT_FALSE(fs::exists(work / dead_temporary));
  for (const std::string& name : kept)
    EXPECT_TRUE(fs::exists(work / name)) << name;
}

TEST(ProcessLifetimeCli, AProcessTheOriginalStartsInANewSessionEndsWithTheRecord) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  QuotingUnit unit;
  const fs::path pid_file = unit.scratch.path() / "helpers.txt";
  const fs::path inputs = unit.scratch.path() / "inputs.jsonl";
  write_file(inputs, fmt::format("{{\"fn\": \"quote_detached\", \"args\": [[\"a b\"], \"{}\"]}}\n",
                                 pid_file.string()));
  const BinaryRun record =
      run_zelvane({"record", unit.crate.string(), "--count", "0", "--inputs", inputs.string()});
  const std::vector<pid_t> helpers = wait_for_pids(pid_file, 1);
  ASSERT_FALSE(helpers.empty()) << record.err;
  EXPECT_EQ(record.exit_code, 0) << record.err;
  const bool gone = wait_until_gone(helpers);
  if (!gone) kill_all(helpers);
  EXPECT_TRUE(gone) << "a helper of the original outlived the record";
}

}  // namespace
}  // namespace zelvane::testing
