// `zelvane analyze` seen from outside: where the plan goes, how a missing folder fails, that a
// closed standard output does not change the exit code, and how running out of memory fails.
#include <gtest/gtest.h>

#include <fstream>

#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AnalyzeCli, MissingFolderIsNotFound) {
  const BinaryRun run = run_zelvane({"analyze", "missing-folder", "--json"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "error: no folder missing-folder\n");
  EXPECT_EQ(
      run.out,
      R"({"schema":"zelvane/error@1","error":{"code":"not_found","message":"no folder missing-folder"}})"
      "\n");
}

TEST(AnalyzeCli, PlanOnStandardOutputIsTitledWithTheFolderName) {
  BinaryOptions options;
  options.cwd = source_path("examples/python-app");
  const BinaryRun run = run_zelvane({"analyze", "."}, options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("python-app"), std::string::npos) << run.out.substr(0, 200);
  EXPECT_EQ(run.out.find("# ."), std::string::npos);
}

TEST(AnalyzeCli, OutWritesTheFileAndPrintsNothing) {
  ScratchDir scratch;
  const fs::path example = source_path("examples/python-app");
  const BinaryRun markdown =
      run_zelvane({"analyze", example.string(), "--out", (scratch.path() / "plan.md").string()});
  EXPECT_EQ(markdown.exit_code, 0) << markdown.err;
  EXPECT_EQ(markdown.out, "");
  const BinaryRun printed = run_zelvane({"analyze", example.string()});
  EXPECT_EQ(read_whole(scratch.path() / "plan.md"), printed.out);

  const BinaryRun json = run_zelvane(
      {"analyze", example.string(), "--json", "-o", (scratch.path() / "r.json").string()});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(json.out, "");
  const std::string report = read_whole(scratch.path() / "r.json");
  EXPECT_TRUE(report.starts_with("{\n  \"schema\": \"zelvane/analyze@1\","));
  EXPECT_TRUE(report.ends_with("}\n"));
  EXPECT_FALSE(report.ends_with("}\n\n"));
}

TEST(AnalyzeCli, ClosedStandardOutputKeepsExitCodeZero) {
  BinaryOptions options;
  options.env = {{"ZELVANE", ZELVANE_BINARY},
                 {"EXAMPLE", source_path("examples/python-app").string()}};
  // A shell closes the program's standard output before it starts: every write to it fails.
  const std::string script = R"("$ZELVANE" analyze --json "$EXAMPLE" >&-; echo "status $?")";
  const BinaryRun run = run_shell(script, options);
  EXPECT_EQ(run.out, "status 0\n") << run.err;
}

TEST(AnalyzeCli, MemoryRunningOutWhileParsingNamesTheFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer maps more memory than the limit lets it";
#endif
  if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit is not installed";
  ScratchDir scratch;
  {
    // A one-line list of 10 MB: its syntax tree needs far more than the limit below.
    std::ofstream out(scratch.path() / "big.py", std::ios::binary);
    out << "x = [";
    for (int i = 0; i < 1'500'000; ++i)
      out << i << ", ";
    out << "0]\n";
  }
  const std::string root = scratch.path().string();
  const BinaryRun run = run_program(
      "/usr/bin/prlimit", {"--as=" + std::to_string(256 << 20), ZELVANE_BINARY, "analyze", root});
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_EQ(run.err, "error: analyzing " + root + ": parsing " + root + "/big.py: out of memory\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace zelvane::testing
