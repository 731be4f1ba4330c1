/*
 * Drives the batch index check with a shell script in place of cargo, so each test decides which
 * report files appear, what is printed and which exit status comes back. A FakeCrate lays out the
 * crate and puts the script on PATH; then run_batch_index_check or check_custom_batch_indexes runs
 * against it, and the records, error texts and files left in the crate are compared. The helpers
 * report and writes build the script lines that drop a JSON report into the output folder. The
 * last two tests need no script: they call the Cargo.toml readers and the output trimming
 * directly.
 */
#include "diffing/batch/batch_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "bridge/manifest.h"
#include "diffing/batch/batch_lock.h"
#include "support/file_tree.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace zelvane::diffing {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_file;
using testing::write_script;

// alpha, beta and gamma each have a struct named after them with Index added, while plain has
// none, so a batch over plain leaves nothing custom to check.
constexpr std::string_view kPort = R"(pub fn alpha(x: String) -> f64 { x.len() as f64 }
pub fn beta(x: String) -> f64 { x.len() as f64 }
pub fn gamma(x: String) -> f64 { x.len() as f64 }
pub fn plain(x: String) -> f64 { x.len() as f64 }
pub struct AlphaIndex { items: Vec<String> }
pub struct BetaIndex { items: Vec<String> }
pub struct GammaIndex { items: Vec<String> }
)";

// A crate with custom indexes for alpha, beta and gamma (in that order) and a batch over `plain`
// that uses the default index, checked through a stand-in for cargo that runs `script` ("@SCRATCH@"
// in it names the scratch folder).
struct FakeCrate {
  // Declared first because the members below build their values from its path, and members are
  // initialised in declaration order.
  ScratchDir scratch;
  fs::path crate = scratch.path() / "crate";
  // bin comes first so that a bare "cargo" finds the script; the system folders stay for head,
  // dirname and touch, which the scripts call.
  ScopedEnv path{"PATH", (scratch.path() / "bin").string() + ":/usr/bin:/bin"};
  ScopedEnv target{"CARGO_TARGET_DIR", (scratch.path() / "target").string()};

  // With plain in second place, the report numbers are seen to count custom indexes only: beta is
  // third in the manifest, yet its file is 1_beta.json.
  explicit FakeCrate(const std::string& script,
                     std::vector<std::string> batched = {"alpha", "plain", "beta", "gamma"}) {
    model::Manifest manifest;
    manifest.root = scratch.path();
    manifest.unit = "m.py";
    manifest.language = Language::Python;
    manifest.kind = model::BindingKind::Pyo3;
    manifest.crate_name = "fake-batch-rs";
    for (const std::string& name : batched) {
      manifest.exports.push_back({.name = name, .file = "m.py", .line = 1});
      manifest.exports.back().params.push_back({.name = "x", .ts_type = "string"});
      manifest.batches.push_back({.function = name, .param = "x"});
    }
    write_file(crate / "zelvane.json", bridge::write_unit_manifest(manifest));
    write_file(crate / "Cargo.toml", "[package]\nname = \"fake-batch-rs\"\nversion = \"0.1.0\"\n");
    write_file(crate / "src/port.rs", kPort);
    // The check needs this file of recorded cases to go ahead; a test below removes it and gets no
    // records.
    write_file(crate / "cases.jsonl", "{\"fn\":\"alpha\",\"args\":[\"ab\"],\"ok\":2.0}\n\n");
    std::string text = "#!/bin/sh\n" + script;
    // Each search starts again from the front, so the loop ends only because the inserted path
    // does not hold the placeholder itself. 9 is the placeholder's length.
    for (size_t at = text.find("@SCRATCH@"); at != std::string::npos; at = text.find("@SCRATCH@"))
      text.replace(at, 9, scratch.path().string());
    fs::create_directories(scratch.path() / "bin");
    write_script(scratch.path() / "bin/cargo", text);
  }
};

// The case count is fixed at 2, so `failed` must stay within 0 to 2; failed = 1 gives passed 1.
// The doubled braces come out of fmt as single ones.
std::string report(std::string_view function, std::string_view index, int failed = 0) {
  return fmt::format(
      R"({{"function":"{}","index":"{}","groups":1,"cases":2,"passed":{},"failed":{}}})", function,
      index, 2 - failed, failed);
}

// Writes a report into the folder the check hands the test run.
std::string writes(std::string_view file, const std::string& json) {
  // The JSON sits in single quotes so the shell keeps its double quotes, which means it must not
  // contain a single quote. The folder variable is in double quotes and is expanded when the
  // script runs.
  return fmt::format("printf '%s' '{}' > \"$ZELVANE_BATCH_OUT_DIR/{}\"\n", json, file);
}

// Gives "" when nothing is thrown, so a comparison with a non-empty message fails in that case
// too. Exceptions other than Error pass through.
std::string error_of(const std::function<void()>& op) {
  try {
    op();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(BatchIndexCheck, ReportsOfTheTestRunBecomeOneRecordPerCustomIndex) {
  // Every index reports; the generated file is in place during the run and gone after it.
  FakeCrate all(
      "head -n 1 \"$(dirname \"$3\")/tests/zelvane_batch.rs\" > @SCRATCH@/seen\n"
      "echo \"$@\" >> @SCRATCH@/seen\n" +
      writes("0_alpha.json", report("alpha", "AlphaIndex")) +
      writes("1_beta.json", report("beta", "BetaIndex", 1)) +
      writes("2_gamma.json", report("gamma", "GammaIndex")));
  // The script ends with a successful printf, so the run counts as passed even though beta's
  // report holds a failed case.
  const std::vector<model::BatchDiff> got = run_batch_index_check(all.crate, std::nullopt, false);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].index, "AlphaIndex");
  // A failed comparison is a result, not an error: beta's record carries the count and its error
  // stays unset.
  EXPECT_EQ(got[1].failed, 1u);
  EXPECT_EQ(got[2].function, "gamma");
  EXPECT_FALSE(got[0].error || got[1].error || got[2].error);
  // The tests folder did not exist before the run, so it has to go along with the generated file.
  EXPECT_FALSE(fs::exists(all.crate / "tests"));
  // The first line was copied from the generated file while the script ran, the second is cargo's
  // argument list. The path is the third argument, which is why the script finds the crate through
  // $3.
  EXPECT_EQ(read_file(all.scratch.path() / "seen"),
            std::string(kBatchTestHeader) + "\ntest --manifest-path " +
                (all.crate / "Cargo.toml").string() + " --test zelvane_batch\n");
}

TEST(BatchIndexCheck, MissingReportsAreNamedWithoutLosingTheOnesThatCame) {
  // The run succeeds but only beta reports.
  FakeCrate partial(writes("1_beta.json", report("beta", "BetaIndex")));
  // Records follow the manifest's order, with a gap filled by an error record, so beta stays at
  // position 1 although it is the only one that reported.
  std::vector<model::BatchDiff> got = run_batch_index_check(partial.crate, std::nullopt, false);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].error, "batch index check did not produce a report for this index");
  EXPECT_FALSE(got[1].error);
  EXPECT_EQ(got[1].passed, 2u);
  EXPECT_EQ(got[2].error, "batch index check did not produce a report for this index");

  // The run fails after alpha reported: the full failure text once, then the short form.
  FakeCrate failing(writes("0_alpha.json", report("alpha", "AlphaIndex")) +
                    "echo 'error[E0599]: no method named `run`' >&2\nexit 101\n");
  // alpha keeps its result despite exit status 101. beta is the first index without a report and
  // takes the whole output; gamma gets one line that names it.
  got = run_batch_index_check(failing.crate, std::nullopt, false);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_FALSE(got[0].error);
  EXPECT_EQ(got[1].error,
            "batch index check failed to run (exit status: 101):\n"
            "error[E0599]: no method named `run`");
  EXPECT_EQ(got[2].error,
            "batch index check failed to run (exit status: 101): no report produced for "
            "GammaIndex");

  // A report that is not a BatchDiff, on a failed run, carries the failure text too.
  FakeCrate unreadable(writes("0_alpha.json", report("alpha", "AlphaIndex")) +
                       writes("1_beta.json", R"({"function":"beta"})") + "exit 1\n");
  // beta's file exists but lacks `index`, so its record joins the parse error and the run's
  // failure text. The script prints nothing, hence "(no output)".
  got = run_batch_index_check(unreadable.crate, std::nullopt, false);
  ASSERT_EQ(got.size(), 3u);
  // Asserted, not expected, because the lines below dereference the optional.
  ASSERT_TRUE(got[1].error);
  EXPECT_TRUE(got[1].error->starts_with("parsing batch index result from "));
  EXPECT_NE(got[1].error->find("missing field `index`"), std::string::npos) << *got[1].error;
  EXPECT_TRUE(
      got[1].error->ends_with("\nbatch index check failed to run (exit status: 1):\n"
                              "(no output)"))
      << *got[1].error;
  EXPECT_EQ(got[2].error,
            "batch index check failed to run (exit status: 1): no report produced for GammaIndex");
}

TEST(BatchIndexCheck, ARunWithoutUsableReportsFailsEveryIndex) {
  struct Case {
    std::string script;
    std::string error;
  };
  // In order: a failed run with output on both streams, where the blank stderr line is dropped and
  // stdout gets its own heading; a successful run with no reports; and a run whose reports all
  // pass but whose exit status is 1, which still counts as a failure.
  const std::vector<Case> cases = {
      {"echo 'warning: x' >&2\necho '   ' >&2\necho 'test result: FAILED'\nexit 101\n",
       "batch index check failed to run (exit status: 101):\nwarning: x\n--- stdout ---\n"
       "test result: FAILED"},
      {"exit 0\n", "batch index check reported 0 of 3 custom batch results"},
      {writes("0_alpha.json", report("alpha", "AlphaIndex")) +
           writes("1_beta.json", report("beta", "BetaIndex")) +
           writes("2_gamma.json", report("gamma", "GammaIndex")) + "exit 1\n",
       "batch index test binary exited with exit status: 1 after reporting passing "
       "results:\n(no output)"},
  };
  for (const Case& c : cases) {
    FakeCrate fake(c.script);
    // The throwing and the recording entry points run one after the other on the same crate, so
    // the script is executed twice and both must give the same text.
    EXPECT_EQ(error_of([&] { check_custom_batch_indexes(fake.crate, std::nullopt, false); }),
              c.error);
    // Every index gets a record: the whole message on the first, its first line on the rest.
    const std::vector<model::BatchDiff> got =
        run_batch_index_check(fake.crate, std::nullopt, false);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].error, c.error);
    // For the one-line message find returns npos, and substr then keeps the whole text.
    EXPECT_EQ(got[2].error, c.error.substr(0, c.error.find('\n')));
    EXPECT_EQ(got[2].index, "GammaIndex");
    EXPECT_FALSE(fs::exists(fake.crate / "tests"));
  }
}

TEST(BatchIndexCheck, NothingIsWrittenWhereThereIsNothingToCheckOrTheFileIsSomeoneElses) {
  // Both scripts would leave a file named ran, so its absence proves that cargo was not started at
  // all.
  FakeCrate defaults("touch @SCRATCH@/ran\nexit 1\n", {"plain"});
  EXPECT_TRUE(run_batch_index_check(defaults.crate, std::nullopt, false).empty());
  FakeCrate unrecorded("touch @SCRATCH@/ran\nexit 1\n");
  fs::remove(unrecorded.crate / "cases.jsonl");
  EXPECT_TRUE(run_batch_index_check(unrecorded.crate, std::nullopt, false).empty());
  EXPECT_FALSE(fs::exists(defaults.scratch.path() / "ran"));
  EXPECT_FALSE(fs::exists(unrecorded.scratch.path() / "ran"));
  EXPECT_FALSE(fs::exists(defaults.crate / "tests"));

  FakeCrate owned("exit 0\n");
  // The first line is not the generated header, which marks the file as the user's: the check must
  // report it and leave it unchanged.
  write_file(owned.crate / "tests/zelvane_batch.rs", "// mine\n");
  const std::vector<model::BatchDiff> got = run_batch_index_check(owned.crate, std::nullopt, false);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].error,
            (owned.crate / "tests/zelvane_batch.rs").string() +
                " exists and was not generated by zelvane; move or rename it so custom batch "
                "index checks can run");
  EXPECT_EQ(read_file(owned.crate / "tests/zelvane_batch.rs"), "// mine\n");

  // A manifest that cannot be read gives one record for the whole check.
  FakeCrate broken("exit 0\n");
  // With an unreadable manifest no function names are known, so the single record uses "*" for the
  // function.
  write_file(broken.crate / "zelvane.json", "{");
  const std::vector<model::BatchDiff> whole =
      run_batch_index_check(broken.crate, std::nullopt, false);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].function, "*");
  EXPECT_EQ(whole[0].index, "BatchIndex");
  EXPECT_TRUE(whole[0].error);
}

TEST(BatchIndexCheck, CargoTomlGivesTheLibraryNameAndTheJsonDepth) {
  ScratchDir scratch;
  struct Case {
    std::string toml;
    std::string name;
    bool unbounded;
  };
  // The [lib] name wins over the package name, and dashes become underscores. The depth feature is
  // found in an inline table as well as in a [dependencies.serde_json] section. Text that does not
  // parse gives the fallback name, also with underscores, and no unbounded depth.
  const std::vector<Case> cases = {
      {"[package]\nname = \"my-crate\"\n[lib]\nname = \"my-lib\"\n", "my_lib", false},
      {"[package]\nname = \"my-crate\"\n[dependencies]\nserde_json = \"1\"\n", "my_crate", false},
      {"[package]\nname = \"p\"\n[dependencies]\n"
       "serde_json = { version = \"1\", features = [\"float_roundtrip\", \"unbounded_depth\"] }\n",
       "p", true},
      {"[package]\nname = \"p\"\n[dependencies.serde_json]\nversion = \"1\"\n"
       "features = [\"unbounded_depth\"]\n",
       "p", true},
      {"not toml [", "fall_back", false},
  };
  for (const Case& c : cases) {
    // Overwrites the previous case's file, so one scratch folder serves the whole table.
    write_file(scratch.path() / "Cargo.toml", c.toml);
    EXPECT_EQ(library_crate_name(scratch.path(), "fall-back"), c.name) << c.toml;
    EXPECT_EQ(wants_unbounded_depth(scratch.path()), c.unbounded) << c.toml;
  }
}

TEST(BatchIndexCheck, FailureOutputKeepsTheLastNonBlankLines) {
  std::string many;
  for (int i = 1; i <= 30; ++i)
    many += fmt::format("line {}\n\n", i);
  process::CapturedOutput output;
  output.stdout = many;
  std::string want;
  // Of 30 non-blank lines the last 25 stay, 6 to 30, joined without the blank lines between them.
  for (int i = 6; i <= 30; ++i)
    want += fmt::format("{}line {}", i > 6 ? "\n" : "", i);
  EXPECT_EQ(failure_output_text(output), want);
  output.stdout = " \r\n\t\n";
  EXPECT_EQ(failure_output_text(output), "(no output)");
  // stdout is still blank here, so stderr stands alone without a stdout heading. The byte 0xFF is
  // not valid UTF-8 and turns into U+FFFD; the line ending is cut.
  output.stderr = "bad \xff byte\r\n";
  EXPECT_EQ(failure_output_text(output), "bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace zelvane::diffing
