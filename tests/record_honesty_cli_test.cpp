// `zelvane record` on inputs and originals that would make a recording say something other than
// what happened: integers no JSON number carries, an export the original no longer has, and a
// record that fails or is stopped midway.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// A copy of one of the intmath fixtures with its unit bridged.
struct BridgedIntmath {
  ScratchDir scratch;
  fs::path repo;
  fs::path crate;
  // Set when the fixture's program is missing. The constructor then returns early with repo and
  // crate still empty, so a test must look at this before it calls record(). The test does the
  // skipping itself because GTEST_SKIP only leaves the function it stands in.
  std::optional<std::string> skip;

  // Works on a copy of the fixture, so a test can edit the original's source and record again
  // without touching the checked-in files.
  BridgedIntmath(std::string_view fixture, std::string_view program, std::string_view unit) {
    if (!find_program(program)) {
      skip = fmt::format("{} is not installed", program);
      return;
    }
    repo = scratch.path() / "repo";
    fs::copy(source_path(fmt::format("tests/fixtures/{}", fixture)), repo,
             fs::copy_options::recursive);
    std::vector<std::string> bridge = {"bridge", repo.string(), std::string(unit)};
    if (program == "node") {
      bridge.push_back("--kind");
      bridge.push_back("napi");
    }
    BinaryRun run = run_zelvane(bridge);
    // ASSERT macros return from the enclosing function and can't be used in a constructor, so a
    // failed bridge is thrown and its error output becomes the failure message.
    if (run.exit_code != 0) throw std::runtime_error(run.err);
    // Fixed to the intmath crate whatever unit was bridged. A test that bridges another unit has
    // to build its own crate path and can't go through record().
    crate = repo / "rust/intmath-rs";
  }

  // Every call overwrites the same in.jsonl, so error messages name a path the tests can predict.
  // With a count of 0 the cases come from the given lines alone.
  BinaryRun record(std::string_view lines) {
    const fs::path inputs = scratch.path() / "in.jsonl";
    write_file(inputs, lines);
    return run_zelvane({"record", crate.string(), "--count", "0", "--inputs", inputs.string()});
  }
};

struct Unit {
  const char* fixture;
  const char* program;
  const char* unit;
  // The key that wraps an integer too big for a plain JSON number. The tests also use it to tell
  // the Python row from the JavaScript one.
  const char* marker;
};
constexpr Unit kUnits[] = {{"intmath-py", "python3", "pkg/intmath.py", "$int"},
                           {"intmath-js", "node", "src/intmath.js", "$bigint"}};

TEST(RecordHonesty, AnIntegerBeyond64BitsIsRefusedNotRoundedToAFloat) {
  for (const Unit& unit : kUnits) {
    SCOPED_TRACE(unit.fixture);
    BridgedIntmath example(unit.fixture, unit.program, unit.unit);
    if (example.skip) GTEST_SKIP() << *example.skip;
    const std::string in = (example.scratch.path() / "in.jsonl").string();
    ASSERT_EQ(example.record("{\"fn\": \"isqrt\", \"args\": [17]}\n").exit_code, 0);
    const std::string before = read_file(example.crate / "cases.jsonl");

    struct Case {
      const char* line;
      // Only the start of the message, compared with starts_with; the rest may vary between the
      // two originals.
      std::string expected;
    };
    // The first value is 2^70 + 1, which a double would round to 2^70. The second is one below the
    // smallest signed 64-bit integer. The third is larger than any finite double, which ends near
    // 1.8e308.
    const Case cases[] = {
        {"{\"fn\": \"isqrt\", \"args\": [1180591620717411303425]}",
         fmt::format("error: {}:2: the integer 1180591620717411303425 does not fit in 64 bits, and "
                     "reading it as a number would change its value: ",
                     in)},
        {"{\"fn\": \"isqrt\", \"args\": [-9223372036854775809]}",
         fmt::format("error: {}:2: the integer -9223372036854775809 does not fit", in)},
        {"{\"fn\": \"isqrt\", \"args\": [1e400]}",
         fmt::format("error: {}:2 (values use the record codec", in)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.line);
      BinaryRun run =
          example.record(fmt::format("{{\"fn\": \"isqrt\", \"args\": [4]}}\n{}\n", c.line));
      EXPECT_EQ(run.exit_code, 2);
      EXPECT_TRUE(run.err.starts_with(c.expected)) << run.err;
      EXPECT_EQ(read_file(example.crate / "cases.jsonl"), before);
    }
    // The refusal must also show the way out: the same digits as a string under the unit's marker,
    // such as {"$int": "1180591620717411303425"} for Python.
    BinaryRun big = example.record("{\"fn\": \"isqrt\", \"args\": [1180591620717411303425]}\n");
    EXPECT_NE(big.err.find(fmt::format("{{\"{}\": \"1180591620717411303425\"}}", unit.marker)),
              std::string::npos)
        << big.err;

    // The largest 64-bit integers and digits inside strings are read as they are.
    BinaryRun edges = example.record(
        "{\"fn\": \"isqrt\", \"args\": [18446744073709551615]}\n"
        "{\"fn\": \"isqrt\", \"args\": [-9223372036854775808]}\n"
        "{\"fn\": \"isqrt\", \"args\": [\"123456789012345678901234567890\"]}\n");
    // The limits here are 2^64 - 1 and -2^63. Only acceptance is checked, not what isqrt returns
    // for each value.
    EXPECT_EQ(edges.exit_code, 0) << edges.err;
  }
}

TEST(RecordHonesty, APythonBigIntegerRecordsExactlyThroughItsMarker) {
  BridgedIntmath example("intmath-py", "python3", "pkg/intmath.py");
  if (example.skip) GTEST_SKIP() << *example.skip;
  BinaryRun run =
      example.record("{\"fn\": \"isqrt\", \"args\": [{\"$int\": \"1180591620717411303425\"}]}\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The root of 2^70 + 1 is 2^35 = 34359738368, which fits a plain number and needs no marker.
  // Rounding the input to 2^70 would give the same root, so it is the args text in this comparison
  // that proves the input stayed exact.
  EXPECT_EQ(read_file(example.crate / "cases.jsonl"),
            "{\"fn\": \"isqrt\", \"args\": [{\"$int\": \"1180591620717411303425\"}], \"ok\": "
            "34359738368, \"post\": true}\n");
}

// Renaming an export in the original after bridging: re-recording must not store the lookup
// failure as the original's behaviour, from generated inputs or from an inputs file.
TEST(RecordHonesty, AnExportTheOriginalNoLongerHasIsAnErrorNotACase) {
  for (const Unit& unit : kUnits) {
    SCOPED_TRACE(unit.fixture);
    BridgedIntmath example(unit.fixture, unit.program, unit.unit);
    if (example.skip) GTEST_SKIP() << *example.skip;
    ASSERT_EQ(example.record("{\"fn\": \"isqrt\", \"args\": [17]}\n").exit_code, 0);
    const std::string before = read_file(example.crate / "cases.jsonl");

    const fs::path source = example.repo / unit.unit;
    std::string text = read_file(source);
    const std::string old_name =
        unit.marker == std::string_view("$int") ? "def isqrt" : "function isqrt";
    // Turns "def isqrt" into "def isqrt_renamed" at its first occurrence. The crate is not bridged
    // again, so it still asks for isqrt.
    text.replace(text.find(old_name), old_name.size(), old_name + "_renamed");
    write_file(source, text);

    const std::string expected =
        "error: the original no longer has the export `isqrt` that the crate was bridged with, so "
        "nothing was recorded: after renaming or removing an export, bridge the unit again "
        "(`zelvane bridge` with --name for a new crate)\n";
    BinaryRun from_file = example.record("{\"fn\": \"isqrt\", \"args\": [17]}\n");
    EXPECT_EQ(from_file.exit_code, 2);
    EXPECT_EQ(from_file.err, expected);
    // Without an inputs file the cases are generated, and this path must stop with the same
    // message as the one above.
    BinaryRun generated = run_zelvane({"record", example.crate.string(), "--count", "2"});
    EXPECT_EQ(generated.exit_code, 2);
    EXPECT_EQ(generated.err, expected);
    EXPECT_EQ(read_file(example.crate / "cases.jsonl"), before);
  }
}

// A function of the original that raises is still the original's behaviour, recorded as such.
TEST(RecordHonesty, AnExportThatRaisesIsStillRecorded) {
  // The counterpart of the missing export: here isqrt exists and rejects -1 itself, so the run
  // succeeds and the error text becomes part of the case.
  for (const Unit& unit : kUnits) {
    SCOPED_TRACE(unit.fixture);
    BridgedIntmath example(unit.fixture, unit.program, unit.unit);
    if (example.skip) GTEST_SKIP() << *example.skip;
    BinaryRun run = example.record("{\"fn\": \"isqrt\", \"args\": [-1]}\n");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(read_file(example.crate / "cases.jsonl").find("isqrt() argument must be nonnegative"),
              std::string::npos);
  }
}

// Joins the four files of a recording under their names, so one string comparison shows a change
// in any of them and says which file it was in.
std::string recording_set(const fs::path& crate) {
  std::string all;
  for (const char* name :
       {"cases.jsonl", ".zelvane/timed-out.json", ".zelvane/dropped.json", "recorded-from.json"})
    all += fmt::format("{}:\n{}\n", name, read_file(crate / name));
  return all;
}

// A record that fails in the driver midway, or is refused after the driver ran, leaves the
// previous recording's four files as they were, byte for byte.
TEST(RecordHonesty, AFailedRecordLeavesThePreviousSetWhole) {
  for (const Unit& unit : kUnits) {
    SCOPED_TRACE(unit.fixture);
    BridgedIntmath example(unit.fixture, unit.program, unit.unit);
    if (example.skip) GTEST_SKIP() << *example.skip;
    ASSERT_EQ(example.record("{\"fn\": \"isqrt\", \"args\": [17]}\n").exit_code, 0);
    const std::string before = recording_set(example.crate);
    // Saved copies of the old files carry this prefix while a record runs. None may remain once it
    // has succeeded.
    for (const fs::path& name : fs::directory_iterator(example.crate / ".zelvane"))
      EXPECT_FALSE(name.filename().string().starts_with("previous-")) << name;

    // Refused after the driver wrote its files: the recording holds a secret's value.
    const fs::path secret_inputs = example.scratch.path() / "secret.jsonl";
    // The second argument equals the value of the environment variable set below, which is what
    // gets the run refused. The error has to name the variable.
    write_file(secret_inputs,
               "{\"fn\": \"isqrt\", \"args\": [1]}\n"
               "{\"fn\": \"isqrt\", \"args\": [\"quiet-owl-seven\"]}\n");
    BinaryOptions secret;
    secret.env["SECRET_TOKEN"] = "quiet-owl-seven";
    BinaryRun leaked = run_zelvane(
        {"record", example.crate.string(), "--count", "0", "--inputs", secret_inputs.string()},
        secret);
    EXPECT_EQ(leaked.exit_code, 2);
    EXPECT_NE(leaked.err.find("SECRET_TOKEN"), std::string::npos) << leaked.err;
    EXPECT_EQ(recording_set(example.crate), before);

    // The driver stops: the original lost the export since the last recording.
    const fs::path source = example.repo / unit.unit;
    // Recorded before the rename, while isqrt can still be found. It gives the second failure a
    // baseline of its own, different from the first.
    ASSERT_EQ(example.record("{\"fn\": \"isqrt\", \"args\": [4]}\n").exit_code, 0);
    const std::string second = recording_set(example.crate);
    std::string text = read_file(source);
    const std::string old_name =
        unit.marker == std::string_view("$int") ? "def isqrt" : "function isqrt";
    text.replace(text.find(old_name), old_name.size(), old_name + "_renamed");
    write_file(source, text);
    BinaryRun midway =
        example.record("{\"fn\": \"isqrt\", \"args\": [4]}\n{\"fn\": \"isqrt\", \"args\": [9]}\n");
    EXPECT_EQ(midway.exit_code, 2);
    EXPECT_EQ(recording_set(example.crate), second);
    // Looks for leftovers of both failed runs, the refused one and the one the driver stopped.
    for (const fs::path& name : fs::directory_iterator(example.crate / ".zelvane"))
      EXPECT_FALSE(name.filename().string().starts_with("previous-")) << name;
  }
}

// SIGTERM while the original hangs: the scratch folders and work files of the run are removed,
// and the previous recording stays whole.
TEST(RecordHonesty, SigtermDuringARecordLeavesNoTemporaries) {
  BridgedIntmath example("intmath-py", "python3", "pkg/collatz.py");
  if (example.skip) GTEST_SKIP() << *example.skip;
  const fs::path crate = example.repo / "rust/collatz-rs";
  // A temporary folder of its own for zelvane, so whatever is in it at the end was left by these
  // runs. The inputs and the pid file are kept outside it.
  const fs::path tmp = example.scratch.path() / "tmp";
  fs::create_directories(tmp);
  const fs::path inputs = example.scratch.path() / "in.jsonl";
  write_file(inputs, "{\"fn\": \"collatz_steps\", \"args\": [6]}\n");
  BinaryOptions options;
  options.env["TMPDIR"] = tmp.string();
  ASSERT_EQ(
      run_zelvane({"record", crate.string(), "--count", "0", "--inputs", inputs.string()}, options)
          .exit_code,
      0);
  const std::string before = recording_set(crate);

  // By the Collatz rule 7 reaches 1, but 0 halves to 0 forever, so the second case is the one that
  // hangs.
  write_file(
      inputs,
      "{\"fn\": \"collatz_steps\", \"args\": [7]}\n{\"fn\": \"collatz_steps\", \"args\": [0]}\n");
  const fs::path pid_file = example.scratch.path() / "pid";
  // A long case limit, so the hanging call is not timed out before the signal is sent.
  options.env["ZELVANE_CASE_TIMEOUT"] = "120";
  // The shell writes its own pid and then exec replaces it with zelvane in the same process, so
  // the signal reaches zelvane and not a shell around it. run_shell gives its result only when the
  // run ends, hence the separate thread.
  std::future<BinaryRun> run = std::async(std::launch::async, [&] {
    return run_shell(
        fmt::format("echo $$ > '{}'; exec '{}' record '{}' --count 0 --inputs '{}'",
                    pid_file.string(), ZELVANE_BINARY, crate.string(), inputs.string()),
        options);
  });
  const std::vector<pid_t> pids = wait_for_pids(pid_file, 1);
  ASSERT_EQ(pids.size(), 1u);
  // The unit folder shows that the run has created temporaries. A signal sent before that would
  // leave nothing to clean up and prove nothing.
  const auto has_unit_dir = [&] {
    for (const fs::directory_entry& entry : fs::directory_iterator(tmp))
      if (entry.path().filename().string().starts_with("zelvane-app-unit-")) return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!has_unit_dir() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(has_unit_dir());
  ::kill(pids[0], SIGTERM);
  // Waits for the process to end before the folders are listed. 143 is 128 plus 15, the number of
  // SIGTERM.
  const BinaryRun ended = run.get();
  EXPECT_EQ(ended.exit_code, 143) << ended.err;

  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(tmp))
    left.push_back(entry.path().filename().string());
  // The crate's .zelvane folder also holds files that belong to the recording, so only names with
  // this run's pid between dashes count as leftovers.
  for (const fs::directory_entry& entry : fs::directory_iterator(crate / ".zelvane")) {
    const std::string name = entry.path().filename().string();
    if (name.find(fmt::format("-{}-", pids[0])) != std::string::npos) left.push_back(name);
  }
  EXPECT_TRUE(left.empty()) << fmt::format("{}", fmt::join(left, ", "));
  EXPECT_EQ(recording_set(crate), before);
}

// SIGTERM just after the new recorded-from.json replaced the old one, while the run still reads
// the new cases: the old recorded-from.json comes back with the old cases, so the pair never
// describes two different recordings.
TEST(RecordHonesty, SigtermAfterTheNewRecordedFromPutsTheOldOneBack) {
  BridgedIntmath example("intmath-py", "python3", "pkg/intmath.py");
  if (example.skip) GTEST_SKIP() << *example.skip;
  ASSERT_EQ(example.record("{\"fn\": \"isqrt\", \"args\": [17]}\n").exit_code, 0);
  std::string before = recording_set(example.crate);

  // Long lines make the reading of the new cases after the rename take a while.
  std::string big = "[";
  // One argument is the list 0 to 3999, about 19,000 characters; 500 such lines make an inputs
  // file of roughly 9.5 MB.
  for (int i = 0; i < 4000; ++i)
    big += fmt::format("{}{}", i == 0 ? "" : ",", i);
  big += "]";
  const fs::path inputs = example.scratch.path() / "big.jsonl";
  std::string lines;
  for (int i = 0; i < 500; ++i)
    lines += fmt::format("{{\"fn\": \"isqrt\", \"args\": [{}]}}\n", big);
  write_file(inputs, lines);

  bool stopped_in_time = false;
  // Whether the signal lands in the short span after the rename depends on timing, so a run that
  // gets past it is tried again, up to three times.
  for (int attempt = 0; attempt < 3 && !stopped_in_time; ++attempt) {
    // The watches are in place before the run starts, so the rename can't be missed. Non-blocking
    // mode lets the draining loop below end when the queue is empty instead of waiting forever.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, example.crate.c_str(), IN_MOVED_TO), 0);
    // The run that keeps its new recording removes its saved copy of the old recorded-from.json;
    // the one the signal stops renames it back instead.
    ASSERT_GE(::inotify_add_watch(watch, (example.crate / ".zelvane").c_str(), IN_DELETE), 0);
    // A new name for each attempt, so the pid of an earlier, finished run is never read and
    // signalled.
    const fs::path pid_file = example.scratch.path() / fmt::format("pid-{}", attempt);
    std::future<BinaryRun> run = std::async(std::launch::async, [&] {
      return run_shell(fmt::format("echo $$ > '{}'; exec '{}' record '{}' --count 0 --inputs '{}'",
                                   pid_file.string(), ZELVANE_BINARY, example.crate.string(),
                                   inputs.string()));
    });
    const std::vector<pid_t> pids = wait_for_pids(pid_file, 1);
    ASSERT_EQ(pids.size(), 1u);
    bool renamed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!renamed && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{watch, POLLIN, 0};
      // Waits at most 100 ms at a time so the deadline is checked again even when no event
      // arrives.
      if (::poll(&ready, 1, 100) <= 0) continue;
      alignas(inotify_event) char buffer[4096];
      const ssize_t got = ::read(watch, buffer, sizeof buffer);
      // Events vary in length: a fixed header followed by len bytes of name, padded with zeros.
      // The step must add both to land on the next header.
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::string_view(event->name) == "recorded-from.json") renamed = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (renamed) ::kill(pids[0], SIGTERM);
    // Once the run has ended, its remaining events are queued, and the loop below can read them
    // without waiting.
    const BinaryRun ended = run.get();
    const std::string saved_copy = fmt::format("previous-{}-recorded-from.json", pids[0]);
    // The exit code alone doesn't settle the outcome: a run can be stopped by the signal after it
    // has already committed its new recording. Deletion of the saved copy marks that case.
    bool kept_new = false;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_DELETE) && event->len > 0 &&
            std::string_view(event->name) == saved_copy)
          kept_new = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    ::close(watch);
    // Checked only after the run has ended and the watch is closed, because a failing ASSERT
    // returns from the test at once.
    ASSERT_TRUE(renamed) << ended.err;
    if (ended.exit_code == 0 || kept_new) {
      // The run finished before the signal, or kept its whole new recording before the signal
      // was handled: start again from the first recording.
      ASSERT_EQ(example.record("{\"fn\": \"isqrt\", \"args\": [17]}\n").exit_code, 0);
      // The attempt replaced the recording, so the baseline is taken afresh and the final
      // comparison is against the set that the next attempt starts from.
      before = recording_set(example.crate);
      continue;
    }
    EXPECT_EQ(ended.exit_code, 143) << ended.err;
    stopped_in_time = true;
  }
  // Missing the moment three times says nothing about restoring the old files, so the test is
  // skipped and not failed.
  if (!stopped_in_time) GTEST_SKIP() << "every run finished before the signal reached it";
  EXPECT_EQ(recording_set(example.crate), before);
  for (const fs::path& name : fs::directory_iterator(example.crate / ".zelvane"))
    EXPECT_FALSE(name.filename().string().starts_with("previous-")) << name;
}

}  // namespace
}  // namespace zelvane::testing
