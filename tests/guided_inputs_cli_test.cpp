// `record` keeps, after the inputs it always records, the inputs drawn past its count that reach
// lines of the original no other case reached: a unit whose rare branch only such an input
// reaches is recorded with that branch run, and the same record twice gives the same recording.
#include <gtest/gtest.h>

#include <filesystem>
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
  EXPECT_EQ(json::to_string(*recorded.find("generated")), "117");

  const BinaryRun second = run_zelvane({"record", crate.string(), "--count", "20"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(read_file(crate / "cases.jsonl"), cases);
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
