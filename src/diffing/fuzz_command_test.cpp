/*
 * Exercises fuzzing from its smallest helpers up to whole runs of `fuzz_unit` on a scratch crate.
 * The helper tests pin exact values and messages, so a changed wording or seed formula fails here.
 * The run tests build a `Crate`, write a recording into it, and compare the files on disk before
 * and after, including when the recording cannot go back. None of these runs gets as far as
 * running a port: the crate has no exports, or its generator prints a case that is already
 * recorded.
 */
#include "diffing/fuzz_command.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/error.h"
#include "bridge/manifest.h"
#include "diffing/fuzz_rounds.h"
#include "harness/common/result_records.h"
#include "json/read.h"
#include "json/write.h"
#include "recording/recording_lock.h"
#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::diffing {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Gives the rendered text of the `Error` that `op` throws, or "no error", so a missing throw shows
// up as a plain text mismatch. Other exception types pass through and fail the test by themselves.
template <typename Op>
std::string error_of(Op&& op) {
  try {
    op();
  } catch (const Error& e) {
    return e.render();
  }
  return "no error";
}

TEST(FuzzTimeBudget, RefusesNonsenseAndSaturates) {
  EXPECT_EQ(fuzz_time_budget(0), std::chrono::nanoseconds(0));
  // Negative zero does not compare below zero, so it counts as 0 and not as a refused negative.
  EXPECT_EQ(fuzz_time_budget(-0.0), std::chrono::nanoseconds(0));
  EXPECT_EQ(fuzz_time_budget(1.5), std::chrono::milliseconds(1500));
  // 1e-10 seconds is a tenth of a nanosecond, less than one tick, so it becomes zero and is not
  // refused.
  EXPECT_EQ(fuzz_time_budget(1e-10), std::chrono::nanoseconds(0));
  // 1e15 seconds is 1e24 nanoseconds, far past the roughly 9.2e18 a 64-bit count holds, yet still
  // below 2^64 seconds: it saturates where the last refused value below throws.
  EXPECT_EQ(fuzz_time_budget(1e15), std::chrono::nanoseconds::max());
  const std::pair<double, std::string_view> refused[] = {
      {-1, "`--time` must be 0 or more seconds (0 runs one round), not -1"},
      {-0.5, "`--time` must be 0 or more seconds (0 runs one round), not -0.5"},
      {std::numeric_limits<double>::quiet_NaN(),
       "`--time` must be 0 or more seconds (0 runs one round), not NaN"},
      {std::numeric_limits<double>::infinity(),
       "`--time` must be 0 or more seconds (0 runs one round), not inf"},
      {-std::numeric_limits<double>::infinity(),
       "`--time` must be 0 or more seconds (0 runs one round), not -inf"},
      {18446744073709551616.0, "`--time` is too large"},
  };
  // The full message is compared, which also fixes how NaN and the infinities are spelled in it.
  for (const auto& [seconds, want] : refused)
    EXPECT_EQ(error_of([&] { fuzz_time_budget(seconds); }), want);
}

TEST(FuzzRounds, RoundSeedsFollowSplitmixWithBitEight) {
  // splitmix_next(7) with bit 8 set, and the next round counts up from the base seed.
  EXPECT_EQ(round_input_seed(7, 1), round_input_seed(8, 0));
  // Bit 8 is 0x100; whatever the mixing gives, the OR must leave it set.
  EXPECT_NE(round_input_seed(7, 0) & 0x100, 0U);
  // The constant is splitmix64's first output for seed 0. Its byte CD already has bit 8 set, so
  // the OR changes nothing and this line checks the mixing itself.
  EXPECT_EQ(round_input_seed(0, 0), 0xE220A8397B1DCDAFULL | 0x100);
}

TEST(FuzzRounds, AppendingKeptCasesAddsALineFeedAndRefusesSecrets) {
  const ScratchDir scratch;
  const fs::path cases = scratch.path() / "cases.jsonl";
  // The recording deliberately ends without a line feed, the case in which an append has to add
  // one.
  write_file(cases, "{\"fn\":\"f\",\"args\":[1]}");
  // With nothing kept the file is not touched, so even the absent line feed stays absent.
  append_kept_cases(cases, read_file(cases), "", {});
  EXPECT_EQ(read_file(cases), "{\"fn\":\"f\",\"args\":[1]}");
  append_kept_cases(cases, read_file(cases), "{\"fn\":\"g\"}\n", {});
  EXPECT_EQ(read_file(cases), "{\"fn\":\"f\",\"args\":[1]}\n{\"fn\":\"g\"}\n");

  const std::string before = read_file(cases);
  const std::string kept =
      "{\"fn\":\"leak\",\"ok\":\"abcd1234\"}\n{\"fn\":\"short\",\"ok\":\"1234567\"}\n";
  // Seven characters are too short to be a secret; the name matches in any letter case.
  append_kept_cases(cases, before, kept, {{"my_token", "1234567"}});
  EXPECT_EQ(read_file(cases), before + kept);
  // Back to the content before the accepted append, so that the refused one can be seen to have
  // written nothing.
  write_file(cases, before);
  EXPECT_EQ(
      error_of([&] {
        append_kept_cases(cases, before, kept, {{"My_Token", "abcd1234"}, {"API_KEY", "1234567"}});
      }),
      "the kept cases held the value of My_Token (in leak), and cases.jsonl is meant to be "
      "committed: nothing was appended. Run `fuzz` without those variables (`env -u NAME "
      "zelvane fuzz ...`), or change the functions or inputs that return them");
  // One finding refuses the whole append: the harmless `short` line is not written either.
  EXPECT_EQ(read_file(cases), before);
}

TEST(FuzzRounds, NothingRecordedNamesTheCountsAndTheSeed) {
  const ScratchDir scratch;
  // The timed-out count is the length of this list, here 2. There is no dropped list, which counts
  // as 0. The number of inputs is passed in separately and is not checked against them.
  write_file(scratch.path() / ".zelvane/timed-out.json", "[1,2]");
  EXPECT_EQ(nothing_recorded_error(scratch.path(), 1, 9),
            "1 input was generated, and none could be recorded (2 timed out in the original, 0 "
            "could not be recorded: its result could not be encoded, or it ended the run): "
            "nothing was compared, so this is not a pass (seed 9, replay with --held-out-seed 9). "
            "Raise ZELVANE_CASE_TIMEOUT (seconds), or check that the original runs");
  EXPECT_TRUE(nothing_recorded_error(scratch.path(), 3, 9).starts_with("3 inputs were generated"));
}

TEST(FuzzCommand, DrawnSeedsHaveAtMostNineDigits) {
  for (int i = 0; i < 20; ++i)
    EXPECT_LT(draw_fuzz_seed(), 1'000'000'000U);
}

// A bridged crate with a manifest; `built` adds the library file the port build leaves.
struct Crate {
  // Must stay declared before `dir`: members are initialised in declaration order, and `dir` is
  // built from the scratch path.
  ScratchDir scratch;
  fs::path dir = scratch.path() / "unit-rs";
  explicit Crate(bool built) {
    model::Manifest m;
    m.root = scratch.path();
    m.unit = "unit.ts";
    m.crate_name = "unit-rs";
    fs::create_directories(dir);
    bridge::save_unit_manifest(m, dir);
    write_file(scratch.path() / "unit.ts", "export function f() {}\n");
    // The library name is the crate name with an underscore for the hyphen. An empty file is
    // enough, because the runs here check that it exists but do not load it.
    if (built) write_file(dir / "unit_rs.node", "");
  }
};

TEST(FuzzCommand, RefusesBeforeTakingTheLock) {
  const Crate unbuilt(false);
  FuzzRequest request;
  request.crate_dir = unbuilt.dir;
  // A valid count, so that the absent library is what gets refused.
  request.cases = 5;
  EXPECT_TRUE(error_of([&] { fuzz_unit(request); }).starts_with("no built library in "));

  const Crate built(true);
  request.crate_dir = built.dir;
  request.cases = 0;
  EXPECT_EQ(error_of([&] { fuzz_unit(request); }), "`--cases` must be at least 1");
  // No lock file after the refusal shows that the checks come before the lock, so a mistyped
  // command leaves no trace in the crate.
  EXPECT_FALSE(fs::exists(built.dir / ".zelvane/recording.lock"));
  // `cases` is still 0 here, yet the path error is the one reported: the crate path is resolved
  // before the count is checked.
  request.crate_dir = "";
  EXPECT_EQ(error_of([&] { fuzz_unit(request); }), "cannot make an empty path absolute");
}

// Follows both ways back to the user's recording: the snapshot in memory, used by
// `put_recording_back`, and the copy on disk, used by the next lock when the first way fails.
TEST(FuzzCommand, TheRecordingIsPutBackOrItsCopyKept) {
  const Crate crate(true);
  write_file(crate.dir / "cases.jsonl", "{\"fn\":\"f\",\"args\":[]}\n");
  const RecordingSnapshot snapshot = take_recording_snapshot(crate.dir);
  recording::save_fuzz_restore_copy(crate.dir);

  // A round's recording and lists in place of the user's.
  write_file(crate.dir / "cases.jsonl", "{\"fn\":\"f\",\"args\":[2]}\n");
  // This list was absent when the snapshot was taken, so putting the recording back must delete it
  // and not leave a round's list behind.
  write_file(crate.dir / ".zelvane/dropped.json", "{}");
  write_file(crate.dir / ".zelvane/coverage/x.json", "{}");
  put_recording_back(snapshot, crate.dir);
  EXPECT_EQ(read_file(crate.dir / "cases.jsonl"), "{\"fn\":\"f\",\"args\":[]}\n");
  EXPECT_FALSE(fs::exists(crate.dir / ".zelvane/dropped.json"));
  EXPECT_FALSE(fs::exists(crate.dir / ".zelvane/coverage"));

  // A file that cannot be written back fails the run and names the copy that stays.
  fs::remove(crate.dir / "cases.jsonl");
  // Writing a file beneath `cases.jsonl` turns that name into a folder with content, which a file
  // cannot replace.
  write_file(crate.dir / "cases.jsonl/blocker", "");
  // Also absent from the snapshot; its removal shows that one failed file does not stop the work
  // on the others.
  write_file(crate.dir / ".zelvane/timed-out.json", "[]");
  const std::string error = error_of([&] { put_recording_back(snapshot, crate.dir); });
  EXPECT_TRUE(error.starts_with("the recording could not be put back after fuzzing (" +
                                (crate.dir / "cases.jsonl").string() + ": "))
      << error;
  // The message has to say where the copy is and what restores it, since at this point it is the
  // only intact recording.
  EXPECT_NE(error.find("its copy stays in " + (crate.dir / ".zelvane/fuzz-restore").string() +
                       " and the next command that takes the recording lock restores it"),
            std::string::npos)
      << error;
  // The other files were still put back.
  EXPECT_FALSE(fs::exists(crate.dir / ".zelvane/timed-out.json"));
  // Once the obstacle is gone, the next lock restores the recording from the copy.
  fs::remove_all(crate.dir / "cases.jsonl");
  { const auto lock = recording::lock_recording_for_change(crate.dir); }
  EXPECT_EQ(read_file(crate.dir / "cases.jsonl"), "{\"fn\":\"f\",\"args\":[]}\n");
  // The copy goes once it has been restored; left behind, it would overwrite later changes at the
  // next lock.
  EXPECT_FALSE(fs::exists(crate.dir / ".zelvane/fuzz-restore"));
}

TEST(FuzzCommand, RoundsWithoutFreshInputsRunNothing) {
  const Crate crate(true);
  // No final line feed, so the comparison after the run shows that the bytes came back unaltered.
  write_file(crate.dir / "cases.jsonl", "{\"fn\":\"f\",\"args\":[]}");
  FuzzRequest request;
  request.crate_dir = crate.dir;
  request.cases = 3;
  request.seed = 7;
  // Nothing to draw for a unit without exports: one round without a budget.
  harness::FuzzOutcome outcome = fuzz_unit(request);
  EXPECT_EQ(outcome.seed, 7U);
  EXPECT_EQ(outcome.rounds, 1U);
  EXPECT_EQ(outcome.cases + outcome.kept + outcome.dropped, 0U);
  EXPECT_EQ(outcome.recording, crate.dir / "cases.jsonl");
  EXPECT_EQ(read_file(crate.dir / "cases.jsonl"), "{\"fn\":\"f\",\"args\":[]}");
  EXPECT_FALSE(fs::exists(crate.dir / ".zelvane/fuzz-restore"));
  // With a budget the run gives up after a thousand empty rounds.
  request.time = std::chrono::hours(1);
  // Without a given seed the run draws one and reports it, which the bound on `outcome.seed`
  // checks.
  request.seed.reset();
  outcome = fuzz_unit(request);
  EXPECT_EQ(outcome.rounds, kMaxEmptyRounds);
  EXPECT_TRUE(outcome.exhausted);
  EXPECT_NE(fuzz_text_report(outcome).find("Stopped before --time ran out: 1000 rounds drew no "
                                           "input that was not"),
            std::string::npos);
  EXPECT_LT(outcome.seed, 1'000'000'000U);

  // A generator whose every input is already recorded: nothing is run either.
  write_file(crate.dir / "gen.sh", "echo '{\"fn\": \"f\", \"args\": []}'\n");
  model::Manifest m = bridge::read_unit_manifest(crate.dir);
  model::ExportedFn f;
  f.name = "f";
  f.file = "unit.ts";
  m.exports = {f};
  bridge::save_unit_manifest(m, crate.dir);
  // A budget of zero is spent as soon as it is checked, so exactly one round is made.
  request.time = std::chrono::nanoseconds(0);
  request.generator = "sh " + (crate.dir / "gen.sh").string();
  outcome = fuzz_unit(request);
  EXPECT_EQ(outcome.rounds, 1U);
  EXPECT_EQ(outcome.cases, 0U);
  // The generator's raw output stays in the crate, spaces included.
  EXPECT_EQ(read_file(crate.dir / ".zelvane/generator-out"), "{\"fn\": \"f\", \"args\": []}\n");
}

TEST(FuzzCommand, ARecordingThatCannotBePutBackKeepsItsCopyAndFails) {
  const Crate crate(true);
  const std::string recorded = "{\"fn\":\"f\",\"args\":[]}\n";
  write_file(crate.dir / "cases.jsonl", recorded);
  model::Manifest m = bridge::read_unit_manifest(crate.dir);
  model::ExportedFn f;
  f.name = "f";
  f.file = "unit.ts";
  m.exports = {f};
  bridge::save_unit_manifest(m, crate.dir);
  // While the round runs, something puts a folder where cases.jsonl must go back.
  const fs::path cases = crate.dir / "cases.jsonl";
  // The script swaps the recording for a non-empty folder and then prints the recorded case. That
  // input is not fresh, so the round runs nothing and the put-back is the step that fails.
  write_file(crate.dir / "gen.sh", "rm -f '" + cases.string() + "' && mkdir -p '" + cases.string() +
                                       "/x' && echo '" + recorded + "'\n");
  FuzzRequest request;
  request.crate_dir = crate.dir;
  request.cases = 1;
  request.seed = 1;
  request.generator = "sh " + (crate.dir / "gen.sh").string();
  const std::string error = error_of([&] { fuzz_unit(request); });
  EXPECT_TRUE(error.starts_with("the recording could not be put back after fuzzing (")) << error;
  // The copy must outlive the failed command, as the crate itself now holds no recording.
  EXPECT_TRUE(fs::exists(crate.dir / ".zelvane/fuzz-restore/present.txt"));
  EXPECT_EQ(read_file(crate.dir / ".zelvane/fuzz-restore/cases.jsonl"), recorded);
  // The next command that takes the lock puts the recording back once it can.
  fs::remove_all(cases);
  { const auto lock = recording::lock_recording_for_change(crate.dir); }
  EXPECT_EQ(read_file(cases), recorded);
}

TEST(FuzzReport, TextLines) {
  harness::FuzzOutcome outcome;
  outcome.seed = 42;
  outcome.rounds = 1;
  outcome.cases = 3;
  outcome.passed = 2;
  outcome.failed = 1;
  outcome.missing = {"a", "b"};
  // The first mismatch lacks `actual` and the second lacks `fn` and `expected` and has a number
  // for `args`. The report prints null for an absent value, nothing for the name, and empty
  // parentheses for the arguments.
  outcome.mismatches = {json::parse(R"({"fn":"f","args":[1,"x"],"expected":2})"),
                        json::parse(R"({"args":5,"actual":[1]})")};
  outcome.kept = 1;
  outcome.recording = "/c/cases.jsonl";
  EXPECT_EQ(fuzz_text_report(outcome),
            "Seed 42 (replay with --seed 42)\n"
            "2/3 fresh cases match (1 round)\n"
            "Missing exports: a, b\n"
            "- f(1, \"x\"): expected 2, got null\n"
            "- (): expected null, got [1]\n"
            "Kept 1 case in /c/cases.jsonl: the next diff and gate check them\n");
  harness::FuzzOutcome none;
  none.seed = 1;
  none.rounds = 3;
  // With no cases the report gives advice in place of "0/0 fresh cases match", which would read
  // like a pass.
  EXPECT_EQ(fuzz_text_report(none),
            "Seed 1 (replay with --seed 1)\n"
            "No fresh cases (3 rounds): every case it generated is already in the recording. Try "
            "a larger --cases or another --seed.\n");

  // Per export: "N/N match" says nothing of a function that drew no new input, or whose new
  // inputs all threw in the original.
  harness::FuzzOutcome per;
  per.seed = 2;
  per.rounds = 2;
  per.cases = 5;
  per.passed = 5;
  // Three situations: `f` with one of its four inputs not returning, `g` with no fresh input, and
  // `h` whose single input did not return, so its line must say nothing was compared.
  per.functions = {{.name = "f", .fresh = 4, .returned = 3},
                   {.name = "g", .fresh = 0, .returned = 0},
                   {.name = "h", .fresh = 1, .returned = 0}};
  EXPECT_EQ(fuzz_text_report(per),
            "Seed 2 (replay with --seed 2)\n"
            "5/5 fresh cases match (2 rounds)\n"
            "  f: 4 new inputs, 3 returned in the original\n"
            "  g: no new input (every one drawn was already recorded or tried)\n"
            "  h: 1 new input, none returned in the original: what it returns was not compared\n");
  EXPECT_EQ(json::to_string(harness::to_json(per).as_object().at("functions")),
            R"([{"name":"f","fresh":4,"returned":3},{"name":"g","fresh":0,"returned":0},)"
            R"({"name":"h","fresh":1,"returned":0}])");
}

}  // namespace
}  // namespace zelvane::diffing
