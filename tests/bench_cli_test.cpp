// `zelvane bench` of a TypeScript unit seen from outside, on the bundled TypeScript example, with
// the port standing in as JavaScript behind the crate's loader, so that no crate is built.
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

// The example's `splitEvenly` and `applyDiscount` as the port.
constexpr std::string_view kPort =
    "const splitEvenly = (cents, people) => {\n"
    "  const share = Math.floor(cents / people)\n"
    "  const rest = cents % people\n"
    "  const parts = []\n"
    "  for (let i = 0; i < people; i++) parts.push(i < rest ? share + 1 : share)\n"
    "  return parts\n"
    "}\n"
    "const applyDiscount = (amount, percent) => amount - (amount * percent) / 100\n"
    "module.exports = { splitEvenly, applyDiscount }\n";

TEST(BenchCli, ACaseWhoseCallEndsNodeIsLeftOutAndTheRestIsTimed) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("examples/ts-app"), repo, fs::copy_options::recursive);
  fs::create_directory_symlink(source_path("deps/node_modules"), repo / "node_modules");
  ASSERT_EQ(
      run_zelvane({"bridge", repo.string(), "src/pricing/total.ts", "--name", "ending-bench-rs"})
          .exit_code,
      0);
  const fs::path crate = repo / "rust/ending-bench-rs";
  write_file(scratch.path() / "inputs.jsonl",
             "{\"fn\": \"splitEvenly\", \"args\": [7, 2]}\n"
             "{\"fn\": \"splitEvenly\", \"args\": [10, 3]}\n"
             "{\"fn\": \"applyDiscount\", \"args\": [200, 10]}\n");
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "inputs.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  // A call that only threw while it was recorded: splitting among millions grows an array that,
  // under a small heap, ends Node past any catch, as one past the largest array V8 holds does.
  write_file(crate / "cases.jsonl",
             read_file(crate / "cases.jsonl") +
                 "{\"fn\":\"splitEvenly\",\"args\":[1,8000000],\"error\":\"Invalid array "
                 "length\",\"error_type\":\"RangeError\",\"post\":true}\n");
  write_file(crate / "index.cjs", kPort);
  write_file(crate / "ending_bench_rs.node");

  const BinaryRun bench =
      run_zelvane({"bench", crate.string(), "--min-ms", "1", "--node-arg=--max-old-space-size=24"});
  ASSERT_EQ(bench.exit_code, 0) << bench.out << bench.err;
  EXPECT_NE(bench.err.find("warning: bench leaves out splitEvenly([1,8000000]): calling it ended "
                           "node (signal: 6 (SIGABRT)): FATAL ERROR: Reached heap limit"),
            std::string::npos)
      << bench.err;
  // The function is timed on its other cases, and its row is failing: the port cannot give
  // the recorded error either.
  EXPECT_NE(bench.out.find("\nsplitEvenly                   2 "), std::string::npos) << bench.out;
  EXPECT_NE(bench.out.find("cases do not match"), std::string::npos) << bench.out;
  EXPECT_NE(bench.out.find("\napplyDiscount                 1 "), std::string::npos) << bench.out;
}

// A port that loops on one case: the case is stopped once it has been timed for far longer than
// a call may take, left out with a warning, and the rest is timed.
TEST(BenchCli, ACaseWhoseCallLoopsIsLeftOutAndTheRestIsTimed) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("examples/ts-app"), repo, fs::copy_options::recursive);
  fs::create_directory_symlink(source_path("deps/node_modules"), repo / "node_modules");
  ASSERT_EQ(
      run_zelvane({"bridge", repo.string(), "src/pricing/total.ts", "--name", "looping-bench-rs"})
          .exit_code,
      0);
  const fs::path crate = repo / "rust/looping-bench-rs";
  write_file(scratch.path() / "inputs.jsonl",
             "{\"fn\": \"splitEvenly\", \"args\": [7, 2]}\n"
             "{\"fn\": \"splitEvenly\", \"args\": [10, 3]}\n"
             "{\"fn\": \"applyDiscount\", \"args\": [200, 10]}\n");
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "inputs.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  std::string port(kPort);
  port.replace(port.find("  const share"), 0, "  if (people === 3) for (;;) {}\n");
  write_file(crate / "index.cjs", port);
  write_file(crate / "looping_bench_rs.node");

  BinaryOptions options;
  options.env["ZELVANE_CASE_TIMEOUT"] = "3";
  const BinaryRun bench = run_zelvane({"bench", crate.string(), "--min-ms", "1"}, options);
  ASSERT_EQ(bench.exit_code, 0) << bench.out << bench.err;
  EXPECT_NE(bench.err.find("warning: bench leaves out splitEvenly([10,3]): timing it took longer "
                           "than 6.0 s, so it loops or is far slower than when it was recorded\n"),
            std::string::npos)
      << bench.err;
  EXPECT_NE(bench.out.find("\nsplitEvenly                   1 "), std::string::npos) << bench.out;
  EXPECT_NE(bench.out.find("\napplyDiscount                 1 "), std::string::npos) << bench.out;
}

}  // namespace
}  // namespace zelvane::testing
