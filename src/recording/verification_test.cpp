/*
 * Runs the verification on small crates built in scratch directories and compares the exact
 * problem and note texts. `Recorded` builds a consistent recording, and each test then damages one
 * part of it, such as the cases, the original, the recorded facts or the manifest, and verifies
 * again. Since expected lists are compared whole, an extra problem fails a test just as a missing
 * one does. Rewording a message in the verification therefore means changing it here too.
 */
#include "recording/verification.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <fstream>

#include "json/read.h"
#include "json/write.h"
#include "process/shell_words.h"
#include "recording/case_files.h"
#include "recording/recorded_from.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::recording {
namespace {

using testing::ScratchDir;
using testing::write_file;
namespace fs = std::filesystem;

// Each line is 29 bytes with its newline, which the truncation test below depends on.
constexpr std::string_view kFiveCases =
    "{\"fn\":\"g\",\"args\":[1],\"ok\":1}\n{\"fn\":\"g\",\"args\":[2],\"ok\":2}\n"
    "{\"fn\":\"g\",\"args\":[3],\"ok\":3}\n{\"fn\":\"g\",\"args\":[4],\"ok\":4}\n"
    "{\"fn\":\"g\",\"args\":[5],\"ok\":5}\n";

// A unit crate recorded from `src/u.ts` with five cases.
struct Recorded {
  ScratchDir scratch;
  fs::path crate;
  model::Manifest manifest;
  std::string quoted;

  // The order of the writes matters. The source must exist before `unit_fingerprint`, whose result
  // is dereferenced unchecked, and cases.jsonl must be in place before `write_recorded_from`,
  // which is given only the crate and so has to take the count and hash from there. `extra` adds
  // further keys, such as `generated`, to the recorded facts.
  explicit Recorded(json::Object extra = {}) {
    crate = scratch.path() / "crate";
    write_file(scratch.path() / "repo/src/u.ts", "export function g(x) { return x; }\n");
    write_file(crate / "zelvane.json", "{}");
    manifest.root = scratch.path() / "repo";
    manifest.unit = "src/u.ts";
    manifest.exports = {{.name = "g", .file = "src/u.ts", .line = 1}};
    quoted = process::quote_path_for_shell(crate);
    write_file(crate / "cases.jsonl", kFiveCases);
    write_recorded_from(crate, manifest, *unit_fingerprint(manifest), std::nullopt, extra);
  }

  Verification verify(VerifyOptions options = {}) const {
    return verify_recording(crate, manifest, options);
  }

  // Rewrites recorded-from.json with `key` removed or replaced.
  void edit_recorded_from(std::string_view key, std::optional<json::Value> value) const {
    json::Value recorded = json::parse(testing::read_file(crate / "recorded-from.json"));
    if (value) {
      recorded.as_object().insert_or_assign(std::string(key), *value);
    } else {
      recorded.as_object().erase(key);
    }
    write_file(crate / "recorded-from.json", json::to_string(recorded));
  }
};

TEST(VerifyRecording, AFreshRecordingVerifiesAndAppendedLinesKeepItIntact) {
  // 7 generated against 5 recorded is not a finding in itself; only `dropped` is judged.
  Recorded r(json::Object{{"generated", 7}, {"dropped", 0}});
  Verification v = r.verify();
  // `front()` on an empty vector is not reached here: the streamed message is evaluated only when
  // the expectation fails.
  EXPECT_TRUE(v.problems.empty()) << v.problems.front();
  EXPECT_TRUE(v.notes.empty());
  EXPECT_EQ(v.cases, 5u);
  EXPECT_EQ(v.generated, 7u);
  EXPECT_EQ(v.dropped, 0u);

  // Two non-blank lines and one blank line are added, so the count goes from 5 to 7. The hash
  // still covers the first 5 lines and still matches.
  write_file(r.crate / "cases.jsonl",
             std::string(kFiveCases) + "{\"fn\":\"g\",\"args\":[6]}\n\n{\"fn\":\"g\"}\n");
  v = r.verify();
  EXPECT_TRUE(v.problems.empty());
  EXPECT_EQ(v.cases, 7u);
  EXPECT_EQ(json::to_string(verification_to_json(v)),
            R"({"problems":[],"notes":[],"cases":7,"generated":7,"dropped":0,"legacy":false})");
}

TEST(VerifyRecording, EditedOrRemovedRecordedLinesAreAProblem) {
  Recorded r;
  std::string edited(kFiveCases);
  // Changes the argument 3 to 9 and leaves the length and line count alone, so only the hash can
  // reveal it.
  edited[edited.find("[3]") + 1] = '9';
  // 60 bytes keep two whole lines (58 bytes) and the first two characters of the third, fewer than
  // the 5 recorded lines. Both kinds of damage must give the same message.
  for (const std::string& text : {edited, std::string(kFiveCases).substr(0, 60)}) {
    write_file(r.crate / "cases.jsonl", text);
    EXPECT_EQ(r.verify().problems,
              std::vector<std::string>{
                  "cases.jsonl changed since `record` wrote it: its 5 recorded lines were edited "
                  "or removed (appending cases is fine); record again instead of editing the "
                  "recording"});
  }
}

TEST(VerifyRecording, MissingFilesAndAChangedOriginal) {
  Recorded r;
  write_file(r.scratch.path() / "repo/src/u.ts", "export function g(x) { return -x; }\n");
  EXPECT_EQ(r.verify().problems,
            std::vector<std::string>{fmt::format(
                "src/u.ts changed since it was recorded: re-run `zelvane record {}` so the port is "
                "checked against what the original does now",
                r.quoted)});

  // A missing original is a note, not a problem, because the recorded lines themselves are still
  // intact.
  fs::remove(r.scratch.path() / "repo/src/u.ts");
  Verification v = r.verify();
  EXPECT_TRUE(v.problems.empty());
  EXPECT_EQ(v.notes, std::vector<std::string>{"the original unit src/u.ts was not found, so the "
                                              "stale-recording check did not run"});

  fs::remove(r.crate / "cases.jsonl");
  v = r.verify();
  EXPECT_EQ(v.problems,
            std::vector<std::string>{fmt::format(
                "cases.jsonl is missing although recorded-from.json says a recording was made: run "
                "`zelvane record {}` again",
                r.quoted)});
  EXPECT_EQ(v.cases, 0u);
  // With both files gone nothing claims that a recording exists. The original is still missing
  // too, but verification returns before the stale check, so its note does not appear.
  fs::remove(r.crate / "recorded-from.json");
  v = r.verify();
  EXPECT_TRUE(v.problems.empty());
  EXPECT_TRUE(v.notes.empty());
}

TEST(VerifyRecording, AMissingCaseHashIsAProblemUnlessTheRecordingIsMarkedLegacy) {
  Recorded r;
  // The fingerprint stays in the file; losing the case hash alone is enough to make the recording
  // unverifiable.
  r.edit_recorded_from("cases_hash", std::nullopt);
  // A settings mismatch is added to show that this check still runs when the hash is missing.
  r.edit_recorded_from("loosened", json::Object{{"float_tolerance", 0.001}});
  const std::string no_hash = fmt::format(
      "recorded-from.json has no fingerprint or case hash, so the recording cannot be verified: "
      "the original may have changed or cases.jsonl may have been edited. Run `zelvane record {}` "
      "again; only a recording made by an older zelvane may be marked `\"legacy_recording\": "
      "true` in zelvane.json",
      r.quoted);
  const std::string loosened =
      "the comparison was loosened after `record`: float tolerance 0.001 -> none, key order "
      "ignored false -> false; record again with the setting you mean, so the recording and its "
      "verdicts agree";
  EXPECT_EQ(r.verify().problems, (std::vector<std::string>{no_hash, loosened}));

  // The mark turns the missing hash into a note, while the tolerance mismatch remains a problem.
  write_file(r.crate / "zelvane.json", R"({"legacy_recording": true})");
  Verification v = r.verify();
  EXPECT_TRUE(v.legacy);
  EXPECT_EQ(v.problems, std::vector<std::string>{loosened});
  EXPECT_EQ(v.notes, std::vector<std::string>{"legacy recording: no fingerprint or case hash, so "
                                              "the stale and edited-recording checks did not run"});

  // "{" does not parse, so the file counts as unreadable. The legacy mark has to be removed as
  // well, or the recording would be accepted as legacy.
  write_file(r.crate / "recorded-from.json", "{");
  write_file(r.crate / "zelvane.json", "{}");
  // 44 characters reach just past the comma that ends the reason.
  EXPECT_EQ(r.verify().problems.front().substr(0, 44),
            "recorded-from.json is missing or unreadable,");
}

TEST(VerifyRecording, ComparisonSettingsMustMatchTheRecordedOnes) {
  // `loosened` is what the recording says; the next three fields are the manifest's settings now.
  struct Case {
    json::Object loosened;
    std::optional<double> tolerance;
    bool key_order;
    bool messages;
    std::vector<std::string> want;
  };
  const std::string messages_problem =
      "the comparison was loosened after `record`: error messages were compared and no longer "
      "are; record again with the setting you mean, so the recording and its verdicts agree";
  // In order: equal settings, both comparison settings changed, messages no longer compared,
  // messages newly compared, and values of the wrong type. In the last case the string "0.1" and
  // the number 1 are read as no tolerance and false, which match the manifest.
  const Case cases[] = {
      {json::Object{{"float_tolerance", 0.001}}, 0.001, false, false, {}},
      {json::Object{{"float_tolerance", 1e-9}, {"ignore_key_order", true}},
       0.5,
       false,
       false,
       {"the comparison was loosened after `record`: float tolerance 0.000000001 -> 0.5, key "
        "order ignored true -> false; record again with the setting you mean, so the recording "
        "and its verdicts agree"}},
      {json::Object{{"messages", true}}, std::nullopt, false, false, {messages_problem}},
      {json::Object{{"messages", false}}, std::nullopt, false, true, {}},
      {json::Object{{"float_tolerance", "0.1"}, {"ignore_key_order", 1}},
       std::nullopt,
       false,
       false,
       {}},
  };
  // One crate serves all cases, so each round must set `loosened` and all three manifest fields,
  // or a value from the previous round would leak in.
  Recorded r;
  for (const Case& c : cases) {
    r.edit_recorded_from("loosened", c.loosened);
    r.manifest.float_tolerance = c.tolerance;
    r.manifest.ignore_key_order = c.key_order;
    r.manifest.messages = c.messages;
    EXPECT_EQ(r.verify().problems, c.want) << json::to_string(c.loosened);
  }
}

TEST(VerifyRecording, EmptyRecordingsDroppedCasesAndFunctionsWithoutACase) {
  // No `generated` is recorded, so the message says "some" where the number would stand.
  Recorded r(json::Object{{"dropped", 3}});
  const std::string dropped = fmt::format(
      "`record` could not record 3 of the some cases it generated (the driver could not encode, "
      "decode or finish them), so the port is not checked on them: change the inputs or the "
      "original so they record, then `zelvane record {}` again; if you have looked at them and "
      "they cannot be recorded, `gate --accept-dropped 3` says so in the verdict and the audit log",
      r.quoted);
  EXPECT_EQ(r.verify().problems, std::vector<std::string>{dropped});
  EXPECT_TRUE(r.verify({.accept_dropped = 3}).problems.empty());

  // `g` has cases and must not be named. `f` and `C` have none, and the function comes before the
  // class in the message.
  r.manifest.exports.insert(r.manifest.exports.begin(), {.name = "f", .file = "src/u.ts"});
  r.manifest.classes = {{.name = "C", .file = "src/u.ts"}};
  const std::string per_export = fmt::format(
      "no recorded case for f, C: a port nothing checks proves nothing; give inputs with `zelvane "
      "record {} --inputs <file>`, or keep the function in the original",
      r.quoted);
  EXPECT_EQ(r.verify({.accept_dropped = 3, .require_case_per_export = true}).problems,
            std::vector<std::string>{per_export});
  // The same manifest passes when a case per export is not required.
  EXPECT_TRUE(r.verify({.accept_dropped = 3}).problems.empty());

  Recorded empty;
  write_file(empty.crate / "cases.jsonl", "\n  \n");
  // The facts are written again to match the blank file. Otherwise the 5 lines recorded by the
  // constructor would be reported as removed.
  write_recorded_from(empty.crate, empty.manifest, *unit_fingerprint(empty.manifest), std::nullopt,
                      {});
  // `g` has no case here either, yet only the empty recording is reported, because the check per
  // export is skipped at 0 cases.
  EXPECT_EQ(empty.verify({.require_case_per_export = true}).problems,
            std::vector<std::string>{fmt::format(
                "cases.jsonl holds no recorded case: run `zelvane record {}` (a port checked "
                "against nothing proves nothing)",
                empty.quoted)});
}

TEST(VerifyRecording, ReusesTheCallersPassOnlyWhileItStillHolds) {
  Recorded unit;
  const std::optional<CaseScan> pass = scan_for_verdicts(unit.crate);
  ASSERT_TRUE(pass);
  const Verification reused = verify_recording(unit.crate, unit.manifest, {}, &*pass);
  EXPECT_TRUE(reused.problems.empty()) << fmt::format("{}", fmt::join(reused.problems, "\n"));
  EXPECT_EQ(reused.cases, 5u);

  // recorded-from.json now names 4 lines where the pass hashed 5: the file is read again, and
  // the hash of its first 4 lines is not the recorded one.
  unit.edit_recorded_from("cases", json::Value(4));
  const Verification again = verify_recording(unit.crate, unit.manifest, {}, &*pass);
  // Reusing the old pass would hide the mismatch: its hash of 5 lines still equals the stored one,
  // and 4 is within its line count. Agreement with a verification that gets no pass shows that the
  // file was read again.
  EXPECT_EQ(again.problems, unit.verify().problems);
  EXPECT_EQ(again.problems.size(), 1u);
}

TEST(VerifyRecording, ALinePastTheLimitIsAProblemAndIsNotRead) {
  Recorded unit;
  {
    // The inner scope closes the stream, so all the data is written before the file is verified.
    std::ofstream out(unit.crate / "cases.jsonl", std::ios::binary | std::ios::app);
    const std::string block(1 << 20, 'x');
    // Writes one block of 1 MiB more than the whole blocks in the limit. For a limit of 3 MiB, `i`
    // would run from 0 to 3 and write 4 MiB.
    for (std::uint64_t i = 0; i <= kMaxCaseLineBytes >> 20; ++i)
      out << block;
    out << "\n";
  }
  const Verification verification = unit.verify();
  EXPECT_EQ(verification.problems,
            std::vector<std::string>{too_long_line_message(cases_path(unit.crate), 6)});
  // Verification returns before the count is stored, so the five good lines do not show up.
  EXPECT_EQ(verification.cases, 0u);
}

TEST(RecordingFacts, LeavesOutWhatIsAbsent) {
  EXPECT_EQ(json::to_string(recording_facts_to_json(std::nullopt)), "null");
  EXPECT_EQ(json::to_string(recording_facts_to_json(RecordingFacts{.cases = 4, .threw = 1})),
            R"({"cases":4,"threw":1})");
  // An absent tolerance is written as null here, whereas the recording facts above drop absent
  // keys.
  EXPECT_EQ(json::to_string(loosening_to_json({})),
            R"({"float_tolerance":null,"ignore_key_order":false,"messages":false,)"
            R"("unchecked_messages":0,"known_diffs":0,"dropped":0})");
}

}  // namespace
}  // namespace zelvane::recording
