// `record` keeps, after the inputs it always records, the inputs drawn past its count that reach
// lines of the original no other case reached: a unit whose rare branch only such an input
// reaches is recorded with that branch run, and the same record twice gives the same recording.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "json/read.h"
#include "json/write.h"
#include "languages/java/driver/coverage.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kShape = R"(def classify(text: str, n: int) -> str:
    if text.count("-") >= 2 and n % 7 == 3:
        return "dashy"
    if text.endswith("z") and n > 1000:
        return "late"
    if len(text) > 12 and n < -50:
        return "long"
    return "plain"
)";

std::string last_line(const std::string& text) {
  const std::size_t end = text.find_last_not_of('\n');
  const std::size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

TEST(GuidedInputsCli, RecordKeepsAnInputPastTheCountThatReachesALineNoCaseRan) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "shape.py", std::string(kShape));
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "shape.py"}).exit_code, 0);
  const fs::path crate = repo / "rust/shape-rs";

  const BinaryRun first = run_zelvane({"record", crate.string(), "--count", "20"});
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("Kept 1 more input drawn past the count: it reaches lines of the "
                           "original no other case reached\n"),
            std::string::npos)
      << first.out;
  const std::string cases = read_file(crate / "cases.jsonl");
  // Only the kept input returns "late"; it comes after every case of the count.
  EXPECT_EQ(
      last_line(cases),
      R"({"fn": "classify", "args": ["z", 9223372036854775807], "ok": "late", "post": true})");
  EXPECT_EQ(cases.find("\"late\""), cases.rfind("\"late\""));
  EXPECT_EQ(cases.find("reached_new"), std::string::npos);
  const json::Value recorded = json::parse(read_file(crate / "recorded-from.json"));
  EXPECT_EQ(
      json::to_string(*recorded.find("coverage")),
      R"({"lines":8,"reached":8,"files":[{"file":"shape.py","lines":8,"reached":8,"missed":""}]})");
  // The count's inputs stay what they were: the recording is the old one and the kept line.
  EXPECT_EQ(json::to_string(*recorded.find("generated")), "137");

  const BinaryRun second = run_zelvane({"record", crate.string(), "--count", "20"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(read_file(crate / "cases.jsonl"), cases);
}

// A unit of Go or C whose middle branch no input of the count reaches, and one input drawn past
// the count does; the first branch stays unreached.
struct CompiledShape {
  std::string_view language;
  std::string_view program;  // the toolchain the test needs
  std::string_view file;
  std::string_view source;
  std::string_view extra_file;  // beside the unit, empty when none
  std::string_view extra_text;
  std::string_view kept_line;  // the recording's last line: the kept input
  std::string_view kept_result;
  std::string_view coverage;
};

constexpr std::string_view kGoShape = R"(package shape

import "strings"

// Classify names the shape of a text and a number.
func Classify(text string, n int64) string {
	if strings.Count(text, "-") >= 2 && n%7 == 3 {
		return "dashy"
	}
	if n < -50000 && n > -100000 {
		return "deep"
	}
	if len(text) > 12 && n < -50 {
		return "long"
	}
	return "plain"
}
)";

constexpr std::string_view kCShape = R"(#include <stdint.h>
#include <string.h>

int classify(const char *text, int64_t n) {
    if (strlen(text) > 40 && n % 7 == 3) {
        return 1;
    }
    if (n > 30000000000000 && n < 40000000000000) {
        return 2;
    }
    if (strlen(text) > 12 && n < -50) {
        return 3;
    }
    return 0;
}
)";

const CompiledShape kCompiledShapes[] = {
    {"go", "go", "shape.go", kGoShape, "go.mod", "module example.com/shape\n\ngo 1.21\n",
     R"({"fn":"Classify","args":["./x/**/*.json",-79156],"ok":"deep","post":true})",
     R"("ok":"deep")",
     R"({"lines":11,"reached":11,"files":[{"file":"shape.go","lines":11,"reached":11,"missed":""}]})"},
    {"c", "gcov", "shape.c", kCShape, "", "",
     R"({"fn":"classify","args":["é",39999999999999],"ok":2,"post":true})", R"("ok":2)",
     R"({"lines":8,"reached":8,"files":[{"file":"shape.c","lines":8,"reached":8,"missed":""}]})"},
};

// Go's driver reads each case's counters from the running program, C's record program keeps each
// case's counters apart: either way only the kept input's lines join the coverage.
TEST(GuidedInputsCli, GoAndCRecordsKeepAnInputPastTheCountThatReachesALineNoCaseRan) {
  for (const CompiledShape& shape : kCompiledShapes) {
    SCOPED_TRACE(shape.language);
    if (!find_program(std::string(shape.program))) {
      std::cout << "skipped " << shape.language << ": " << shape.program << " is not installed\n";
      continue;
    }
    ScratchDir scratch;
    const fs::path repo = scratch.path() / "repo";
    write_file(repo / shape.file, std::string(shape.source));
    if (!shape.extra_file.empty())
      write_file(repo / shape.extra_file, std::string(shape.extra_text));
    const BinaryRun bridged = run_zelvane({"bridge", repo.string(), std::string(shape.file)});
    ASSERT_EQ(bridged.exit_code, 0) << bridged.out << bridged.err;
    const fs::path crate = repo / "rust/shape-rs";

    const BinaryRun first = run_zelvane({"record", crate.string(), "--count", "20"});
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("Kept 1 more input drawn past the count: it reaches lines of the "
                             "original no other case reached\n"),
              std::string::npos)
        << first.out;
    const std::string cases = read_file(crate / "cases.jsonl");
    EXPECT_EQ(last_line(cases), shape.kept_line);
    EXPECT_EQ(cases.find(shape.kept_result), cases.rfind(shape.kept_result));
    EXPECT_EQ(cases.find("reached_new"), std::string::npos);
    const json::Value recorded = json::parse(read_file(crate / "recorded-from.json"));
    EXPECT_EQ(json::to_string(*recorded.find("coverage")), shape.coverage);

    const BinaryRun second = run_zelvane({"record", crate.string(), "--count", "20"});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(read_file(crate / "cases.jsonl"), cases);
  }
}

// The same rare branches in each language whose record runs guided ones, the unit's file, and
// what only the kept input returns. Each driver measures its guided cases its own way.
struct GuidedLanguage {
  std::string_view program;
  std::string_view file;
  std::string_view source;
  std::string_view kept_result;  // the result no case of the count returns
  std::string_view kept;         // what record says of the inputs it kept
  std::string_view coverage;     // the recording's coverage, the kept input's lines included
};

constexpr std::string_view kKeptOne =
    "Kept 1 more input drawn past the count: it reaches lines of the original no other case "
    "reached\n";

constexpr GuidedLanguage kLanguages[] = {
    {"node", "shape.mjs", R"(/**
 * @param {string} text
 * @param {number} n
 * @returns {string}
 */
export function classify(text, n) {
  if (text.split("-").length > 2 && n % 7 === 3) {
    return "dashy";
  }
  if (text.endsWith("z") && n > 1000) {
    return "late";
  }
  if (text.length > 12 && n < -50) {
    return "long";
  }
  return "plain";
}
)",
     R"("ok":"long")",
     "Kept 2 more inputs drawn past the count: they reach lines of the original no other case "
     "reached\n",
     R"({"lines":12,"reached":12,"files":[{"file":"shape.mjs","lines":12,"reached":12,"missed":""}]})"},
    {"ruby", "lib/shape.rb", R"(module Shape
  # @param text [String]
  # @param n [Integer]
  # @return [String]
  def self.classify(text, n)
    if text.count("-") >= 2 && n % 7 == 3
      return "dashy"
    end
    if text.end_with?("z") && n > 1000
      return "late"
    end
    if text.length > 12 && n < -50
      return "long"
    end
    "plain"
  end
end
)",
     R"("ok":"late")", kKeptOne,
     R"({"lines":8,"reached":8,"files":[{"file":"lib/shape.rb","lines":8,"reached":8,"missed":""}]})"},
    {"php", "src/shape.php", R"(<?php

function classify(string $text, int $n): string
{
    if (substr_count($text, "-") >= 2 && $n % 7 == 3) {
        return "dashy";
    }
    if (str_ends_with($text, "z") && $n > 1000) {
        return "late";
    }
    if (strlen($text) > 12 && $n < -50) {
        return "long";
    }
    return "plain";
}
)",
     R"("ok":"late")", kKeptOne,
     R"({"lines":7,"reached":7,"files":[{"file":"src/shape.php","lines":7,"reached":7,"missed":""}]})"},
};

TEST(GuidedInputsCli, EveryGuidedLanguageKeepsTheInputThatReachesItsRareBranch) {
  for (const GuidedLanguage& language : kLanguages) {
    SCOPED_TRACE(std::string(language.file));
    if (!find_program(language.program)) {
      std::cout << language.program << " is not installed: " << language.file << " skipped\n";
      continue;
    }
    if (language.program == "php") {
      const BinaryRun pcov = run_program(find_program("php")->string(),
                                         {"-r", "exit(extension_loaded('pcov') ? 0 : 1);"}, {});
      if (pcov.exit_code != 0) {
        std::cout << "php has no pcov, which measures its coverage: " << language.file
                  << " skipped\n";
        continue;
      }
    }
    ScratchDir scratch;
    const fs::path repo = scratch.path() / "repo";
    write_file(repo / language.file, std::string(language.source));
    const BinaryRun bridge = run_zelvane({"bridge", repo.string(), std::string(language.file)});
    ASSERT_EQ(bridge.exit_code, 0) << bridge.out << bridge.err;
    const fs::path crate = repo / "rust/shape-rs";

    const BinaryRun first = run_zelvane({"record", crate.string(), "--count", "20"});
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    EXPECT_NE(first.out.find(language.kept), std::string::npos) << first.out;
    const std::string cases = read_file(crate / "cases.jsonl");
    // The kept input comes after every case of the count, and only it reaches the branch.
    EXPECT_NE(last_line(cases).find(language.kept_result), std::string::npos) << last_line(cases);
    EXPECT_EQ(cases.find(language.kept_result), cases.rfind(language.kept_result));
    EXPECT_EQ(cases.find("reached_new"), std::string::npos);
    const json::Value recorded = json::parse(read_file(crate / "recorded-from.json"));
    EXPECT_EQ(json::to_string(*recorded.find("coverage")), language.coverage);

    const BinaryRun second = run_zelvane({"record", crate.string(), "--count", "20"});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(read_file(crate / "cases.jsonl"), cases);
  }
}
// The JVM's guided run reaches lines through the probes of its measured classes: the input it
// keeps comes after every case of the count, its lines join the recording's coverage, and the
// same record again gives the same recording.
struct JvmUnit {
  std::string_view name;
  std::vector<std::string> programs;
  std::string unit;
  std::string_view source;
  std::string coverage;
};

class GuidedJvmInputsCli : public ::testing::TestWithParam<JvmUnit> {};

TEST_P(GuidedJvmInputsCli, RecordKeepsAnInputPastTheCountThatReachesALineNoCaseRan) {
  const JvmUnit& unit = GetParam();
  for (const std::string& program : unit.programs)
    if (!find_program(program)) GTEST_SKIP() << program << " is not installed";
  if (!harness::jvm_coverage_asm_jar()) GTEST_SKIP() << *harness::jvm_coverage_missing();
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / unit.unit, std::string(unit.source));
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), unit.unit}).exit_code, 0);
  const fs::path crate = repo / "rust/shape-rs";

  const BinaryRun first = run_zelvane({"record", crate.string(), "--count", "20"});
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("Kept 1 more input drawn past the count: it reaches lines of the "
                           "original no other case reached\n"),
            std::string::npos)
      << first.out;
  const std::string cases = read_file(crate / "cases.jsonl");
  EXPECT_EQ(last_line(cases),
            R"({"fn":"classify","args":["z",9223372036854775807],"ok":"late","post":true})");
  EXPECT_EQ(cases.find("\"late\""), cases.rfind("\"late\""));
  EXPECT_EQ(cases.find("reached_new"), std::string::npos);
  const json::Value recorded = json::parse(read_file(crate / "recorded-from.json"));
  EXPECT_EQ(json::to_string(*recorded.find("coverage")), unit.coverage);

  const BinaryRun second = run_zelvane({"record", crate.string(), "--count", "20"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(read_file(crate / "cases.jsonl"), cases);
}

constexpr std::string_view kJavaShape = R"(package demo;

public final class Shape {
    private Shape() {}

    public static String classify(String text, long n) {
        if (text.indexOf('-') != text.lastIndexOf('-') && n % 7 == 3) {
            return "dashy";
        }
        if (text.endsWith("z") && n > 1000) {
            return "late";
        }
        return "plain";
    }
}
)";

constexpr std::string_view kKotlinShape = R"(package demo

fun classify(text: String, n: Long): String {
    if (text.count { it == '-' } >= 2 && n % 7 == 3L) {
        return "dashy"
    }
    if (text.endsWith("z") && n > 1000) {
        return "late"
    }
    return "plain"
}
)";

INSTANTIATE_TEST_SUITE_P(
    Languages, GuidedJvmInputsCli,
    ::testing::Values(
        JvmUnit{
            .name = "Java",
            .programs = {"javac", "java"},
            .unit = "src/main/java/demo/Shape.java",
            .source = kJavaShape,
            .coverage =
                R"({"lines":5,"reached":5,"files":[{"file":"src/main/java/demo/Shape.java","lines":5,"reached":5,"missed":""}]})",
        },
        JvmUnit{
            .name = "Kotlin",
            .programs = {"kotlinc", "javac", "java"},
            .unit = "src/main/kotlin/demo/Shape.kt",
            .source = kKotlinShape,
            .coverage =
                R"({"lines":5,"reached":5,"files":[{"file":"src/main/kotlin/demo/Shape.kt","lines":5,"reached":5,"missed":""}]})",
        }),
    [](const ::testing::TestParamInfo<JvmUnit>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvane::testing
