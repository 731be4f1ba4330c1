/*
 * Pins down which problems a finished run yields against a recorded case, in which order and with
 * what texts. Small builders make the case and the run in memory, so nearly all tests here hand
 * both straight to the comparison and start no process; expected files are read from a scratch
 * folder that the case points to. The last test goes through the full path instead and starts
 * `/bin/sh` as the build. A null index entry lets recorded fields hold wildcards, and the tracked
 * flag turns on the checks of removed and unexpected files.
 */
#include "app_replay/case_run.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;
using model::Problem;
using process::ExitStatus;

// Keeps the verdict's order and its duplicates, so one equality check covers which problems exist
// and where each one stands.
std::vector<std::string> fields_of(const model::CaseVerdict& verdict) {
  std::vector<std::string> fields;
  for (const Problem& problem : verdict.problems)
    fields.push_back(problem.field);
  return fields;
}

// Sets only the status and stdout; a test then fills in just the parts of the run it is about.
OriginalRun exited(int code, std::string out = "") {
  OriginalRun run;
  run.status = ExitStatus::exited(code);
  run.stdout_bytes = std::move(out);
  return run;
}

// The default status agrees with `exited(0)`, so a test that pairs the two sees no status problem
// among its results.
TrycmdCase case_named(std::string name, CaseStatus status = CaseStatus::exit_code(0)) {
  TrycmdCase trycmd;
  trycmd.name = std::move(name);
  trycmd.status = status;
  return trycmd;
}

// Writes each double as 8 bytes, lowest byte first, whatever the byte order of the host. For
// example 100 has the bits 0x4059000000000000 and becomes six zero bytes, then 0x59 and 0x40.
std::string f64_bytes(std::initializer_list<double> values) {
  std::string bytes;
  for (const double value : values) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i)
      bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
  }
  return bytes;
}

// A failed status accepts any non-zero code (3 passes, 0 does not), an interrupted one accepts a
// signal but not a timeout, and a skipped one accepts whatever came. A recorded code of -1 is
// still an exit code, so a run killed by signal 9 differs from it.
TEST(CaseRun, StatusIsComparedByKind) {
  const CaseStatus failed{CaseStatus::Kind::Failed};
  const CaseStatus interrupted{CaseStatus::Kind::Interrupted};
  const CaseStatus skipped{CaseStatus::Kind::Skipped};
  // An empty status is how a run that timed out is told apart from one that exited or was killed.
  const std::optional<ExitStatus> timeout;
  const struct {
    CaseStatus want;
    std::optional<ExitStatus> got;
    const char* detail;  // "" when the status matches
    const char* kind;
  } cases[] = {
      {CaseStatus::exit_code(0), ExitStatus::exited(2), "expected exit code 0, got exit code 2\n",
       "0\u21922"},
      {failed, ExitStatus::exited(0), "expected a non-zero exit code, got exit code 0\n",
       "non-zero\u21920"},
      {interrupted, timeout, "expected killed by a signal, got timed out\n", "killed\u2192timeout"},
      {CaseStatus::exit_code(-1), ExitStatus::signaled(9),
       "expected exit code -1, got killed by a signal\n", "-1\u2192killed"},
      {CaseStatus::exit_code(0), timeout, "expected exit code 0, got timed out\n",
       "0\u2192timeout"},
      {failed, ExitStatus::exited(3), "", ""},
      {interrupted, ExitStatus::signaled(15), "", ""},
      {skipped, ExitStatus::exited(7), "", ""},
  };
  const ReplayContext context;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    OriginalRun run;
    run.status = c.got;
    const model::CaseVerdict verdict =
        compare_run_with_case(context, case_named("c", c.want), nullptr, true, run);
    // Rows that match must yield no problem of any field, and there is then no first problem to
    // look at.
    if (std::string(c.detail).empty()) {
      EXPECT_TRUE(verdict.problems.empty());
      continue;
    }
    // An assertion that stops the test, because the lines below index the first problem.
    ASSERT_EQ(verdict.problems.size(), 1u);
    EXPECT_EQ(verdict.problems[0].field, "status");
    EXPECT_EQ(verdict.problems[0].detail, c.detail);
    ASSERT_TRUE(verdict.problems[0].at);
    EXPECT_EQ(verdict.problems[0].at->channel, "status");
    EXPECT_EQ(verdict.problems[0].at->kind, c.kind);
  }
}

// One run that differs in nearly every respect, so that the complete order shows in a single
// verdict.
TEST(CaseRun, ProblemsComeInTheirFixedOrder) {
  const testing::ScratchDir scratch;
  const fs::path out = scratch.path() / "c.out";
  // Written in reverse path order, so the order of the file problems can't come from the order of
  // creation.
  testing::write_file(out / "b.txt", "b\n");
  testing::write_file(out / "a.txt", "a\n");

  TrycmdCase trycmd = case_named("c");
  trycmd.expected = {{"stdout", "one\n"}, {"effects", "mail\n"}};
  trycmd.out_dir = out;
  trycmd.removed = std::vector<std::string>{"x", "y"};
  // Input files are the baseline for unexpected files: `in.txt` comes back with the same content
  // and is not reported, while `changed.txt` comes back different and is.
  trycmd.input.files = {{"in.txt", "kept"}, {"changed.txt", "old"}};

  OriginalRun run = exited(1, "two\n");
  // The case has no expected stderr, so this text must not add a problem.
  run.stderr_bytes = "noise the case does not record\n";
  // Gives two problems under the same field: the text differs from the recorded effects, and its
  // failure line is reported on its own as the database dump.
  run.effects = "(db dump failed: exit status: 1)\n";
  // The same two paths as the case lists but in the other order, which already counts as a
  // difference.
  run.removed = {"y", "x"};
  run.files = {{"b.txt", "B\n"},
               {"in.txt", "kept"},
               {"changed.txt", "new"},
               {"extra.log", "?"},
               {"a.txt", "a\n"}};
  run.fallback_state = 1;

  // An entry with an empty wildcard list: the recorded texts are compared literally.
  const model::CaseEntry entry{"d", {}};
  const model::CaseVerdict verdict =
      compare_run_with_case(ReplayContext{}, trycmd, &entry, true, run);
  EXPECT_EQ(fields_of(verdict),
            (std::vector<std::string>{"status", "stdout", "effects", "effects", "removed files",
                                      "file b.txt", "file changed.txt", "file extra.log"}));
  EXPECT_EQ(verdict.fallback, model::FallbackState::FellBack);
  EXPECT_EQ(verdict.problems[3].detail,
            "(db dump failed: exit status: 1): the database state was not compared\n");
  EXPECT_EQ(verdict.problems[3].at->kind, "db dump failed");
  EXPECT_EQ(verdict.problems[4].detail, "expected removed:\n  x\n  y\ngot removed:\n  y\n  x\n");
  // The lengths count paths, not bytes or lines of the detail: two on either side.
  EXPECT_EQ(verdict.problems[4].at->expected_len, 2u);
  EXPECT_EQ(verdict.problems[4].at->actual_len, 2u);
  EXPECT_EQ(verdict.problems[5].at->channel, "file b.txt");
  EXPECT_EQ(verdict.problems[7].detail,
            "written by the build, and the original did not write it\n");
  EXPECT_EQ(verdict.problems[7].at->kind, "unexpected file");

  // An expected file the build did not write.
  run.files.erase("a.txt");
  const model::CaseVerdict missing =
      compare_run_with_case(ReplayContext{}, trycmd, &entry, true, run);
  // Indices 0 to 4 are the status, stdout, the two effects problems and the removed files.
  // Expected files follow in path order, so the missing `a.txt` now stands at 5, ahead of `b.txt`.
  EXPECT_EQ(missing.problems[5].field, "file a.txt");
  EXPECT_EQ(missing.problems[5].detail, "not written\n");
  EXPECT_EQ(missing.problems[5].at->kind, "not written");
}

// The same run and case are compared twice and only the tracked flag changes, so the two problems
// come from that flag alone.
TEST(CaseRun, UntrackedCasesIgnoreRemovedAndUnexpectedFiles) {
  OriginalRun run = exited(0);
  run.removed = {"gone.txt"};
  run.files = {{"new.txt", "x"}};
  const TrycmdCase trycmd = case_named("legacy");
  EXPECT_TRUE(compare_run_with_case({}, trycmd, nullptr, false, run).problems.empty());

  const model::CaseVerdict tracked = compare_run_with_case({}, trycmd, nullptr, true, run);
  EXPECT_EQ(fields_of(tracked), (std::vector<std::string>{"removed files", "file new.txt"}));
  EXPECT_EQ(tracked.problems[0].detail,
            "the original removed no file here, the build removed:\n  gone.txt\n");
  // A case without a removed list counts as zero expected paths, and its detail has a wording of
  // its own.
  EXPECT_EQ(tracked.problems[0].at->expected_len, 0u);
  EXPECT_EQ(tracked.problems[0].at->actual_len, 1u);
}

TEST(CaseRun, WildcardsHoldOnlyWhereTheRecordingMadeThem) {
  TrycmdCase trycmd = case_named("c");
  // The `[..]` stands for the `12` of the run's output. The recorded empty effects agree with a
  // run that produced none.
  trycmd.expected = {{"stdout", "took [..] ms\n"}, {"effects", ""}};
  const OriginalRun run = exited(0, "took 12 ms\n");

  EXPECT_TRUE(compare_run_with_case({}, trycmd, nullptr, true, run).problems.empty());
  // Naming the field in the entry keeps its wildcard alive, with the same result as having no
  // entry at all.
  const model::CaseEntry wild{"d", {"stdout"}};
  EXPECT_TRUE(compare_run_with_case({}, trycmd, &wild, true, run).problems.empty());
  // Without the field in the list, `[..]` is ordinary text that the output would have to contain,
  // so the same run now differs.
  const model::CaseEntry plain{"d", {}};
  const model::CaseVerdict verdict = compare_run_with_case({}, trycmd, &plain, true, run);
  ASSERT_EQ(fields_of(verdict), std::vector<std::string>{"stdout"});
  EXPECT_EQ(verdict.problems[0].at->channel, "stdout");

  // Recorded effects compare against the empty text when the build produced none.
  trycmd.expected["effects"] = "POST /hook\n";
  // No entry is passed, so the stdout wildcard matches again and the effects are the only problem
  // left.
  EXPECT_EQ(fields_of(compare_run_with_case({}, trycmd, nullptr, true, run)),
            std::vector<std::string>{"effects"});
}

TEST(CaseRun, EffectsCompareAsTheRunsOwnText) {
  // Texts long enough to live on the heap, so a comparison against a copy that is gone shows.
  const std::string mail = "smtp from <app@example.com> to <alice@example.com>\nSubject: Welcome\n";
  TrycmdCase trycmd = case_named("c");
  trycmd.expected = {{"effects", mail}};
  OriginalRun run = exited(0);
  run.effects = mail;
  EXPECT_TRUE(compare_run_with_case({}, trycmd, nullptr, true, run).problems.empty());

  // Only the subject line changes; the sender line still agrees.
  run.effects = "smtp from <app@example.com> to <alice@example.com>\nSubject: Hi\n";
  const model::CaseVerdict verdict = compare_run_with_case({}, trycmd, nullptr, true, run);
  ASSERT_EQ(fields_of(verdict), std::vector<std::string>{"effects"});
  EXPECT_EQ(verdict.problems[0].at->channel, "effects");
  // The detail has to be a readable text difference that quotes the recorded line, not a notice
  // about binary content.
  EXPECT_EQ(verdict.problems[0].detail.find("binary"), std::string::npos)
      << verdict.problems[0].detail;
  EXPECT_NE(verdict.problems[0].detail.find("Welcome"), std::string::npos)
      << verdict.problems[0].detail;
}

TEST(CaseRun, FloatFilesCompareWithinTheTolerance) {
  const testing::ScratchDir scratch;
  const fs::path out = scratch.path() / "c.out";
  // Two values of 8 bytes each, so the file's 16 bytes are read as values 0 and 1.
  testing::write_file(out / "v.bin", f64_bytes({100, 0.001}));
  TrycmdCase trycmd = case_named("c");
  trycmd.out_dir = out;
  ReplayContext context;
  // The number beside the name is the width of one value in bytes.
  context.rules.float_files = {{"v.bin", 8}};
  context.rules.float_tolerance = 0.01;

  OriginalRun run = exited(0);
  // The values 100 and 100.5 differ by 0.5, and the tolerance allows 0.01 * 100.5 = 1.005.
  run.files = {{"v.bin", f64_bytes({100.5, 0.001})}};
  EXPECT_TRUE(compare_run_with_case(context, trycmd, nullptr, true, run).problems.empty());

  // At index 1 the difference is 0.019, but the scale is at least 1, so only 0.01 is allowed. The
  // relative figure in the detail divides by the larger value itself: 0.019 / 0.02 = 0.95. Index 0
  // is still off by 0.5, yet the largest absolute difference reads 1.9e-2, so values within the
  // tolerance stay out of the maxima.
  run.files = {{"v.bin", f64_bytes({100.5, 0.02})}};
  model::CaseVerdict verdict = compare_run_with_case(context, trycmd, nullptr, true, run);
  ASSERT_EQ(verdict.problems.size(), 1u);
  EXPECT_EQ(verdict.problems[0].field, "file v.bin");
  EXPECT_EQ(verdict.problems[0].detail,
            "1 of 2 values differ beyond the tolerance (0.01); first at index 1: 0.001 expected, "
            "0.02 got; max abs diff 1.9e-2, max rel diff 9.5e-1\n");
  EXPECT_EQ(verdict.problems[0].at->kind, "value");

  // Twelve bytes do not make up two values of 8, so the sizes are reported and no value is
  // compared.
  run.files = {{"v.bin", std::string(12, '\0')}};
  verdict = compare_run_with_case(context, trycmd, nullptr, true, run);
  ASSERT_EQ(verdict.problems.size(), 1u);
  EXPECT_EQ(verdict.problems[0].detail, "2 values expected, 12 bytes got (8 bytes per value)\n");
}

TEST(CaseRun, FloatPositionsAndNumberForms) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> want{100, 0.5, 1, nan, nan};
  const std::vector<double> got{100.05, 0.5005, 1.01, nan, 1};
  // Index 0 is off by 0.05 with about 0.1 allowed, and index 1 by 0.0005 with 0.001 allowed. Index
  // 2 is off by 0.01 with only 0.00101 allowed. Two NaNs agree at index 3, but a NaN against 1
  // differs at index 4.
  EXPECT_EQ(float_difference_positions(want, got, 0, want.size(), 0.001),
            (std::vector<std::size_t>{2, 4}));
  // The end is exclusive: this range holds just the NaN pair and leaves out the difference at
  // index 4.
  EXPECT_EQ(float_difference_positions(want, got, 3, 4, 0.001), std::vector<std::size_t>{});

  // The shortest digits that identify the value are printed, with no plus sign or padding in the
  // exponent.
  const struct {
    double value;
    const char* want;
  } forms[] = {{0.0015, "1.5e-3"},    {2, "2e0"},   {0, "0e0"},
               {123456, "1.23456e5"}, {nan, "NaN"}, {INFINITY, "inf"}};
  for (const auto& f : forms)
    EXPECT_EQ(exponent_f64(f.value), f.want);
}

TEST(CaseRun, RunsTheBuildInAFreshFolder) {
  TrycmdCase trycmd = case_named("c");
  // The shell takes the word after the script as `$0`, so `there` becomes `$1`. The script also
  // creates the fallback log but writes nothing to it, which the verdict reports as handled.
  trycmd.input.args = {"-c",
                       "printf 'hi %s\\n' \"$1\"; echo x > made.txt; : > \"$ZELVANE_FALLBACK_LOG\"",
                       "sh", "there"};
  trycmd.expected = {{"stdout", "hi there\n"}};
  ReplayContext context;
  context.build = {"/bin/sh"};
  context.root = fs::current_path();
  context.timeout = std::chrono::seconds(10);
  const model::CaseVerdict verdict = compare_case_run(context, trycmd, nullptr, true);
  // The output matches, so the one problem is the file the script made and the case does not list.
  EXPECT_EQ(fields_of(verdict), std::vector<std::string>{"file made.txt"});
  EXPECT_EQ(verdict.fallback, model::FallbackState::Handled);
}

}  // namespace
}  // namespace zelvane::app_record
