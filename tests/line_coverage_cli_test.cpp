// `record` measures the line coverage of Ruby, Go, C, PHP, Java and Kotlin originals as it does for
// TS/JS and Python: each unit below has a branch that only one value reaches, and a recording made
// of the given inputs alone (no generated ones) names its lines as never run, in the printed
// summary and in recorded-from.json. Only the lines of the functions being ported and of the
// helpers they call count: a function of the file that no export calls (the unit's kept code) and
// the lines outside every function do not.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/record_driver.h"
#include "json/read.h"
#include "json/write.h"
#include "languages/java/driver/coverage.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

struct CoveredUnit {
  std::vector<std::string> programs;  // every one is needed
  bool needs_asm = false;             // the JVM's probes need ASM in the Maven cache
  std::vector<std::string> probe;     // a command that succeeds where the coverage tool is there
  std::vector<std::pair<std::string, std::string>> files;
  std::string unit;
  std::vector<std::string> keep;  // exports kept in the original language
  std::string crate;
  std::string inputs;
  std::string coverage;  // recorded-from.json's `coverage`
};

// Records the unit on its inputs alone and checks what the recording says of its coverage.
void expect_coverage(const CoveredUnit& unit) {
  for (const std::string& program : unit.programs)
    if (!find_program(program)) GTEST_SKIP() << program << " is not installed";
  if (unit.needs_asm && !harness::jvm_coverage_asm_jar())
    GTEST_SKIP() << *harness::jvm_coverage_missing();
  if (!unit.probe.empty()) {
    const std::vector<std::string> args(unit.probe.begin() + 1, unit.probe.end());
    if (run_program(find_program(unit.probe.front())->string(), args).exit_code != 0)
      GTEST_SKIP() << "no coverage tool: " << unit.probe.back();
  }
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  for (const auto& [name, text] : unit.files)
    write_file(repo / name, text);
  write_file(repo / "inputs.jsonl", unit.inputs);
  std::vector<std::string> bridge_args{"bridge", repo.string(), unit.unit};
  for (const std::string& kept : unit.keep)
    bridge_args.insert(bridge_args.end(), {"--keep", kept});
  const BinaryRun bridge = run_zelvane(bridge_args);
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust" / unit.crate;
  const BinaryRun record = run_zelvane(
      {"record", crate.string(), "--count", "0", "--inputs", (repo / "inputs.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  const json::Value recorded = json::parse(read_file(crate / "recorded-from.json"));
  const json::Value* coverage = recorded.find("coverage");
  ASSERT_NE(coverage, nullptr) << record.out;
  EXPECT_EQ(json::to_string(*coverage), unit.coverage);
  const json::Value* files = coverage->find("files");
  ASSERT_TRUE(files != nullptr && files->is_array() && !files->as_array().empty());
  const json::Value& file = files->as_array().front();
  EXPECT_NE(
      record.out.find(fmt::format("; never ran: {}: {} (add inputs", file.find("file")->as_string(),
                                  file.find("missed")->as_string())),
      std::string::npos)
      << record.out;
}

TEST(LineCoverageCli, PythonRecordNamesTheLinesNoCaseRan) {
  expect_coverage({
      .programs = {"python3"},
      .files = {{"grade.py", R"("""Grades."""


def _unused(x):
    return x * 2


def _above(score, bar):
    return score >= bar


def band(score: int) -> str:
    if score == 1234:
        return "honours"
    if _above(score, 50):
        return "pass"
    return "fail"
)"}},
      .unit = "grade.py",
      .crate = "grade-rs",
      .inputs = "{\"fn\":\"band\",\"args\":[70]}\n{\"fn\":\"band\",\"args\":[10]}\n",
      .coverage =
          R"({"lines":8,"reached":7,"files":[{"file":"grade.py","lines":8,"reached":7,"missed":"14"}]})",
  });
}

TEST(LineCoverageCli, JsRecordNamesTheLinesNoCaseRan) {
  expect_coverage({
      .programs = {"node"},
      .files = {{"grade.mjs", R"(// Grades.
function unused(x) {
  return x * 2;
}

function above(score, bar) {
  return score >= bar;
}

/**
 * @param {number} score
 * @returns {string}
 */
export function band(score) {
  if (score === 1234) {
    return "honours";
  }
  if (above(score, 50)) {
    return "pass";
  }
  return "fail";
}
)"}},
      .unit = "grade.mjs",
      .crate = "grade-rs",
      .inputs = "{\"fn\":\"band\",\"args\":[70]}\n{\"fn\":\"band\",\"args\":[10]}\n",
      .coverage =
          R"({"lines":12,"reached":10,"files":[{"file":"grade.mjs","lines":12,"reached":10,"missed":"16-17"}]})",
  });
}

// Node runs a TypeScript file whose syntax it cannot only strip (here a `<number[]>` assertion)
// through a transform, and measures the code it ran: the source map it keeps ties that back to
// the file's own lines.
TEST(LineCoverageCli, TransformedTsRecordNamesTheLinesNoCaseRan) {
  if (find_program("node") && !harness::node_supports_transform_types())
    GTEST_SKIP() << "this Node cannot transform TypeScript";
  expect_coverage({
      .programs = {"node"},
      .files = {{"grade.ts", R"(// Grades.
function unused(x: number): number {
  return x * 2;
}

function above(score: number, bar: number): boolean {
  return score >= bar;
}

export function band(score: number): string {
  const bars = <number[]>[50];
  if (score === 1234) {
    return "honours";
  }
  if (above(score, bars[0])) {
    return "pass";
  }
  return "fail";
}
)"}},
      .unit = "grade.ts",
      .crate = "grade-rs",
      .inputs = "{\"fn\":\"band\",\"args\":[70]}\n{\"fn\":\"band\",\"args\":[10]}\n",
      .coverage =
          R"({"lines":13,"reached":11,"files":[{"file":"grade.ts","lines":13,"reached":11,"missed":"13-14"}]})",
  });
}

TEST(LineCoverageCli, RubyRecordNamesTheLinesNoCaseRan) {
  expect_coverage({
      .programs = {"ruby"},
      .files = {{"grade.rb", R"(# frozen_string_literal: true

module Grade
  def self.band(score)
    if score == 1234
      return "honours"
    end
    score >= 50 ? "pass" : "fail"
  end
end
)"}},
      .unit = "grade.rb",
      .crate = "grade-rs",
      .inputs = "{\"fn\":\"band\",\"args\":[70]}\n{\"fn\":\"band\",\"args\":[10]}\n",
      .coverage =
          R"({"lines":4,"reached":3,"files":[{"file":"grade.rb","lines":4,"reached":3,"missed":"6"}]})",
  });
}

TEST(LineCoverageCli, GoRecordNamesTheLinesNoCaseRan) {
  expect_coverage({
      .programs = {"go"},
      .files = {{"go.mod", "module example.com/grade\n\ngo 1.21\n"}, {"grade.go", R"(package grade

var unused = func(x int) int {
	return x * 2
}

func above(score, bar int) bool {
	return score >= bar
}

// Band names the band of a score.
func Band(score int) string {
	if score == 1234 {
		return "honours"
	}
	if above(score, 50) {
		return "pass"
	}
	return "fail"
}
)"}},
      .unit = "grade.go",
      .crate = "grade-rs",
      .inputs = "{\"fn\":\"Band\",\"args\":[70]}\n{\"fn\":\"Band\",\"args\":[10]}\n",
      .coverage =
          R"({"lines":11,"reached":9,"files":[{"file":"grade.go","lines":11,"reached":9,"missed":"14-15"}]})",
  });
}

TEST(LineCoverageCli, CRecordNamesTheLinesNoCaseRan) {
  expect_coverage({
      .programs = {"cc", "gcov"},
      .files = {{"grade.c", R"(static int kept(int x) {
  return x * 2;
}

static int above(int score, int bar) {
  return score >= bar;
}

int band(int score) {
  if (score == 1234) {
    return 3;
  }
  if (above(score, 50)) {
    return 2;
  }
  return 1;
}
)"}},
      .unit = "grade.c",
      .crate = "grade-rs",
      .inputs = "{\"fn\":\"band\",\"args\":[70]}\n{\"fn\":\"band\",\"args\":[10]}\n",
      .coverage =
          R"({"lines":8,"reached":7,"files":[{"file":"grade.c","lines":8,"reached":7,"missed":"11"}]})",
  });
}

TEST(LineCoverageCli, PhpRecordNamesTheLinesNoCaseRan) {
  expect_coverage({
      .programs = {"php"},
      .probe = {"php", "-r", "exit(extension_loaded('pcov') ? 0 : 1);"},
      .files = {{"grade.php", R"(<?php

function doubled(int $x): int
{
    return $x * 2;
}

function band(int $score): string
{
    if ($score === 123456789) {
        return "honours";
    }
    return $score >= 50 ? "pass" : "fail";
}
)"}},
      .unit = "grade.php",
      .keep = {"doubled: kept"},
      .crate = "grade-rs",
      .inputs = "{\"fn\":\"band\",\"args\":[70]}\n{\"fn\":\"band\",\"args\":[10]}\n",
      .coverage =
          R"({"lines":3,"reached":2,"files":[{"file":"grade.php","lines":3,"reached":2,"missed":"11"}]})",
  });
}

// The probes of a constructor that no case ran, of a function no export calls and of the code
// Kotlin inlines from its library (numbered past the file's last line) are not counted.
TEST(LineCoverageCli, JavaRecordNamesTheLinesNoCaseRan) {
  expect_coverage({
      .programs = {"javac", "java"},
      .needs_asm = true,
      .files = {{"src/main/java/demo/grade/Grade.java", R"(/* The bands of a score. */
package demo.grade;

public final class Grade {
    private Grade() {}

    static int kept(int x) {
        return x * 2;
    }

    static boolean above(int score, int bar) {
        return score >= bar;
    }

    public static String band(int score) {
        if (score == 123456789) {
            return "honours";
        }
        return above(score, 50) ? "pass" : "fail";
    }
}
)"}},
      .unit = "src/main/java/demo/grade/Grade.java",
      .crate = "grade-rs",
      .inputs = "{\"fn\":\"band\",\"args\":[70]}\n{\"fn\":\"band\",\"args\":[10]}\n",
      .coverage =
          R"({"lines":4,"reached":3,"files":[{"file":"src/main/java/demo/grade/Grade.java","lines":4,"reached":3,"missed":"17"}]})",
  });
}

TEST(LineCoverageCli, KotlinRecordNamesTheLinesNoCaseRan) {
  expect_coverage({
      .programs = {"kotlinc", "javac", "java"},
      .needs_asm = true,
      .files = {{"src/main/kotlin/Grade.kt", R"(@file:JvmName("Grades")

package demo.grades

fun kept(x: Int): Int {
    return x * 2
}

private fun above(score: Int, bar: Int): Boolean = score >= bar

fun band(score: Int): String {
    if (score == 123456789) {
        return "honours"
    }
    val words = listOf("pass", "fail").map { it.toUpperCase() }
    return if (above(score, 50)) words[0] else words[1]
}
)"}},
      .unit = "src/main/kotlin/Grade.kt",
      .keep = {"kept: kept"},
      .crate = "grade-rs",
      .inputs = "{\"fn\":\"band\",\"args\":[70]}\n{\"fn\":\"band\",\"args\":[10]}\n",
      .coverage =
          R"({"lines":5,"reached":4,"files":[{"file":"src/main/kotlin/Grade.kt","lines":5,"reached":4,"missed":"13"}]})",
  });
}

// A port whose only fault sits on a line no case ran passes the gate, which says that the pass
// leaves that line unchecked: in its verdict, its JSON, REPORT.md and the card.
TEST(LineCoverageCli, CGatePassLeavesUncheckedTheLinesNoCaseRan) {
  if (!find_program("cc") || !find_program("gcov")) GTEST_SKIP() << "needs cc and gcov";
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "grade.c", R"(int band(int score) {
  if (score == 123456789) {
    return 3;
  }
  return score >= 50 ? 2 : 1;
}
)");
  write_file(repo / "inputs.jsonl",
             "{\"fn\":\"band\",\"args\":[70]}\n{\"fn\":\"band\",\"args\":[10]}\n");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "grade.c", "--name", "cover-grade-c"}).exit_code,
            0);
  const fs::path crate = repo / "rust/cover-grade-c";
  ASSERT_EQ(run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                         (repo / "inputs.jsonl").string()})
                .exit_code,
            0);
  // The branch no case reached returns 4 where the original returns 3.
  write_file(crate / "src/port.rs", R"(#![forbid(unsafe_code)]

pub fn band(score: std::ffi::c_int) -> std::ffi::c_int {
    if score == 123456789 {
        return 4;
    }
    if score >= 50 { 2 } else { 1 }
}
)");
  const BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  const BinaryRun gate =
      run_zelvane({"gate", crate.string(), "--held-out-cases", "0"}, cargo.options);
  EXPECT_EQ(gate.exit_code, 0) << gate.out << gate.err;
  EXPECT_NE(gate.out.find("skip  coverage    the recorded cases ran 3 of the original's 4 lines "
                          "(75%); never ran: grade.c: 3 (add inputs"),
            std::string::npos)
      << gate.out;
  EXPECT_TRUE(
      gate.out.ends_with("Gate passed, leaving unchecked the 1 line of the original that "
                         "no recorded case ran: grade.c: 3.\n"))
      << gate.out;

  const BinaryRun json_gate =
      run_zelvane({"gate", crate.string(), "--json", "--held-out-cases", "0"}, cargo.options);
  const json::Value report = json::parse(json_gate.out);
  ASSERT_NE(report.find("unchecked"), nullptr) << json_gate.out;
  EXPECT_EQ(json::to_string(*report.find("unchecked")), R"({"lines":1,"files":["grade.c: 3"]})");

  ASSERT_EQ(run_zelvane({"report", crate.string()}, cargo.options).exit_code, 0);
  EXPECT_NE(read_file(crate / "report/REPORT.md")
                .find("| Last gate | passed, leaving unchecked the 1 line of the original that no "
                      "recorded case ran (grade.c: 3) |"),
            std::string::npos);
  EXPECT_NE(read_file(crate / "report/card.svg")
                .find("the last gate passed leaving 1 line no case ran unchecked"),
            std::string::npos);
}

}  // namespace
}  // namespace zelvane::testing
