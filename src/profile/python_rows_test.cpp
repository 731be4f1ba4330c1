/*
 * Folds hand-written profile rows into the function table and compares the resulting times, calls,
 * callers and flags with sums that can be worked out from the rows. These tests pass JSON text
 * through rows_of to read_profile_rows, with /r as a repository root that need not exist, and most
 * pick single functions out of the result with entry. The last test goes through the whole chain
 * instead: it profiles a small Python program, converts the statistics with the embedded script
 * and folds the rows that come out. Its times are real, so they are checked against bounds and not
 * exact values.
 */
#include "profile/python_rows.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "base/scratch.h"
#include "json/read.h"
#include "paths/file_io.h"
#include "process/process.h"
#include "support/file_tree.h"

namespace zelvane::profile {
namespace {

namespace fs = std::filesystem;

// Returns the array by value, because the parsed document is a temporary that is gone once the
// statement ends.
json::Array rows_of(std::string_view text) {
  return json::parse(text).as_array();
}

// Looks the function up without inserting it, so a missing entry cannot pass for one full of
// zeros. The result refers into `data`, which has to outlive it.
const FunctionStats& entry(const ProfileData& data, std::string_view path, std::string_view name,
                           uint32_t line) {
  // The key owns its strings, so both views are copied for the lookup. All three parts must match:
  // the same name on another line is another function.
  const auto it = data.functions.find(FunctionKey{std::string(path), std::string(name), line});
  if (it == data.functions.end()) {
    // GoogleTest reports the escaping exception as a failure of the running test, so a bare call
    // to this helper already checks that the entry exists.
    throw std::runtime_error(fmt::format("no entry {}:{} {}", path, line, name));
  }
  return it->second;
}

TEST(ReadProfileRows, EmptyRowsGiveAnEmptyTable) {
  const ProfileData data = read_profile_rows("/r", {});
  EXPECT_TRUE(data.functions.empty());
  EXPECT_EQ(data.unattributed_child_ms, 0);
}

// Own rows fold by their mapped path; built-ins, generated code and installed packages never
// become entries; mistyped members read as their defaults.
TEST(ReadProfileRows, FoldsOwnRowsAndTheirOwnCallers) {
  // f appears twice, once under a plain path and once as a file URL, and both rows have to meet in
  // one entry. The rows from h onwards carry wrong types or lines at the edge of the range, and
  // the last element is not an object at all.
  const ProfileData data = read_profile_rows("/r", rows_of(R"([
    {"file": "/r/app.py", "line": 3, "name": "f", "calls": 2, "self": 5, "total": 7.5,
     "callers": [{"file": "/r/app.py", "line": 10, "name": "g", "calls": 2, "total": 7},
                 {"file": "~", "line": 0, "name": "<built-in method builtins.exec>", "calls": 1,
                  "total": 1},
                 {"file": "/r/app.py", "line": 3, "name": "f", "calls": 1, "total": 2}]},
    {"file": "file:///r/app.py", "line": 3, "name": "f", "calls": 1, "self": 1, "total": 0.5,
     "callers": [{"file": "/r/app.py", "line": 10, "name": "g", "calls": 1, "total": 0.5}]},
    {"file": "~", "line": 0, "name": "<built-in method builtins.len>", "calls": 9, "self": 1},
    {"file": "<frozen importlib._bootstrap>", "line": 1, "name": "_load", "self": 3},
    {"file": "/r/.venv/lib/python3.12/site-packages/x.py", "line": 1, "name": "x", "self": 3},
    {"file": "/r/app.py", "line": 10, "name": "g", "self": 1, "total": 9},
    {"file": "/r/app.py", "line": 20, "name": "h", "calls": -1, "self": "1", "total": true,
     "callers": {"file": "/r/app.py", "line": 10, "name": "g"}},
    {"file": "/r/b.py", "line": 4294967296, "name": "big"},
    {"file": "/r/b.py", "line": -3, "name": "negative"},
    {"file": "/r/b.py", "line": 2.0, "name": "fraction"},
    {"file": "/r/b.py", "line": 4294967295, "name": "largest"},
    {"file": 7, "name": "no file"},
    5
  ])"));

  // The seven are f, g, h, big, negative, fraction and largest. The row whose file is a number has
  // no usable path and adds nothing, and neither does the bare 5.
  EXPECT_EQ(data.functions.size(), 7u);
  const FunctionStats& f = entry(data, "app.py", "f", 3);
  // The two rows add up: calls 2 + 1 = 3, self 5 + 1 = 6, total 7.5 + 0.5 = 8.
  EXPECT_EQ(f.calls, 3u);
  EXPECT_EQ(f.self_ms, 6);
  EXPECT_EQ(f.total_ms, 8);
  // Only g and f itself remain, as the built-in exec among the callers is not a function of the
  // repository.
  ASSERT_EQ(f.callers.size(), 2u);
  const CallerStats& g_calls_f = f.callers.at(FunctionKey{"app.py", "g", 10});
  // Caller edges add up across the two rows as well: 7 + 0.5 = 7.5 ms and 2 + 1 = 3 calls.
  EXPECT_EQ(g_calls_f.ms, 7.5);
  EXPECT_EQ(g_calls_f.calls, 3u);
  // A recursive function stays among its own callers.
  EXPECT_EQ(f.callers.at(FunctionKey{"app.py", "f", 3}).calls, 1u);

  const FunctionStats& g = entry(data, "app.py", "g", 10);
  EXPECT_EQ(g.calls, 0u);  // present even without the member
  EXPECT_TRUE(g.callers.empty());

  // Each member of this row is unusable: a negative count, a string for self, a boolean for total
  // and a lone object where the callers should be an array. The row still makes an entry, filled
  // with defaults.
  const FunctionStats& h = entry(data, "app.py", "h", 20);
  // `calls` is an optional, and an empty one does not equal 0, so this also checks that a value
  // was stored.
  EXPECT_EQ(h.calls, 0u);
  EXPECT_EQ(h.self_ms, 0);
  EXPECT_EQ(h.total_ms, 0);
  EXPECT_TRUE(h.callers.empty());

  EXPECT_EQ(entry(data, "b.py", "big", 0).calls, 0u);
  entry(data, "b.py", "negative", 0);
  entry(data, "b.py", "fraction", 0);
  entry(data, "b.py", "largest", 4294967295u);

  // Without a spawn, nobody gets child-process time.
  for (const auto& [key, stats] : data.functions) {
    EXPECT_EQ(stats.child_ms, 0) << key.name;
    EXPECT_EQ(stats.child_all_ms, 0) << key.name;
    EXPECT_EQ(stats.wait_ms, 0) << key.name;
    EXPECT_FALSE(stats.parallel) << key.name;
  }
}

// f runs a command for 300 of its 400 ms; g calls f. A user's own subprocess.py is no spawn;
// os.system as a built-in is.
TEST(ReadProfileRows, ChildProcessTimeGoesToTheFunctionThatStartedIt) {
  // communicate runs inside run, so its 290 ms are already part of the 300 ms. Its only caller is
  // a library function, and counting it again would give f 590 ms.
  const ProfileData data = read_profile_rows("/r", rows_of(R"([
    {"file": "/usr/lib/python3.12/subprocess.py", "line": 506, "name": "run", "stdlib": true,
     "calls": 1, "total": 300,
     "callers": [{"file": "/r/app.py", "line": 5, "name": "f", "calls": 1, "total": 300}]},
    {"file": "/usr/lib/python3.12/subprocess.py", "line": 1165, "name": "communicate",
     "stdlib": true, "total": 290,
     "callers": [{"file": "/usr/lib/python3.12/subprocess.py", "line": 506, "name": "run",
                  "calls": 1, "total": 290}]},
    {"file": "/r/app.py", "line": 5, "name": "f", "calls": 1, "self": 100, "total": 400,
     "callers": [{"file": "/r/app.py", "line": 20, "name": "g", "calls": 1, "total": 400}]},
    {"file": "/r/app.py", "line": 20, "name": "g", "calls": 1, "self": 100, "total": 500},
    {"file": "/r/subprocess.py", "line": 1, "name": "run", "calls": 1, "total": 70,
     "callers": [{"file": "/r/app.py", "line": 30, "name": "h", "calls": 1, "total": 70}]},
    {"file": "/r/app.py", "line": 30, "name": "h", "calls": 1, "total": 80},
    {"file": "~", "line": 0, "name": "<built-in method posix.system>", "calls": 1, "total": 50,
     "callers": [{"file": "/r/app.py", "line": 40, "name": "k", "calls": 1, "total": 50}]},
    {"file": "/r/app.py", "line": 40, "name": "k", "calls": 1, "total": 60}
  ])"));

  const FunctionStats& f = entry(data, "app.py", "f", 5);
  EXPECT_EQ(f.child_ms, 300);
  EXPECT_EQ(f.child_all_ms, 300);
  // g starts nothing itself, so its direct time is 0. All 400 ms of f were spent under g's call,
  // so the whole 300 ms of child time moves up to it.
  const FunctionStats& g = entry(data, "app.py", "g", 20);
  EXPECT_EQ(g.child_ms, 0);
  EXPECT_EQ(g.child_all_ms, 300);
  // The run that h calls lives in the repository and lacks the stdlib mark, so its 70 ms are
  // ordinary function time despite the file name.
  const FunctionStats& h = entry(data, "app.py", "h", 30);
  EXPECT_EQ(h.child_ms, 0);
  EXPECT_EQ(h.child_all_ms, 0);
  // The built-in has "~" for a file and no stdlib mark, yet it counts as a spawn by its name.
  const FunctionStats& k = entry(data, "app.py", "k", 40);
  EXPECT_EQ(k.child_ms, 50);
  EXPECT_EQ(k.child_all_ms, 50);
  // Both spawns have a caller in the repository, so no time is left over.
  EXPECT_EQ(data.unattributed_child_ms, 0);
}

// An installed package's function runs a command for 200 ms: its own callers take it by their
// share of the package function's time; without own callers it stays unattributed.
TEST(ReadProfileRows, ChildProcessesStartedThroughInstalledPackages) {
  // A single row without the array brackets, so that it can be joined with other rows or stand
  // alone below. Braces inside the row are harmless to fmt::format, which interprets only its
  // format string and not the inserted arguments.
  constexpr const char* kSpawn = R"(
    {"file": "/usr/lib/python3.12/subprocess.py", "line": 506, "name": "run", "stdlib": true,
     "total": 200,
     "callers": [{"file": "/r/.venv/lib/python3.12/site-packages/tool.py", "line": 9,
                  "name": "call_out", "calls": 1, "total": 200}]})";
  const std::string package_row = R"(
    {"file": "/r/.venv/lib/python3.12/site-packages/tool.py", "line": 9, "name": "call_out",
     "total": 200, "callers": [
       {"file": "/r/app.py", "line": 1, "name": "f", "calls": 3, "total": 150},
       {"file": "/r/app.py", "line": 2, "name": "g", "calls": 1, "total": 50}]})";
  const std::string own_rows = R"(
    {"file": "/r/app.py", "line": 1, "name": "f", "total": 160},
    {"file": "/r/app.py", "line": 2, "name": "g", "total": 60})";

  const ProfileData called =
      read_profile_rows("/r", rows_of(fmt::format("[{},{},{}]", kSpawn, package_row, own_rows)));
  // Of the package function's 200 ms, 150 were spent under f and 50 under g, so f takes 200 * 150
  // / 200 = 150 ms and g takes 50. The time counts as started by them, in child_ms too, because
  // the package function has no entry that could hold it.
  const FunctionStats& f = entry(called, "app.py", "f", 1);
  EXPECT_DOUBLE_EQ(f.child_ms, 150);
  EXPECT_DOUBLE_EQ(f.child_all_ms, 150);
  const FunctionStats& g = entry(called, "app.py", "g", 2);
  EXPECT_DOUBLE_EQ(g.child_ms, 50);
  EXPECT_DOUBLE_EQ(g.child_all_ms, 50);
  EXPECT_DOUBLE_EQ(called.unattributed_child_ms, 0);

  // Now the package function is known only as a caller of run. The search upwards ends there
  // without reaching the repository, and the whole 200 ms stay unattributed.
  const ProfileData alone = read_profile_rows("/r", rows_of(fmt::format("[{}]", kSpawn)));
  EXPECT_TRUE(alone.functions.empty());
  EXPECT_DOUBLE_EQ(alone.unattributed_child_ms, 200);
}

// a and b call each other and each run a command for 100 ms: one component, neither counts the
// other's time. c's bogus 400 ms edge to d is capped at d's whole time, and c's child time at its
// own total.
TEST(ReadProfileRows, RecursionAndCapsBoundChildTime) {
  // The rows hold a cycle of a and b with main above it, and a separate chain in which c calls d.
  // Each of a, b, c and d also calls the spawning built-in directly.
  const ProfileData data = read_profile_rows("/r", rows_of(R"([
    {"file": "~", "line": 0, "name": "<built-in method posix.system>", "stdlib": false,
     "total": 250, "callers": [
       {"file": "/r/m.py", "line": 1, "name": "a", "calls": 1, "total": 100},
       {"file": "/r/m.py", "line": 2, "name": "b", "calls": 1, "total": 100},
       {"file": "/r/m.py", "line": 4, "name": "d", "calls": 1, "total": 100},
       {"file": "/r/m.py", "line": 3, "name": "c", "calls": 1, "total": 50}]},
    {"file": "/r/m.py", "line": 1, "name": "a", "total": 300, "callers": [
       {"file": "/r/m.py", "line": 2, "name": "b", "calls": 1, "total": 250},
       {"file": "/r/m.py", "line": 9, "name": "main", "calls": 1, "total": 300}]},
    {"file": "/r/m.py", "line": 2, "name": "b", "total": 250, "callers": [
       {"file": "/r/m.py", "line": 1, "name": "a", "calls": 1, "total": 250}]},
    {"file": "/r/m.py", "line": 9, "name": "main", "total": 310},
    {"file": "/r/m.py", "line": 4, "name": "d", "total": 100, "callers": [
       {"file": "/r/m.py", "line": 3, "name": "c", "calls": 1, "total": 400}]},
    {"file": "/r/m.py", "line": 3, "name": "c", "total": 100}
  ])"));

  // Following the cycle naively would add b's 100 ms to a and a's to b, giving 200 or more. Inside
  // the cycle each function keeps only what it started itself.
  EXPECT_EQ(entry(data, "m.py", "a", 1).child_all_ms, 100);
  EXPECT_EQ(entry(data, "m.py", "b", 2).child_all_ms, 100);
  // main calls a for all of a's 300 ms and so receives a's 100 ms once. b's share does not reach
  // it through the cycle.
  EXPECT_EQ(entry(data, "m.py", "main", 9).child_all_ms, 100);
  EXPECT_EQ(entry(data, "m.py", "main", 9).child_ms, 0);
  // c starts 50 ms itself and takes at most d's full 100 ms through the edge. The sum of 150
  // exceeds c's own total of 100, which is the limit. The direct 50 ms are below it and stay
  // unchanged.
  const FunctionStats& c = entry(data, "m.py", "c", 3);
  EXPECT_EQ(c.child_all_ms, 100);
  EXPECT_EQ(c.child_ms, 50);
}

// Only direct callers of waiting calls get the wait time; hand-offs to threads mark the caller.
// Waiting and hand-off routines count only in standard-library files.
TEST(ReadProfileRows, WaitingAndHandOffCallsMarkTheirDirectCallers) {
  // Each callee row has one caller in w.py, so every expectation can be traced to the one or two
  // rows that name the function.
  const ProfileData data = read_profile_rows("/r", rows_of(R"([
    {"file": "~", "line": 0, "name": "<built-in method time.sleep>", "total": 2000,
     "callers": [{"file": "/r/w.py", "line": 1, "name": "f", "calls": 1, "total": 2000}]},
    {"file": "~", "line": 0, "name": "<method 'acquire' of '_thread.lock' objects>",
     "total": 30,
     "callers": [{"file": "/r/w.py", "line": 1, "name": "f", "calls": 1, "total": 30}]},
    {"file": "~", "line": 0, "name": "<method 'recv_into' of '_socket.socket' objects>",
     "total": 10,
     "callers": [{"file": "/r/w.py", "line": 3, "name": "h", "calls": 1, "total": 10}]},
    {"file": "~", "line": 0, "name": "<method 'release' of '_thread.lock' objects>",
     "total": 10,
     "callers": [{"file": "/r/w.py", "line": 3, "name": "h", "calls": 1, "total": 10}]},
    {"file": "/usr/lib/python3.12/multiprocessing/pool.py", "line": 362, "name": "map",
     "stdlib": true, "total": 500,
     "callers": [{"file": "/r/w.py", "line": 4, "name": "q", "calls": 1, "total": 500}]},
    {"file": "/usr/lib/python3.12/concurrent/futures/thread.py", "line": 165,
     "name": "submit", "stdlib": true, "total": 1,
     "callers": [{"file": "/r/w.py", "line": 5, "name": "p", "calls": 2, "total": 1}]},
    {"file": "/r/threading.py", "line": 1, "name": "start", "total": 1,
     "callers": [{"file": "/r/w.py", "line": 6, "name": "z", "calls": 1, "total": 1}]},
    {"file": "/r/w.py", "line": 1, "name": "f", "total": 2100,
     "callers": [{"file": "/r/w.py", "line": 2, "name": "g", "calls": 1, "total": 2100}]},
    {"file": "/r/w.py", "line": 2, "name": "g", "total": 2100},
    {"file": "/r/w.py", "line": 3, "name": "h", "total": 30},
    {"file": "/r/w.py", "line": 4, "name": "q", "total": 600},
    {"file": "/r/w.py", "line": 5, "name": "p", "total": 5},
    {"file": "/r/w.py", "line": 6, "name": "z", "total": 5}
  ])"));

  // The sleep and the lock's acquire add up: 2000 + 30 = 2030 ms.
  EXPECT_EQ(entry(data, "w.py", "f", 1).wait_ms, 2030);
  // g spends its time in f, but wait time does not move up the call chain as child time does.
  EXPECT_EQ(entry(data, "w.py", "g", 2).wait_ms, 0);
  // Only recv_into waits. Releasing a lock does not block, so its 10 ms are left out.
  EXPECT_EQ(entry(data, "w.py", "h", 3).wait_ms, 10);
  // Pool.map blocks its caller until the results are there, so it counts as waiting and not as a
  // hand-off. submit, called by p below, returns at once and is the opposite case.
  EXPECT_EQ(entry(data, "w.py", "q", 4).wait_ms, 500);
  EXPECT_FALSE(entry(data, "w.py", "q", 4).parallel);
  EXPECT_TRUE(entry(data, "w.py", "p", 5).parallel);
  EXPECT_EQ(entry(data, "w.py", "p", 5).wait_ms, 0);
  // This start belongs to a threading.py inside the repository, without the stdlib mark.
  EXPECT_FALSE(entry(data, "w.py", "z", 6).parallel);
}

// The embedded script on a real cProfile run: a hot loop, a command, a sleep and a thread pool.
TEST(PstatsJson, RowsOfARealProfileRun) {
  ScratchDir scratch("pstats-json");
  const fs::path root = scratch.path() / "repo";
  testing::write_file(root / "bench.py", R"(import subprocess
import time
from concurrent.futures import ThreadPoolExecutor


def work(n):
    total = 0
    for i in range(n):
        total += i * i
    return total


def spin():
    return sum(work(2000) for _ in range(200))


def shell():
    subprocess.run(["sleep", "0.2"], check=True)


def nap():
    time.sleep(0.1)


def fan_out():
    with ThreadPoolExecutor(2) as pool:
        return pool.submit(work, 10).result()


def main():
    spin()
    shell()
    nap()
    fan_out()


main()
)");
  const fs::path stats_file = scratch.path() / "profile.pstats";
  const fs::path script = scratch.path() / "pstats_json.py";
  const fs::path rows_file = scratch.path() / "profile.json";
  paths::write_file_bytes(script, pstats_json_script());

  process::Command profile("python3");
  profile.arg("-m").arg("cProfile").arg("-o").arg(stats_file).arg("bench.py").current_dir(root);
  // Declared outside the try block because the exit status is checked after it. An exception from
  // the launch skips the test, while an interpreter that starts and then exits with an error fails
  // it.
  process::CapturedOutput run;
  try {
    run = process::run_with_capture(profile, process::kLongRunTimeout);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "python3 is not installed: " << e.what();
  }
  ASSERT_TRUE(run.status.success()) << run.stderr;
  process::Command convert("python3");
  convert.arg(script).arg(stats_file).arg(rows_file);
  const process::CapturedOutput converted =
      process::run_with_capture(convert, process::kLongRunTimeout);
  ASSERT_TRUE(converted.status.success()) << converted.stderr;

  const json::Value rows = json::parse(paths::read_file_bytes(rows_file));
  ASSERT_TRUE(rows.is_array());
  // The script keeps the members in its documented order.
  const json::Value& first = rows.as_array().front();
  std::vector<std::string> keys;
  // Collects the keys in iteration order, so the comparison covers their order as well as their
  // names.
  for (const auto& [key, value] : first.as_object()) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "line", "name", "calls", "self", "total",
                                            "stdlib", "callers"}));

  const ProfileData data = read_profile_rows(root, rows.as_array());
  for (const auto& [key, stats] : data.functions) {
    // The run also goes through library code such as subprocess and the thread pool, none of which
    // may show up as an entry.
    EXPECT_EQ(key.path, "bench.py") << key.name;
  }
  const FunctionStats& work = entry(data, "bench.py", "work", 6);
  EXPECT_EQ(work.calls, 200u);  // the worker thread is not profiled
  EXPECT_GT(work.self_ms, 0);
  EXPECT_TRUE(work.callers.contains(FunctionKey{"bench.py", "<genexpr>", 14}));

  const FunctionStats& shell = entry(data, "bench.py", "shell", 17);
  // The command sleeps for 200 ms. The bound sits below that to allow for timing differences, and
  // there is no upper bound because a loaded machine may take longer.
  EXPECT_GE(shell.child_ms, 150);
  EXPECT_GE(shell.child_all_ms, 150);
  const FunctionStats& main = entry(data, "bench.py", "main", 30);
  EXPECT_GE(main.child_all_ms, 150);
  // main reaches the command only through shell, so the time is inside its total but not started
  // by it.
  EXPECT_EQ(main.child_ms, 0);
  EXPECT_LT(data.unattributed_child_ms, 1);

  // nap sleeps for 100 ms, so 80 leaves the same kind of margin. main only calls nap and gets no
  // wait time.
  EXPECT_GE(entry(data, "bench.py", "nap", 21).wait_ms, 80);
  EXPECT_EQ(main.wait_ms, 0);
  // Executor.submit lies in a subpackage of the standard library.
  EXPECT_TRUE(entry(data, "bench.py", "fan_out", 25).parallel);
  EXPECT_FALSE(main.parallel);
}

}  // namespace
}  // namespace zelvane::profile
