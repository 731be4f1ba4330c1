// `zelvane record` on Java and Kotlin code no one here wrote, whose branches sit behind texts that
// values drawn by type alone never hold: a run of digits at an int's bound beside a radix the
// parser takes, and a prefix of two separators. The recording holds such inputs with no inputs
// written by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// kotlin-stdlib 2.4.21's `String.toIntOrNull(radix)` (Apache-2.0, as a top-level function, in
// tests/fixtures/kotlin-to-int-or-null). Its bounds are named (`Int.MIN_VALUE`,
// `Character.MAX_RADIX`), and the first generated list holds a radix of -2^31, so every text put
// beside it threw: no case returned a number.
TEST(JvmProbeInputsCli, KotlinParserGetsDigitsAtItsBoundsBesideARadixItTakes) {
  for (const char* program : {"kotlinc", "javac", "java"})
    if (!find_program(program)) GTEST_SKIP() << program << " is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("tests/fixtures/kotlin-to-int-or-null"), repo, fs::copy_options::recursive);
  const BinaryRun bridge = run_zelvane(
      {"bridge", repo.string(), "src/main/kotlin/stdlibcopy/text/StringNumberConversions.kt",
       "--name", "kt-int"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const BinaryRun record = run_zelvane({"record", (repo / "rust/kt-int").string()});
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  const std::string cases = read_file(repo / "rust/kt-int/cases.jsonl");
  for (const char* line :
       {R"({"fn":"toIntOrNull","args":["-2147483648",10],"ok":-2147483648,"post":true})",
        R"({"fn":"toIntOrNull","args":["-2147483649",10],"ok":null,"post":true})",
        R"({"fn":"toIntOrNull","args":["+1",10],"ok":1,"post":true})",
        // Arabic-Indic digits, which the JDK's `Character.digit` reads.
        "{\"fn\":\"toIntOrNull\",\"args\":[\"\u0663\u0664\",10],\"ok\":34,\"post\":true}"})
    EXPECT_NE(cases.find(line), std::string::npos) << line << "\n" << cases;
}

// commons-io 2.22.0's `FilenameUtils.getPrefixLength` with the helpers it calls (Apache-2.0, in
// tests/fixtures/java-commons-io-prefix): its UNC branch needs a text starting with two
// separators and holding a third after the host.
TEST(JvmProbeInputsCli, JavaPrefixOfTwoSeparatorsReachesTheHostBranch) {
  for (const char* program : {"javac", "java"})
    if (!find_program(program)) GTEST_SKIP() << program << " is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("tests/fixtures/java-commons-io-prefix"), repo, fs::copy_options::recursive);
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(),
                                        "src/main/java/org/apache/commons/io/FilenameUtils.java",
                                        "--name", "io-prefix"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const BinaryRun record = run_zelvane({"record", (repo / "rust/io-prefix").string()});
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  const std::string cases = read_file(repo / "rust/io-prefix/cases.jsonl");
  for (const char* line : {R"({"fn":"getPrefixLength","args":["//ab"],"ok":-1,"post":true})",
                           R"({"fn":"getPrefixLength","args":["//ab/"],"ok":5,"post":true})",
                           R"({"fn":"getPrefixLength","args":["\\\\ab\\"],"ok":5,"post":true})"})
    EXPECT_NE(cases.find(line), std::string::npos) << line << "\n" << cases;
}

}  // namespace
}  // namespace zelvane::testing
