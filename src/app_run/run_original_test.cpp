/*
 * Runs small real commands, most of them `sh -c` scripts, through `record_run_original` and
 * compares what comes back: output, status, written and removed files, the state of the fallback
 * log and the effects text. `shell` builds the settings; a script reports what it saw by printing
 * it, so one expected string can cover arguments, input and environment together. Later tests lend
 * the run a folder from a `RunFolderPool`, where the end of the lease decides whether the folder
 * is handed on or removed, so inner blocks set the moment each lease goes. Tests about leftover
 * processes pass pids out through a file in a scratch folder outside the run's own.
 */
#include "app_run/run_original.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/scratch.h"
#include "process/cancel.h"
#include "support/error_text.h"
#include "support/file_tree.h"
#include "support/processes.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::error_of;
using testing::write_file;

// The last word fills the script's `$0`, so the case's arguments start at `$1` and `"$@"` holds
// exactly them. Without it the first argument of a case would be swallowed as the script's name.
// It also shows up at the end of the command in error messages.
RunSettings shell(std::string script, const fs::path& root = fs::temp_directory_path()) {
  RunSettings settings;
  settings.words = {"sh", "-c", std::move(script), "sh"};
  settings.root = root;
  settings.timeout = 10s;
  return settings;
}

std::string out_of(const OriginalRun& run) {
  return run.stdout_bytes;
}

TEST(RecordRunOriginal, RunsInAFreshFolderWithTheCaseInput) {
  model::Input input;
  input.args = {"one", "two words"};
  input.stdin = "from stdin\n";
  input.env = {{"CASE_VAR", "set"}};
  input.files = {{"in/data.txt", "payload"}};
  const OriginalRun run = record_run_original(
      shell("printf '%s|' \"$@\"; cat; echo \"$CASE_VAR\"; cat in/data.txt; echo; pwd; "
            "echo err >&2; exit 3"),
      input);
  // `printf` repeats its format for each argument, giving "one|two words|", which shows that an
  // argument with a space stays whole. `cat` then copies standard input, and the bare `echo`
  // supplies the line break "payload" lacks.
  EXPECT_EQ(run.stdout_bytes, "one|two words|from stdin\nset\npayload\n[CWD]\n");
  EXPECT_EQ(run.stderr_bytes, "err\n");
  EXPECT_EQ(run.status, process::ExitStatus::exited(3));
  // An input file left as it was is not a written file; the log was never written.
  EXPECT_TRUE(run.files.empty());
  EXPECT_EQ(run.fallback_state, 2);
}

TEST(RecordRunOriginal, BuildsTheEnvironmentInOrder) {
  testing::ScopedEnv inherited("ZELVANE_TEST_INHERITED", "yes");
  testing::ScopedEnv journal("ZELVANE_FALLBACK_JOURNAL", "/somewhere");
  model::Input input;
  input.env = {{"ZELVANE_FALLBACK_LOG", "/elsewhere"}, {"ADDED", "1"}};
  // `${NAME-unset}` falls back only when the variable does not exist, so a variable passed on with
  // an empty value would not read as "unset". The `case` looks only at the end of the log's path,
  // since the folder differs from run to run; the case's own "/elsewhere" must lose to the run's
  // path.
  const std::string script =
      "echo \"inherited=${ZELVANE_TEST_INHERITED-unset} journal=${ZELVANE_FALLBACK_JOURNAL-unset} "
      "added=$ADDED\"; case \"$ZELVANE_FALLBACK_LOG\" in */fallback.log) echo log-ours;; *) echo "
      "log-theirs;; esac";
  EXPECT_EQ(out_of(record_run_original(shell(script), input)),
            "inherited=yes journal=unset added=1\nlog-ours\n");

  input.env_inherit = false;
  RunSettings settings = shell(script);
  settings.words[0] = "/bin/sh";  // no PATH to look it up on
  EXPECT_EQ(out_of(record_run_original(settings, input)),
            "inherited=unset journal=unset added=1\nlog-ours\n");

  // The inherited journal variable is dropped before the case's own variables are put in, so a
  // case that sets it still gets through, as "back".
  input.env_inherit = true;
  input.env_remove = {"ZELVANE_TEST_INHERITED"};
  input.env["ZELVANE_FALLBACK_JOURNAL"] = "back";
  EXPECT_EQ(out_of(record_run_original(shell(script), input)),
            "inherited=unset journal=back added=1\nlog-ours\n");
}

// The environment made once for every run gives each run exactly what building it for the run
// gives: the same variables in the same order.
TEST(RecordRunOriginal, TheEnvironmentMadeOnceIsTheOneEachRunWouldMake) {
  testing::ScopedEnv inherited("ZELVANE_TEST_INHERITED", "yes");
  testing::ScopedEnv journal("ZELVANE_FALLBACK_JOURNAL", "/somewhere");
  // Unset here, so that the encoding variable appears in a run only because the launcher's name
  // asked for it or because the case set it.
  testing::ScopedEnv encoding("PYTHONIOENCODING", std::nullopt);
  const ScratchDir bin("test-bin");
  // `env` itself, which prints its environment in order, under the name of a Python launcher so
  // that the runs get the encoding variable unless they have it.
  const fs::path launcher = bin.path() / "python3";
  fs::create_symlink("/usr/bin/env", launcher);

  struct Case {
    std::string_view label;
    std::map<std::string, std::string> env;
    std::vector<std::string> env_remove;
    bool env_inherit = true;
  };
  // The entries aim at where merging into a sorted list could go wrong: names that are new,
  // replaced or absent when removed, upper and lower case, and a name holding "=", whose entry
  // "A=B=c" could also be read as the name "A".
  const Case cases[] = {
      {"inherited", {}, {}},
      {"added and replaced",
       {{"AAA_FIRST", "1"}, {"ZELVANE_TEST_INHERITED", "new"}, {"zz", "2"}},
       {}},
      {"removed", {}, {"ZELVANE_TEST_INHERITED", "HOME", "NEVER_SET"}},
      {"journal and log given",
       {{"ZELVANE_FALLBACK_JOURNAL", "back"}, {"ZELVANE_FALLBACK_LOG", "x"}},
       {}},
      {"encoding given", {{"PYTHONIOENCODING", "latin-1"}}, {}},
      {"a name holding =", {{"A=B", "c"}}, {"D=E"}},
      {"nothing inherited", {{"ONLY", "this"}}, {}, false},
  };
  // One folder for both runs of a case, so that they see the same path of the fallback log.
  RunFolderPool folders;
  for (const Case& c : cases) {
    model::Input input;
    input.env = c.env;
    input.env_remove = c.env_remove;
    input.env_inherit = c.env_inherit;
    RunSettings per_run;
    per_run.words = {launcher.native()};
    per_run.root = fs::temp_directory_path();
    per_run.timeout = 10s;
    RunSettings once = per_run;
    resolve_words_once(once);
    // Stops the test when no shared environment was made: both runs would then build their own,
    // and the comparison would prove nothing.
    ASSERT_NE(once.sorted_environment, nullptr);
    // The lambda ends the first lease before the second is taken. `env` leaves the folder
    // untouched, so the pool hands the same one on; with two folders the log paths printed would
    // differ.
    const OriginalRun want = [&] {
      RunFolderLease lease = folders.lease();
      return record_run_original(per_run, input, &lease);
    }();
    RunFolderLease lease = folders.lease();
    const OriginalRun got = record_run_original(once, input, &lease);
    // Checked before the outputs are compared, because two runs failing in the same way would also
    // print the same.
    ASSERT_EQ(want.status, process::ExitStatus::exited(0)) << c.label << want.stderr_bytes;
    EXPECT_EQ(got.stdout_bytes, want.stdout_bytes) << c.label;
    EXPECT_NE(want.stdout_bytes.find("/fallback.log\n"), std::string::npos) << c.label;
  }
}

TEST(RecordRunOriginal, PythonLaunchersGetUtf8Output) {
  struct Case {
    std::string_view word;
    bool python;
  };
  // Only the last extension is cut off before the whole stem is compared: "python3.12" becomes
  // "python3" and "py.test" becomes "py", while "pythonw" is no match although it begins with one.
  const Case cases[] = {{"python3", true},    {"Python3", true},    {"PY", true},
                        {"python.exe", true}, {"python3.12", true}, {"/usr/bin/python", true},
                        {"pythonw", false},   {"node", false},      {"py.test", true}};
  for (const Case& c : cases)
    EXPECT_EQ(is_python_launcher(c.word), c.python) << c.word;
}

TEST(RecordRunOriginal, ReportsWrittenAndRemovedFiles) {
  const ScratchDir fresh("test-fresh");
  write_file(fresh.path() / "same.txt", "kept");
  write_file(fresh.path() / "changed.txt", "before");
  write_file(fresh.path() / "gone.txt", "x");
  model::Input input;
  input.files = {{"input.txt", "given"}};
  RunSettings settings = shell(
      "printf kept > same.txt; printf after > changed.txt; rm gone.txt; printf given > "
      "input.txt; printf tmp > temp.txt; rm temp.txt; printf \"$PWD\" > new.txt; printf '\\377' "
      "> raw.bin");
  settings.fresh = fresh.path();
  std::this_thread::sleep_for(20ms);  // so rewritten files get a newer time stamp
  const OriginalRun run = record_run_original(settings, input);
  // "same.txt", rewritten with the bytes it had, is not reported, yet "input.txt", rewritten with
  // the bytes the case gave, is. "temp.txt" came and went within the run, so it is neither written
  // nor removed. "raw.bin" is not UTF-8 and keeps its byte.
  const WrittenFiles want = {
      {"changed.txt", "after"}, {"input.txt", "given"}, {"new.txt", "[CWD]"}, {"raw.bin", "\xff"}};
  EXPECT_EQ(run.files, want);
  EXPECT_EQ(run.removed, std::vector<fs::path>{"gone.txt"});
}

TEST(RecordRunOriginal, RewritesTheWorkingFolderOnlyInUtf8Output) {
  // `$PWD` and `pwd -P` may spell the folder differently when the temporary folder is reached
  // through a symbolic link; both spellings must become "[CWD]".
  const OriginalRun text = record_run_original(shell("echo \"at $PWD/x\" >&2; pwd -P"), {});
  EXPECT_EQ(text.stderr_bytes, "at [CWD]/x\n");
  EXPECT_EQ(text.stdout_bytes, "[CWD]\n");
  // The single byte 0xFF makes the whole output invalid UTF-8, so even the readable path after it
  // stays as printed.
  const OriginalRun binary = record_run_original(shell("printf '\\377'; pwd"), {});
  EXPECT_NE(binary.stdout_bytes.find("/cwd\n"), std::string::npos);
  EXPECT_EQ(binary.stdout_bytes[0], '\xff');
}

TEST(RecordRunOriginal, NotesTheFallbackLog) {
  // The three states tell apart a log that was created but left empty (0), one with something in
  // it (1) and one that was never created (2).
  EXPECT_EQ(record_run_original(shell(": > \"$ZELVANE_FALLBACK_LOG\""), {}).fallback_state, 0);
  EXPECT_EQ(record_run_original(shell("echo f >> \"$ZELVANE_FALLBACK_LOG\""), {}).fallback_state,
            1);
}

TEST(RecordRunOriginal, TimesOutAndEndsTheWholeTree) {
  const ScratchDir scratch("test-timeout");
  const fs::path pids = scratch.path() / "pids";
  // The child ends at once, but a descendant keeps its output open: the run waits for the
  // time-out, keeps what was printed, and leaves no process behind.
  RunSettings settings =
      shell("echo started; sleep 30 & echo $! > '" + pids.string() + "'; exit 0");
  settings.timeout = 300ms;
  const auto start = std::chrono::steady_clock::now();
  const OriginalRun run = record_run_original(settings, {});
  // Far below the 30 seconds of the `sleep`, so passing means the run did not wait for the
  // descendant to end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The shell itself exited with 0, but a run cut off by the time-out has no status.
  EXPECT_FALSE(run.status);
  EXPECT_EQ(run.stdout_bytes, "started\n");
  EXPECT_TRUE(testing::wait_until_gone(testing::wait_for_pids(pids, 1)));
}

TEST(RecordRunOriginal, EndsWhatTheRunLeftInTheBackground) {
  const ScratchDir scratch("test-background");
  const fs::path pids = scratch.path() / "pids";
  // With its outputs sent to /dev/null the `sleep` holds none of the run's open, so the run ends
  // normally with a status; the leftover process must still be gone afterwards.
  const OriginalRun run = record_run_original(
      shell("sleep 30 >/dev/null 2>&1 & echo $! > '" + pids.string() + "'; echo done"), {});
  EXPECT_EQ(run.status, process::ExitStatus::exited(0));
  EXPECT_EQ(run.stdout_bytes, "done\n");
  EXPECT_TRUE(testing::wait_until_gone(testing::wait_for_pids(pids, 1)));
}

TEST(RecordRunOriginal, RefusesAnEmptyCommandAndACancelledCall) {
  RunSettings empty;
  empty.root = fs::temp_directory_path();
  EXPECT_EQ(error_of([&] { record_run_original(empty, {}); }), "empty command");

  auto token = std::make_shared<process::CancelToken>();
  token->cancel();
  const process::CurrentTokenScope scope(token);
  EXPECT_EQ(error_of([] { record_run_original(shell("echo hi"), {}); }),
            "`sh -c echo hi sh` was not started: the call was cancelled");
}

TEST(RecordRunOriginal, ACallCancelledDuringTheRunStopsIt) {
  auto token = std::make_shared<process::CancelToken>();
  const process::CurrentTokenScope scope(token);
  std::thread canceller([token] {
    std::this_thread::sleep_for(200ms);
    token->cancel();
  });
  // `sleep 20` outlasts the 10-second time-out of `shell`, so a cancellation that went unnoticed
  // would come back as a timed-out run without an error, and this check would fail.
  EXPECT_EQ(error_of([] { record_run_original(shell("sleep 20"), {}); }),
            "`sh -c sleep 20 sh` was stopped: the call was cancelled");
  // A `std::thread` destroyed while still joinable ends the program, so the join has to be
  // reached; `error_of` catches the expected error before it.
  canceller.join();
}

TEST(RecordRunOriginal, StartFailureNamesTheCommand) {
  RunSettings settings;
  settings.words = {"zelvane-no-such-program"};
  settings.root = fs::temp_directory_path();
  // Only the beginning is compared, since the rest is the reason for the start failure.
  EXPECT_TRUE(error_of([&] {
                record_run_original(settings, {});
              }).starts_with("running `zelvane-no-such-program`: "));
}

}  // namespace
}  // namespace zelvane::app_record

namespace zelvane::app_record {
namespace {

TEST(RecordRunOriginal, ResetsAndDumpsTheDatabaseAroundTheRun) {
  model::EffectsConfig effects;
  effects.db_reset = "echo reset > db.txt";
  effects.db_dump = "cat db.txt";
  RunSettings settings = shell("echo \"row $1\" >> db.txt");
  settings.effects = effects;
  model::Input input;
  input.args = {"one"};
  const OriginalRun run = record_run_original(settings, input);
  // The reset writes "reset", the child appends "row one" and the dump prints both under the
  // heading "db". The relative "db.txt" is found each time because the three commands share the
  // working folder.
  EXPECT_EQ(run.effects, "db\nreset\nrow one\n");
  // Without effect settings there is no effects text.
  EXPECT_EQ(record_run_original(shell("true"), {}).effects, std::nullopt);
}

// A pooled folder goes to the next run only as it was made; a run that left anything in it,
// beside it or changed it, or that did not end by itself, takes its folder away with it.
TEST(RecordRunOriginal, PooledFoldersComeBackOnlyAsTheyWereMade) {
  // Two of these end with an empty working folder: making and removing a file, and changing
  // permissions. Only the folder's stamp gives them away.
  const struct {
    const char* label;
    const char* script;
    int fallback_state = 2;
  } spoiling[] = {
      {"leaves a file", "echo x > kept"},
      {"leaves a folder", "mkdir kept"},
      {"makes and removes a file", "echo x > gone && rm gone"},
      {"writes beside its working folder", "echo x > ../beside"},
      {"writes its fallback log", "echo f > \"$ZELVANE_FALLBACK_LOG\"", 1},
      {"leaves an empty fallback log", ": > \"$ZELVANE_FALLBACK_LOG\"", 0},
      {"changes its folder's permissions", "chmod 0700 . && chmod 0701 ."},
  };
  for (const auto& run : spoiling) {
    RunFolderPool pool;
    fs::path used;
    {
      RunFolderLease lease = pool.lease();
      used = lease.path();
      const OriginalRun done = record_run_original(shell(run.script), model::Input{}, &lease);
      // A run without a status would lose its folder for that reason alone, hiding whether the
      // change was noticed.
      ASSERT_TRUE(done.status) << run.label;
      EXPECT_EQ(done.fallback_state, run.fallback_state) << run.label;
    }
    EXPECT_FALSE(fs::exists(used)) << run.label;
    const RunFolderLease next = pool.lease();
    EXPECT_NE(next.path(), used) << run.label;
  }

  RunFolderPool pool;
  fs::path kept;
  {
    RunFolderLease lease = pool.lease();
    kept = lease.path();
    EXPECT_EQ(record_run_original(shell("pwd"), model::Input{}, &lease).fallback_state, 2);
  }
  {
    RunFolderLease again = pool.lease();
    // Two leases at once never share a folder: the two runs of a case see two paths.
    const RunFolderLease other = pool.lease();
    // `kept` is the only free folder at this point, so the first lease must get it and the second
    // needs a new one. No run happens in `other`, so it is removed when its lease goes.
    EXPECT_EQ(again.path(), kept);
    EXPECT_NE(other.path(), kept);
    const OriginalRun listed =
        record_run_original(shell("ls -A; ls -A .."), model::Input{}, &again);
    // `ls -A` prints nothing for the working folder and just "cwd" for its parent, so the earlier
    // run left no log or other file behind.
    EXPECT_EQ(listed.stdout_bytes, "cwd\n");
  }
  {
    // Gets `kept` again, the one folder the block above gave back; the last check of this test
    // relies on that.
    RunFolderLease slow = pool.lease();
    RunSettings settings = shell("sleep 5");
    settings.timeout = 100ms;
    const OriginalRun stopped = record_run_original(settings, model::Input{}, &slow);
    EXPECT_FALSE(stopped.status);
  }
  EXPECT_FALSE(fs::exists(kept)) << "a folder whose run was stopped went back to the pool";
}

TEST(RecordRunOriginal, ThePoolRemovesItsFoldersWhenItGoes) {
  std::vector<fs::path> folders;
  {
    // Declared before the leases and so destroyed after them, as their folders go back to it.
    // `one` finished its run and is left for the pool to remove; `two` had no run and goes with
    // its lease.
    RunFolderPool pool;
    RunFolderLease one = pool.lease();
    RunFolderLease two = pool.lease();
    folders = {one.path(), two.path()};
    record_run_original(shell("true"), model::Input{}, &one);
  }
  for (const fs::path& folder : folders)
    EXPECT_FALSE(fs::exists(folder)) << folder;
}

}  // namespace
}  // namespace zelvane::app_record
