/*
 * Checks the driver protocol from the outside: the tests lay out files as a driver, a recording or
 * a build would leave them, or start a real shell, and then compare results and message texts.
 * Most of them work in a scratch folder that stands for the crate, so expected messages are put
 * together at run time from that folder's path. Failures are read as rendered text, either through
 * `error_of` or in a local catch where the text has to be adjusted or its parts counted.
 */
#include "harness/common/protocol.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/error.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Gives the rendered message of an `Error`, or the marker "no error" when `op` returns, so success
// and failure can both be compared as strings. An exception of another type is not caught here and
// fails the calling test.
std::string error_of(const std::function<void()>& op) {
  try {
    op();
  } catch (const Error& e) {
    return e.render();
  }
  return "no error";
}

TEST(DriverProtocol, OutputFilesAreFreshAndStaleOnesSwept) {
  testing::ScratchDir scratch;
  const fs::path work = scratch.path() / ".zelvane";
  write_file(work / "diff.json", "{}");
  write_file(work / "diff-1234-99-0.json", "{}");
  write_file(work / "diff-1234-98-0.json", "{}");
  write_file(work / "bench-1-1-0.json", "{}");
  // Ages are set on both sides of the ten-minute limit: 11 minutes must go, 5 minutes must stay. A
  // driver of another run may still be about to have its recent file read.
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(work / "diff-1234-99-0.json", now - std::chrono::minutes(11));
  fs::last_write_time(work / "diff-1234-98-0.json", now - std::chrono::minutes(5));
  fs::last_write_time(work / "bench-1-1-0.json", now - std::chrono::minutes(11));

  const fs::path first = driver_output_file(scratch.path(), "diff");
  const fs::path second = driver_output_file(scratch.path(), "diff");

  // `diff.json` was written moments ago, so its removal shows that the age limit applies only to
  // names with a suffix.
  EXPECT_FALSE(fs::exists(work / "diff.json"));
  EXPECT_FALSE(fs::exists(work / "diff-1234-99-0.json"));
  EXPECT_TRUE(fs::exists(work / "diff-1234-98-0.json"));
  // Just as old as the swept diff file, but kept because a sweep touches only its own stem.
  EXPECT_TRUE(fs::exists(work / "bench-1-1-0.json"));
  EXPECT_EQ(first.parent_path(), work);
  EXPECT_TRUE(first.filename().string().starts_with("diff-"));
  // Both paths come from one process and so share the pid; the rest of the name has to tell them
  // apart.
  EXPECT_NE(first, second);
}

TEST(DriverProtocol, VerdictIsCheckedAgainstTheRecordedCases) {
  const std::string summary = R"({"total":3,"passed":2,"failed":1,"missing":["g"]})";
  struct Case {
    std::optional<std::string> cases;  // cases.jsonl, none when absent
    std::string want;                  // "" when accepted
  };
  // The summary claims 3 cases. The first recording has five lines, but the empty one and the one
  // of two spaces do not count, which leaves 3 and agrees. Without a recording there is nothing to
  // compare with, so the summary stands. Four lines against 3 is refused.
  const Case cases[] = {
      {"{}\n\n{}\n  \n{}\n", ""},
      {std::nullopt, ""},
      {"{}\n{}\n{}\n{}\n",
       "node driver counted 2 passed and 1 failed of 3 cases, but cases.jsonl holds 4; the "
       "verdict is not trusted. Run `zelvane diff CRATE` again"},
  };
  for (const Case& c : cases) {
    testing::ScratchDir scratch;
    const fs::path output = driver_output_file(scratch.path(), "diff");
    write_file(output, summary);
    if (c.cases) write_file(scratch.path() / "cases.jsonl", *c.cases);
    std::string got;
    try {
      const DriverSummary verdict = check_driver_verdict(scratch.path(), output, "node driver");
      EXPECT_EQ(verdict.passed, 2u);
      EXPECT_EQ(verdict.missing, std::vector<std::string>{"g"});
    } catch (const Error& e) {
      got = e.render();
      // The scratch path differs from run to run, so its quoted form is replaced by a fixed word
      // before the comparison.
      const std::string crate = shell_quote_path(scratch.path());
      got.replace(got.find(crate), crate.size(), "CRATE");
    }
    EXPECT_EQ(got, c.want);
    // The summary is gone after acceptance and after refusal alike, so a later run cannot read an
    // old verdict.
    EXPECT_FALSE(fs::exists(output));
  }
}

TEST(DriverProtocol, MissingOrBrokenSummaryIsAnError) {
  testing::ScratchDir scratch;
  const std::string crate = shell_quote_path(scratch.path());
  const fs::path output = driver_output_file(scratch.path(), "diff");
  // `driver_output_file` only chooses a name and creates the folder. With no file written, this is
  // the case of a driver that ended before reporting.
  EXPECT_EQ(error_of([&] { check_driver_verdict(scratch.path(), output, "Ruby driver (diff)"); }),
            "Ruby driver (diff) wrote no result this run, so nothing was compared. The port or "
            "the original probably ended the process (exit, abort) before the driver finished; "
            "run `zelvane diff " +
                crate + "` again after fixing it");
  write_file(output, "{");
  // Only the start is compared, because the JSON reader's own wording follows the colon.
  EXPECT_TRUE(
      error_of([&] {
        check_driver_verdict(scratch.path(), output, "Ruby driver (diff)");
      }).starts_with("reading the result of Ruby driver (diff) (" + output.string() + "): "));
}

TEST(DriverProtocol, PinnedClockReachesTheDriverAndStaleValuesDoNot) {
  testing::ScratchDir scratch;
  process::Command unpinned("driver");
  pin_case_env(unpinned, scratch.path());
  for (const char* name : {"ZELVANE_NOW_MS", "ZELVANE_SEED", "ZELVANE_CASE"})
    EXPECT_EQ(unpinned.child_env(name), std::nullopt) << name;

  // A negative time is a valid pin, a moment before the epoch, and must reach the child with its
  // sign.
  write_file(scratch.path() / "pinned.json", R"({"now_ms":-5,"seed":42})");
  process::Command pinned("driver");
  pin_case_env(pinned, scratch.path());
  EXPECT_EQ(pinned.child_env("ZELVANE_NOW_MS"), "-5");
  EXPECT_EQ(pinned.child_env("ZELVANE_SEED"), "42");
  EXPECT_EQ(pinned.child_env("TZ"), "UTC");
  EXPECT_EQ(pinned.child_env("ZELVANE_CASE"), std::nullopt);

  // A pin that is present but malformed must stop the run; treating it as absent would let the
  // driver run on the real clock.
  write_file(scratch.path() / "pinned.json", "{nope");
  process::Command broken("driver");
  EXPECT_TRUE(error_of([&] { pin_case_env(broken, scratch.path()); }).starts_with("reading "));
}

TEST(PinnedJson, ObjectAndArrayFormsAndMalformedFiles) {
  testing::ScratchDir scratch;
  EXPECT_FALSE(read_pinned_json(scratch.path()));
  const auto pinned = scratch.path() / "pinned.json";
  // The array form goes by position: 5 is `now_ms` and 7 is `seed`. The object form below goes by
  // name, so its order is free and the extra `note` is ignored.
  write_file(pinned, "[5, 7]");
  EXPECT_EQ(read_pinned_json(scratch.path()), (Pin{5, 7}));
  write_file(pinned, R"({"seed": 2, "now_ms": -3, "note": 1})");
  EXPECT_EQ(read_pinned_json(scratch.path()), (Pin{-3, 2}));
  // In order: no seed, an array one short, a seed below the unsigned range, a fractional time, a
  // seed given twice, and text that breaks off.
  for (const std::string_view bad :
       {R"({"now_ms": 5})", "[5]", R"({"now_ms": 5, "seed": -1})", R"({"now_ms": 1.5, "seed": 1})",
        R"({"now_ms": 5, "seed": 1, "seed": 2})", "{"}) {
    write_file(pinned, bad);
    try {
      read_pinned_json(scratch.path());
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_EQ(e.outermost(), "reading " + pinned.string() + " (`now_ms`, `seed`)") << bad;
      // Two messages are expected: the line naming the file, and beneath it the cause from
      // parsing.
      EXPECT_EQ(e.messages().size(), 2u) << bad;
    }
  }
}

TEST(DriverProtocol, RunCheckedReportsStatusAndStderrTail) {
  process::Command command("/bin/sh");
  command.args_from({"-c", "for i in $(seq 1 30); do echo line $i >&2; done; exit 3"});
  const std::string message = error_of([&] { run_checked(command, "cargo build"); });
  EXPECT_TRUE(message.starts_with("cargo build failed (exit status: 3):\nline 6\n")) << message;
  EXPECT_TRUE(message.ends_with("\nline 30")) << message;
  process::Command ok("/bin/sh");
  // Exits with 0 only outside the root folder. The command names no folder of its own, so this
  // also exercises the temporary one it is given.
  ok.args_from({"-c", "test \"$(pwd)\" != /"});
  EXPECT_EQ(error_of([&] { run_checked(ok, "ok"); }), "no error");
}

TEST(DriverProtocol, BuiltLibraryIsLookedForInReleaseFolder) {
  testing::ScratchDir scratch;
  model::Manifest manifest;
  manifest.crate_name = "my-unit";
  const std::string crate = shell_quote_path(scratch.path());
  EXPECT_EQ(error_of([&] { release_library_path(scratch.path(), manifest); }),
            "no built library in " + (scratch.path() / "target" / "release").string() +
                " (run `zelvane build " + crate + "` first)");
  // The hyphen of `my-unit` becomes an underscore in library names. The `.dll` is written first,
  // yet the `.so` must win: the fixed order of names decides, not the order of creation.
  write_file(scratch.path() / "target" / "release" / "my_unit.dll");
  write_file(scratch.path() / "target" / "release" / "libmy_unit.so");
  EXPECT_EQ(release_library_path(scratch.path(), manifest),
            scratch.path() / "target" / "release" / "libmy_unit.so");
}

TEST(DriverProtocol, RecordingLinesNameTheirFunctions) {
  // Lines that are not JSON, have a numeric `fn` or have none are passed over without an error,
  // and the second `a` merges into the set.
  EXPECT_EQ(decode_recording_lines("{\"fn\":\"a\"}\nnot json\n{\"fn\":1}\n{\"class\":\"C\"}\r\n"
                                   "{\"fn\":\"b\"}\n{\"fn\":\"a\"}"),
            (std::set<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace zelvane::harness
