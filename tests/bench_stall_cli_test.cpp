// `zelvane bench` of a Python unit whose port loops on one recorded case and ends the interpreter
// on another, on the bundled Python example with the port standing in as Python, so that no
// crate is built.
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

TEST(BenchStallCli, APythonCaseThatLoopsOrEndsTheInterpreterIsLeftOutAndTheRestIsTimed) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("examples/python-app"), repo, fs::copy_options::recursive);
  ASSERT_EQ(
      run_zelvane({"bridge", repo.string(), "pricing.py", "--name", "stall-bench-rs"}).exit_code,
      0);
  const fs::path crate = repo / "rust/stall-bench-rs";
  write_file(scratch.path() / "inputs.jsonl",
             "{\"fn\": \"split_evenly\", \"args\": [7, 2]}\n"
             "{\"fn\": \"split_evenly\", \"args\": [10, 3]}\n"
             "{\"fn\": \"apply_discount\", \"args\": [200.0, 10.0]}\n"
             "{\"fn\": \"apply_discount\", \"args\": [50.0, 99.0]}\n");
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "inputs.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  write_file(crate / "python/stall_bench_rs/__init__.py",
             "import os\n"
             "def split_evenly(cents, people):\n"
             "    while people == 3:\n"
             "        pass\n"
             "    share, rest = divmod(cents, people)\n"
             "    return [share + 1 if i < rest else share for i in range(people)]\n"
             "def apply_discount(amount, percent):\n"
             "    if percent == 99.0:\n"
             "        os._exit(3)\n"
             "    return amount - amount * percent / 100\n");
  write_file(crate / "python/stall_bench_rs/_native.so");

  BinaryOptions options;
  options.env["ZELVANE_CASE_TIMEOUT"] = "3";
  const BinaryRun bench = run_zelvane({"bench", crate.string(), "--min-ms", "1"}, options);
  ASSERT_EQ(bench.exit_code, 0) << bench.out << bench.err;
  EXPECT_NE(bench.err.find("warning: bench leaves out split_evenly([10,3]): timing it took longer "
                           "than 6.0 s, so it loops or is far slower than when it was recorded\n"),
            std::string::npos)
      << bench.err;
  EXPECT_NE(bench.err.find("warning: bench leaves out apply_discount([50.0,99.0]): calling it "
                           "ended python (exit status: 3)"),
            std::string::npos)
      << bench.err;
  EXPECT_NE(bench.out.find("\nsplit_evenly                  1 "), std::string::npos) << bench.out;
  EXPECT_NE(bench.out.find("\napply_discount                1 "), std::string::npos) << bench.out;
}

}  // namespace
}  // namespace zelvane::testing
