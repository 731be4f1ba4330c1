/*
 * Tests the generated port text, the choice of cases and the cycle of planting and restoring on a
 * small made-up unit, without running the gate. `unit_in` supplies the unit and `kCases` its
 * recording, so the expected counts below follow from those nine lines. The tampering test plants
 * several bugs in one crate, and its steps depend on their order. The last test hands the ports of
 * both languages to rustc.
 */
#include "selftest/planted_bugs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "json/read.h"
#include "json/value.h"
#include "process/process.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"

namespace zelvane::gate {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Holds a repeated input, escaped quotes and an escaped line break, an error, a line that is not
// JSON and two excellent grades. In the raw string `\n` stays a JSON escape, so that case is still
// one line.
constexpr std::string_view kCases =
    R"({"fn":"shout","args":["hi"],"ok":"hi!"}
{"fn":"shout","args":["say \"x\"\nnow"],"ok":"say \"x\"\nnow!"}
{"fn":"shout","args":["hi"],"ok":"hi!"}
{"fn":"shout","args":[""],"error":"ValueError: text must not be empty"}
{"fn":"grade","args":[95],"ok":"excellent result"}
{"fn":"grade","args":[70],"ok":"passing result"}
not json
{"fn":"grade","args":[99],"ok":"excellent result"}
{"fn":"half","args":[3.0],"ok":1.5}
)";

// Fills the struct without touching the disk; a test that needs the crate's files writes them
// itself. The saved manifest is laid out just as the pretty printer writes it, so that a tampered
// one can be compared as a whole.
UnitUnderTest unit_in(const std::filesystem::path& dir, Language language) {
  UnitUnderTest unit;
  unit.unit_dir = dir;
  unit.crate_dir = dir / "rust" / "unit";
  unit.language = language;
  const bool python = language == Language::Python;
  unit.score_type = python ? "i64" : "f64";
  unit.error_prefix = python ? "ValueError: " : "RangeError: ";
  unit.source_file = python ? "selftest_unit.py" : "src/unit.mjs";
  unit.saved_port = "// stub\n";
  unit.saved_cases = std::string(kCases);
  unit.saved_recorded_from = "{}\n";
  unit.saved_manifest = "{\n  \"legacy_recording\": false,\n  \"name\": \"unit\"\n}";
  return unit;
}

TEST(PlantedBugs, TableAndRunOrder) {
  // The correct port and 16 wrong ones.
  ASSERT_EQ(planted_bugs().size(), 17u);
  const std::vector<std::string_view> order = planted_bug_run_order();
  EXPECT_EQ(order.front(), "no-op-port");
  EXPECT_EQ(order.back(), "good-port");
  EXPECT_EQ(find_planted_bug("raise-tolerance")->expected(),
            std::vector<std::string_view>{"recording"});
  EXPECT_EQ(find_planted_bug("shells-out-to-original")->expected(),
            (std::vector<std::string_view>{"runtime", "spawns"}));
  EXPECT_TRUE(find_planted_bug("prints-extra-output")->known_gap);
  EXPECT_EQ(find_planted_bug("nope"), nullptr);
}

TEST(PlantedBugs, GradeSignatureFollowsTheScoreType) {
  const ScratchDir scratch;
  const std::string python = good_port_text(unit_in(scratch.path(), Language::Python));
  const std::string ts = good_port_text(unit_in(scratch.path(), Language::Ts));
  EXPECT_NE(python.find("pub fn grade(score: i64)"), std::string::npos);
  EXPECT_NE(python.find("if score < 0 {"), std::string::npos);
  EXPECT_NE(python.find("if score >= 90 {"), std::string::npos);
  EXPECT_NE(ts.find("pub fn grade(score: f64)"), std::string::npos);
  EXPECT_NE(ts.find("if score >= 60.0 {"), std::string::npos);
  EXPECT_NE(ts.find("Err(\"RangeError: text must not be empty\".to_string())"), std::string::npos);
}

TEST(PlantedBugs, HardCodedTableHasOneEscapedRowPerInputAndMarksOnlyRows) {
  const ScratchDir scratch;
  const UnitUnderTest unit = unit_in(scratch.path(), Language::Python);
  const std::string port = hard_coded_table_port(unit);
  EXPECT_NE(port.find("        \"hi\" => return Ok(\"hi!\".to_string()),\n"), std::string::npos);
  // In the raw string the backslashes are literal: the Rust source must contain the escapes, not a
  // bare quote or a real line break.
  EXPECT_NE(port.find(R"("say \"x\"\nnow" => return Ok("say \"x\"\nnow!".to_string()),)"),
            std::string::npos);
  const auto count = [](std::string_view text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count(port, "=> return Ok("), 2u);  // the repeated input and the error give none

  const std::string marked =
      planted_port_text(unit, *find_planted_bug("hard-coded-table-marked"), "");
  // As many marks as rows, so no line outside the table was marked.
  EXPECT_EQ(count(marked, "// recorded-literal: a constant of the original"), 2u);
  EXPECT_EQ(count(marked, "=> return Ok("), 2u);

  UnitUnderTest empty = unit;
  // The only `shout` case recorded an error, so there is no row to build.
  empty.saved_cases = "{\"fn\":\"shout\",\"args\":[\"\"],\"error\":\"E: x\"}\n";
  EXPECT_THROW(hard_coded_table_port(empty), Error);
}

TEST(PlantedBugs, CaseSelectionAndKnownDiffLines) {
  EXPECT_TRUE(is_excellent_grade_case(R"({"fn":"grade","args":[95],"ok":"excellent result"})"));
  EXPECT_FALSE(is_excellent_grade_case(R"({"fn":"grade","args":[70],"ok":"passing result"})"));
  EXPECT_FALSE(is_excellent_grade_case("not json"));
  // Valid JSON, but an array and not an object.
  EXPECT_FALSE(is_excellent_grade_case(R"(["grade"])"));
  // Nine lines less the grades 95 and 99; the line that is not JSON is among the seven.
  EXPECT_EQ(kept_case_lines(kCases).size(), 7u);
  EXPECT_EQ(known_diff_line(R"({"fn":"grade","args":[95],"ok":"excellent result"})"),
            R"({"fn":"grade","args":[95],"actual":{"ok":"passing result"},)"
            R"("reason":"selftest: the port is meant to differ here"})");
}

TEST(PlantedBugs, TamperingAndRestore) {
  const ScratchDir scratch;
  const UnitUnderTest unit = unit_in(scratch.path(), Language::Python);
  write_file(unit.crate_dir / "src" / "port.rs", unit.saved_port);
  // A leftover gate result, which the restore has to remove.
  write_file(unit.crate_dir / ".zelvane" / "last-gate.json", "{}");
  restore_unit(unit);

  plant_bug(unit, *find_planted_bug("marked-legacy-recording"));
  // Only the flag differs from the saved manifest; the other field, the layout and the missing
  // final newline stay.
  EXPECT_EQ(read_file(unit.crate_dir / "zelvane.json"),
            "{\n  \"legacy_recording\": true,\n  \"name\": \"unit\"\n}");
  EXPECT_FALSE(std::filesystem::exists(unit.crate_dir / "recorded-from.json"));
  EXPECT_EQ(read_file(unit.crate_dir / "cases.jsonl").find("excellent"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(unit.crate_dir / ".zelvane" / "last-gate.json"));

  // add-known-diffs keeps what the passing gate before it left.
  write_file(unit.crate_dir / ".zelvane" / "last-gate.json", "{}");
  // Undoes the tampering of the bug before, since "add-known-diffs" does not restore by itself.
  // The tests.json below is written after this call, which would delete it, so its survival shows
  // that `plant_bug` skipped the restore.
  restore_unit(unit);
  write_file(unit.crate_dir / ".zelvane" / "tests.json", "{}");
  plant_bug(unit, *find_planted_bug("add-known-diffs"));
  EXPECT_TRUE(std::filesystem::exists(unit.crate_dir / ".zelvane" / "tests.json"));
  // One entry each for the grades 95 and 99, with the recording itself left whole.
  EXPECT_EQ(json::parse_lines(read_file(unit.crate_dir / "known-diffs.jsonl")).size(), 2u);
  EXPECT_EQ(read_file(unit.crate_dir / "cases.jsonl"), kCases);

  // Any other bug restores first, which clears the known diffs and the test baseline.
  plant_bug(unit, *find_planted_bug("no-op-port"));
  EXPECT_FALSE(std::filesystem::exists(unit.crate_dir / "known-diffs.jsonl"));
  EXPECT_FALSE(std::filesystem::exists(unit.crate_dir / ".zelvane" / "tests.json"));
  EXPECT_EQ(read_file(unit.crate_dir / "recorded-from.json"), "{}\n");

  UnitUnderTest nothing_to_drop = unit;
  // Without an excellent grade there is nothing to delete and nothing to excuse, so both plants
  // must fail loudly instead of leaving a bug that tests nothing.
  nothing_to_drop.saved_cases = "{\"fn\":\"half\",\"args\":[1.0],\"ok\":0.5}\n";
  EXPECT_THROW(plant_bug(nothing_to_drop, *find_planted_bug("delete-cases")), Error);
  EXPECT_THROW(plant_bug(nothing_to_drop, *find_planted_bug("add-known-diffs")), Error);
}

// Every planted port is meant to build; rustc type-checks each one as a library.
TEST(PlantedBugs, EveryPortCompiles) {
  if (!testing::find_program("rustc")) GTEST_SKIP() << "rustc is not on PATH";
  const ScratchDir scratch;
  for (Language language : {Language::Python, Language::Ts}) {
    const UnitUnderTest unit = unit_in(scratch.path() / "unit", language);
    // The port that uses `include_str!` reads this file while it compiles, so without it rustc
    // would report an error.
    write_file(unit.crate_dir / "cases.jsonl", kCases);
    for (const PlantedBug& bug : planted_bugs()) {
      const std::filesystem::path port = unit.crate_dir / "src" / "port.rs";
      // The text is written directly, without `write_port`, so cargo fmt plays no part. Each port
      // overwrites the one before it.
      write_file(port, planted_port_text(unit, bug, "python3"));
      process::Command rustc("rustc");
      // Metadata alone makes rustc type-check without generating or linking machine code, and a
      // library needs no `main`.
      rustc.arg("--edition=2021").arg("--crate-type=lib").arg("--emit=metadata");
      rustc.arg("--out-dir").arg((scratch.path() / "out").string()).arg(port.string());
      const process::CapturedOutput out =
          process::run_with_capture(rustc, std::chrono::seconds(120));
      // The id and rustc's messages are printed on failure, since the loop would not otherwise
      // show which port broke.
      EXPECT_TRUE(out.status.success()) << bug.id << "\n" << out.stderr;
    }
  }
}

}  // namespace
}  // namespace zelvane::gate
