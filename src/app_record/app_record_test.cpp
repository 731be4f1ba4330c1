/*
 * Tests the recorder end to end: a typical test writes a small shell script into a scratch
 * repository, records it through `app_record`, then checks the returned outcome or error text and
 * the files under `rust/app-cases`. Several tests record twice in one repository, so their second
 * half depends on the configuration and case files the first recording saved. Refusals are checked
 * together with the state of the disk, because a refused recording must leave the cases folder as
 * it was. The last two tests bypass the recorder and drive the shared-failure check and the
 * recording lock directly.
 */
#include "app_record/app_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app_record/record_command.h"
#include "app_record/record_lock.h"
#include "base/scratch.h"
#include "case_files/cases_folder.h"
#include "process/cancel.h"
#include "support/error_text.h"
#include "support/file_tree.h"
#include "support/processes.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;
using testing::error_of;
using testing::read_file;
using testing::write_file;

// A repository whose original is the shell script `tool.sh`.
struct Repo {
  ScratchDir dir{"test-record"};

  // The script is written from the constructor body because `path()` reads `dir`, which is
  // initialized by then.
  explicit Repo(const std::string& script) { testing::write_script(path() / "tool.sh", script); }
  const fs::path& path() const { return dir.path(); }
  fs::path cases() const { return path() / "rust" / "app-cases"; }

  // Traps are off so that the case counts below come from the inputs alone, and the timeout keeps
  // a hanging script from stalling the test.
  AppRecordOptions options() const {
    AppRecordOptions options;
    options.repo = path();
    options.run = {"sh", "tool.sh"};
    options.traps = false;
    options.timeout = 10;
    return options;
  }

  // Takes one JSON object per line. The file name is fixed, so a second call in the same test
  // replaces the inputs of the first.
  fs::path inputs(const std::string& lines) const {
    write_file(path() / "inputs.jsonl", lines);
    return path() / "inputs.jsonl";
  }
};

TEST(AppRecord, RefusesBadOptionsBeforeTouchingTheRepository) {
  const Repo repo("echo hi\n");
  AppRecordOptions options = repo.options();
  options.timeout = 0;
  EXPECT_EQ(error_of([&] { app_record(options); }), "--timeout must be at least 1 second");
  EXPECT_FALSE(fs::exists(repo.path() / "rust"));

  options = repo.options();
  // An empty command means the saved one, and a repository that was never recorded has none to
  // fall back on.
  options.run.clear();
  EXPECT_EQ(error_of([&] { app_record(options); }),
            "give the command that runs the original after `--`, e.g. `zelvane app record . -- "
            "python3 cli.py`");
  // 1.0 is the excluded upper bound itself; -0.5 lies below the allowed 0.
  for (const double bad : {1.0, -0.5}) {
    options = repo.options();
    options.float_tolerance = bad;
    EXPECT_TRUE(error_of([&] {
                  app_record(options);
                }).starts_with("--float-tolerance must be at least 0 and below 1 (e.g. 1e-9)"));
  }
  options = repo.options();
  options.float_files = {"out.bin"};
  EXPECT_EQ(error_of([&] { app_record(options); }),
            "--float-file `out.bin`: use PATH=f32le or PATH=f64le");
  EXPECT_FALSE(fs::exists(repo.cases()));

  const fs::path lock_dir = repo.path() / "rust/.app-record";
  // Clears whatever an earlier attempt left at this path, so that a plain file can take the place
  // of the folder the lock needs.
  fs::remove_all(lock_dir);
  write_file(lock_dir, "not a folder");
  EXPECT_EQ(error_of([&] { app_record(repo.options()); }),
            lock_dir.string() + " must be a directory");
}

TEST(AppRecord, WithoutExamplesOrInputsRecordsTheNoArgumentsCase) {
  const Repo repo("echo plain run\n");
  AppRecordOptions options = repo.options();
  // The script never writes `out.bin`; the entry is here to be found again in the configuration
  // after the second recording, which doesn't name it.
  options.float_files = {"out.bin=f64le"};
  const model::RecordOutcome outcome = app_record(options);
  EXPECT_EQ(outcome.recorded, std::vector<std::string>{"no-args"});
  EXPECT_EQ(outcome.no_args, 1u);
  EXPECT_EQ(outcome.cases, 1u);
  EXPECT_EQ(read_file(repo.cases() / "no-args.stdout"), "plain run\n");
  EXPECT_TRUE(fs::is_regular_file(repo.cases() / "zelvane.json"));
  EXPECT_TRUE(fs::is_regular_file(repo.cases() / "zelvane.cases.json"));
  EXPECT_TRUE(fs::is_regular_file(repo.path() / "rust/.app-record/app-record.lock"));
  // No sibling folder of this name may remain after a successful recording; the wildcard test
  // checks the same after a failed one.
  EXPECT_FALSE(fs::exists(repo.path() / "rust/app-cases.recording"));

  // The saved command serves the next recording; the summary says what was recorded.
  AppRecordOptions again = repo.options();
  again.run.clear();
  const model::RecordOutcome second = app_record(again);
  EXPECT_EQ(second.run, (std::vector<std::string>{"sh", "tool.sh"}));
  EXPECT_NE(read_file(repo.cases() / "zelvane.json").find("\"out.bin\": \"f64le\""),
            std::string::npos);
  EXPECT_EQ(format_app_record_summary(second.cases, "rust/app-cases", second.examples,
                                      second.inputs, 0, second.no_args, second.traps, 0),
            "Recorded 1 case in rust/app-cases (0 from examples, 0 from inputs, 1 run with no "
            "arguments, 0 traps)");
}

TEST(AppRecord, ASavedServerRecordingNeedsNoHttpToRecordTheCli) {
  const Repo repo("echo cli\n");
  // The server recording is faked by writing its configuration and one case file by hand, so no
  // server has to run. The name in `recorded` matches the file `get-root.toml`.
  model::Config server = model::Config::new_app("tool");
  server.run = {"sh", "tool.sh"};
  server.http = model::HttpConfig{};
  server.recorded = {"get-root"};
  write_app_config(repo.cases(), server);
  write_file(repo.cases() / "get-root.toml", "args = []\n");
  // Without it the saved server settings hold, and this command never listens.
  EXPECT_TRUE(error_of([&] {
                // The script prints and exits at once, so this error shows that the server path
                // was taken. The text is compared only up to the port number.
                app_record(repo.options());
              }).starts_with("`sh tool.sh` exited (exit status: 0) before listening on port "));
  AppRecordOptions options = repo.options();
  options.no_http = true;
  const model::RecordOutcome outcome = app_record(options);
  // The server's cases are not stale to a command-line recording: they are kept.
  EXPECT_TRUE(outcome.stale.empty());
  EXPECT_EQ(outcome.kept, std::vector<std::string>{"get-root"});
  // The server settings are gone from the configuration just written, not merely ignored for this
  // one recording.
  EXPECT_FALSE(read_app_config(repo.path())->http);
}

TEST(AppRecord, NotesDuplicateInputsAndTheSharedFailure) {
  const Repo repo("echo \"usage: tool\" >&2\necho \"fatal: no module\" >&2\nexit 2\n");
  AppRecordOptions options = repo.options();
  // The third line repeats the arguments of the first without its name and still counts as a
  // duplicate, so three lines give two inputs. The report shows the repeated arguments, then the
  // name of the case that already covers them.
  options.inputs = repo.inputs(
      "{\"name\": \"first\", \"args\": [\"a\"]}\n{\"args\": [\"b\"]}\n{\"args\": [\"a\"]}\n");
  const model::RecordOutcome outcome = app_record(options);
  EXPECT_EQ(outcome.inputs, 2u);
  EXPECT_EQ(outcome.duplicate_inputs, std::vector<std::string>{"a (first)"});
  EXPECT_EQ(outcome.same_failure, "fatal: no module");
  const std::string text = record_outcome_text(outcome);
  EXPECT_NE(text.find("Duplicate inputs (the same arguments, stdin, environment and files as the "
                      "case in parentheses; not recorded again): a (first)\n"),
            std::string::npos);
  EXPECT_NE(text.find("which ends `fatal: no module`"), std::string::npos);
}

TEST(AppRecord, LearnsNoiseAndFailsOnWildcardsThatMove) {
  // `date +%N` prints nanoseconds, so the two runs of a case differ. `clock` differs only in its
  // number, while `odd` also prints a literal `[..]`, which could not be told from the wildcard a
  // merge puts in.
  const Repo repo(
      "case \"$1\" in\n"
      "  clock) echo \"took $(date +%N) ns\" ;;\n"
      "  odd) echo \"literal [..] $(date +%N)\" ;;\n"
      "esac\n");
  AppRecordOptions options = repo.options();
  options.inputs = repo.inputs("{\"args\": [\"clock\"]}\n");
  const model::RecordOutcome outcome = app_record(options);
  ASSERT_EQ(outcome.noise.size(), 1u);
  EXPECT_EQ(outcome.noise[0],
            (model::Noise{"input-001-clock", "stdout", model::NoiseKind::Values}));
  // Only the part that differs becomes a wildcard: runs printing `took 111 ns` and `took 222 ns`
  // would both be stored as this line.
  EXPECT_EQ(read_file(repo.cases() / "input-001-clock.stdout"), "took [..] ns\n");

  const std::string before = read_file(repo.cases() / "zelvane.json");
  options.inputs = repo.inputs("{\"args\": [\"odd\"]}\n");
  EXPECT_EQ(error_of([&] { app_record(options); }),
            "the original prints `[..]` or a `...` line itself in input-001-odd (stdout), and its "
            "two runs also differ there: the recording would read that text as a wildcard. Make "
            "the runs agree (`--normalize name=regex` for the part that changes) and record "
            "again");
  // The failed recording left the earlier one as it was.
  EXPECT_EQ(read_file(repo.cases() / "zelvane.json"), before);
  EXPECT_TRUE(fs::exists(repo.cases() / "input-001-clock.toml"));
  EXPECT_FALSE(fs::exists(repo.cases() / "input-001-odd.toml"));
  EXPECT_FALSE(fs::exists(repo.path() / "rust/app-cases.recording"));
}

TEST(AppRecord, RefusesSecretsAndWritesNothing) {
  const Repo repo("echo \"key=$SERVICE_TOKEN\"\n");
  // The script echoes this variable, so its value lands in the recorded standard output. It must
  // be set before recording starts.
  testing::ScopedEnv secret("SERVICE_TOKEN", "s3cr3t-value-123");
  EXPECT_EQ(error_of([&] { app_record(repo.options()); }),
            "the recording holds the value of an environment variable whose name says it is a "
            "secret, in no-args ($SERVICE_TOKEN): it would be committed with the cases. Record "
            "with `env -u NAME` for each variable named, or change the inputs. Nothing was "
            "written");
  EXPECT_FALSE(fs::exists(repo.cases()));
}

TEST(AppRecord, TimedOutCasesAreReportedAfterTheRestIsWritten) {
  // Only `slow` sleeps, for 30 seconds against a timeout of 1, so `fast` still gives a case to
  // write.
  const Repo repo("[ \"$1\" = slow ] && sleep 30\necho \"$1\"\n");
  testing::ScopedEnv allow("ZELVANE_ALLOW_DROPPED", std::nullopt);
  AppRecordOptions options = repo.options();
  options.timeout = 1;
  options.inputs = repo.inputs("{\"args\": [\"fast\"]}\n{\"args\": [\"slow\"]}\n");
  EXPECT_TRUE(error_of([&] { app_record(options); })
                  .starts_with("1 of 2 cases did not answer (timed out or no response) and were "
                               "not recorded: input-002-slow."));
  // The error is thrown after writing, so the case that answered is on disk even though the call
  // failed.
  EXPECT_TRUE(fs::exists(repo.cases() / "input-001-fast.toml"));
  EXPECT_FALSE(fs::exists(repo.cases() / "input-002-slow.toml"));
}

TEST(AppRecord, RecordsTheDatabaseAndRefusesAFailedDump) {
  const Repo repo("echo \"row $1\" >> db.txt\n");
  AppRecordOptions options = repo.options();
  options.inputs = repo.inputs("{\"args\": [\"a\"]}\n{\"args\": [\"b\"]}\n");
  model::EffectsConfig effects;
  effects.db_reset = "echo reset > db.txt";
  effects.db_dump = "cat db.txt";
  options.effects = effects;
  const model::RecordOutcome outcome = app_record(options);
  EXPECT_EQ(outcome.cases, 2u);
  // The reset overwrites `db.txt` and the script appends one row, so the dump is `reset` then `row
  // b`. A `row a` or a second `row b` would mean that state had leaked in from another run.
  EXPECT_EQ(read_file(repo.cases() / "input-002-b.effects"), "db\nreset\nrow b\n");
  // The saved settings serve the next recording, whose dump now fails.
  options.effects = model::EffectsConfig{};
  // Only the dump command is set, so the reset comes from the saved settings. Exit code 4 makes
  // the dump fail.
  options.effects->db_dump = "echo broken >&2; exit 4";
  const std::string error = error_of([&] { app_record(options); });
  EXPECT_TRUE(error.starts_with("case input-001-a: --db-dump failed while recording (")) << error;
  EXPECT_TRUE(
      error.ends_with("): fix the command, since a failed dump would be recorded as the "
                      "database state to match"))
      << error;
  EXPECT_EQ(read_file(repo.cases() / "input-002-b.effects"), "db\nreset\nrow b\n");
}

TEST(AppRecord, SameFailureNeedsEveryCaseToFailAlike) {
  // Builds the shape through `failure_shape`, so the table also covers how the last line is found
  // and trimmed.
  const auto recorded = [](int code, std::string err) {
    MergedRuns merged;
    merged.status = process::ExitStatus::exited(code);
    merged.stderr_text = std::move(err);
    return failure_shape(merged);
  };
  struct Case {
    std::string_view name;
    std::vector<FailureShape> cases;
    std::optional<std::string> want;
  };
  // In `same`, the blank last line is skipped and the spaces and carriage return around `boom` are
  // trimmed. In `same last line` both errors are 7 bytes long and end alike, so only the digest of
  // the whole text tells them apart. `blank error` fails alike but has no line to report.
  const Case cases[] = {
      {"one case", {recorded(1, "x\n")}, std::nullopt},
      {"same", {recorded(1, "a\n  boom  \r\n\n"), recorded(1, "a\n  boom  \r\n\n")}, "boom"},
      {"codes differ", {recorded(1, "e\n"), recorded(2, "e\n")}, std::nullopt},
      {"errors differ", {recorded(1, "e\n"), recorded(1, "f\n")}, std::nullopt},
      {"same last line", {recorded(1, "a\nboom\n"), recorded(1, "b\nboom\n")}, std::nullopt},
      {"all succeed", {recorded(0, "e\n"), recorded(0, "e\n")}, std::nullopt},
      {"blank error", {recorded(3, " \n"), recorded(3, " \n")}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(same_failure_line(c.cases), c.want) << c.name;
}

TEST(RecordLock, NestedTakesPassThroughAndAWaitCanBeCancelled) {
  const ScratchDir dir("test-lock");
  const fs::path lock = dir.path() / "app-record.lock";
  const fs::path gitignore = dir.path() / ".gitignore";
  {
    const RecordLock outer(lock, gitignore);
    EXPECT_TRUE(outer.owned());
    // The same thread already holds the lock, so this take must return at once without owning it;
    // waiting here would block the test on itself.
    const RecordLock inner(lock, gitignore);
    EXPECT_FALSE(inner.owned());
    EXPECT_TRUE(lock_held_by_this_thread(lock));
  }
  EXPECT_FALSE(lock_held_by_this_thread(lock));
  // Releasing the lock leaves its file in place, and the `open` below relies on that because it
  // doesn't ask for creation.
  EXPECT_TRUE(fs::exists(lock));

  // Another holder (a separate open of the file counts as another process for flock).
  const int other = ::open(lock.c_str(), O_WRONLY);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  auto token = std::make_shared<process::CancelToken>();
  std::string error;
  std::thread waiter([&] {
    // The token must be current on the waiting thread before the lock is tried, since `RecordLock`
    // gets no token as an argument.
    const process::CurrentTokenScope scope(token);
    error = error_of([&] { RecordLock waiting(lock, gitignore); });
  });
  // Gives the waiter time to reach the lock, so that the cancel interrupts a wait already under
  // way.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  token->cancel();
  // `other` keeps the lock until after the join, so the waiter can't end by getting it. The join
  // also makes `error` safe to read on this thread.
  waiter.join();
  ::close(other);
  EXPECT_EQ(error, "the wait for the app recording lock was stopped: the call was cancelled");
}

}  // namespace
}  // namespace zelvane::app_record
