// `zelvane analyze` seen from outside: where the plan goes, how a missing folder fails, and that
// a closed standard output does not change the exit code while one that cannot take the plan
// does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/file_tree.h"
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

// `--out` naming a device or a FIFO writes into it, as a shell's `>` would, and never puts a
// regular file in its place.
TEST(AnalyzeCli, OutIntoAFifoOrAFullDevice) {
  ScratchDir scratch;
  const std::string example = source_path("examples/python-app").string();
  const fs::path fifo = scratch.path() / "plan.fifo";
  BinaryRun run;
  const std::string read = read_fifo_while(fifo, [&] {
    run = run_zelvane({"analyze", example, "--out", fifo});
  });
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read, run_zelvane({"analyze", example}).out);
  EXPECT_TRUE(fs::is_fifo(fifo));

  const fs::path full = scratch.path() / "full";
  if (!make_char_device(full, 1, 7)) GTEST_SKIP() << "cannot make device nodes here";
  const BinaryRun failed = run_zelvane({"analyze", example, "--out", full.string()});
  EXPECT_EQ(failed.exit_code, 2);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err,
            "error: writing " + full.string() + ": No space left on device (os error 28)\n");
  struct stat info {};
  EXPECT_TRUE(::lstat(full.c_str(), &info) == 0 && S_ISCHR(info.st_mode));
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

// A plan that cannot be written out is an error, not a quiet success with half a plan; a reader
// that has gone away (`| head -1`) is not.
TEST(AnalyzeCli, StandardOutputThatCannotTakeThePlanFailsUnlessItsReaderLeft) {
  BinaryOptions options;
  options.stdout_fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(options.stdout_fd, 0);
  const std::string example = source_path("examples/python-app").string();
  const BinaryRun full = run_zelvane({"analyze", example}, options);
  ::close(options.stdout_fd);
  EXPECT_EQ(full.exit_code, 2);
  EXPECT_EQ(full.err, "error: writing standard output: No space left on device (os error 28)\n");

  int reader_gone[2];
  ASSERT_EQ(::pipe2(reader_gone, O_CLOEXEC), 0);
  ::close(reader_gone[0]);
  options.stdout_fd = reader_gone[1];
  const BinaryRun piped = run_zelvane({"analyze", example}, options);
  ::close(reader_gone[1]);
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.err, "");
}

}  // namespace
}  // namespace zelvane::testing
