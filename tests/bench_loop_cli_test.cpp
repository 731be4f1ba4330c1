// `zelvane bench` and `zelvane diff` of a Ruby unit whose port loops on one recorded case and ends
// the interpreter on another, with the port's wrapper standing in as Ruby, so that no crate is
// built: both end, the bench leaving the two cases out and the diff failing them on their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(BenchLoopCli, ARubyCaseThatLoopsOrEndsTheInterpreterIsLeftOutOfBenchAndFailsInDiff) {
  if (!find_program("ruby")) GTEST_SKIP() << "ruby is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "lib/tally.rb",
             "module Tally\n"
             "  def self.clamp(x, lo, hi)\n"
             "    [[x, lo].max, hi].min\n"
             "  end\n"
             "end\n");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "lib/tally.rb", "--name", "rb-tally"}).exit_code,
            0);
  const fs::path crate = repo / "rust/rb-tally";
  write_file(scratch.path() / "inputs.jsonl",
             "{\"fn\": \"clamp\", \"args\": [5, 1, 3]}\n"
             "{\"fn\": \"clamp\", \"args\": [-4, 0, 10]}\n"
             "{\"fn\": \"clamp\", \"args\": [7, 0, 10]}\n"
             "{\"fn\": \"clamp\", \"args\": [2, 0, 10]}\n");
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "inputs.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  write_file(crate / "ruby/rb_tally.rb",
             "module Tally; end unless defined?(::Tally)\n"
             "class << Tally\n"
             "  def clamp(x, lo, hi)\n"
             "    loop {} if x == -4\n"
             "    exit!(3) if x == 7\n"
             "    [[x, lo].max, hi].min\n"
             "  end\n"
             "end\n");

  BinaryOptions options;
  options.env["ZELVANE_CASE_TIMEOUT"] = "2";
  const BinaryRun bench = run_zelvane({"bench", crate.string(), "--min-ms", "1"}, options);
  ASSERT_EQ(bench.exit_code, 0) << bench.out << bench.err;
  EXPECT_NE(bench.err.find("warning: bench leaves out clamp([-4,0,10]): timing it took longer "
                           "than 4.0 s, so it loops or is far slower than when it was recorded\n"),
            std::string::npos)
      << bench.err;
  EXPECT_NE(bench.err.find("warning: bench leaves out clamp([7,0,10]): calling it ended ruby "
                           "(exit status: 3)"),
            std::string::npos)
      << bench.err;
  // The two cases left on both sides are timed, and the row is marked by the diff that ended.
  EXPECT_NE(bench.out.find("\nclamp                         2 "), std::string::npos) << bench.out;
  EXPECT_NE(bench.out.find("cases do not match"), std::string::npos) << bench.out;

  const BinaryRun diff = run_zelvane({"diff", crate.string()}, options);
  EXPECT_EQ(diff.exit_code, 1) << diff.out << diff.err;
  EXPECT_NE(diff.out.find("2/4 cases match"), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find("clamp(-4, 0, 10): expected {\"ok\":0}, got {\"error\":\"ran past the "
                          "time limit\"}"),
            std::string::npos)
      << diff.out;
  EXPECT_NE(diff.out.find("clamp(7, 0, 10): expected {\"ok\":7}, got {\"error\":\"stopped (exit "
                          "status: 3)\",\"error_type\":\"trap\"}"),
            std::string::npos)
      << diff.out;
}

}  // namespace
}  // namespace zelvane::testing
