// The drivers read recorded cases one JSON text per line, and a line ends at "\n" alone: string
// values holding Unicode's other line and paragraph breaks (U+2028, U+2029, U+0085) or the ASCII
// separators (U+001C..U+001E) are recorded and replayed like any other text.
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

// Arguments for CPython's shell quoting, each holding characters that some line splitters take
// for the end of a line.
constexpr std::string_view kQuotingInputs =
    "{\"fn\": \"quote\", \"args\": [\"para\\u2029graph\"]}\n"
    "{\"fn\": \"quote\", \"args\": [\"line\\u2028sep\"]}\n"
    "{\"fn\": \"quote\", \"args\": [\"next\\u0085line\"]}\n"
    "{\"fn\": \"quote\", \"args\": [\"fs\\u001cgs\\u001drs\\u001e\"]}\n"
    "{\"fn\": \"quote\", \"args\": [\"plain\"]}\n"
    "{\"fn\": \"join\", \"args\": [[\"a\\u2028b\", \"c d\", \"\\u0085\"]]}\n";

TEST(DriverLinesCli, PythonReplaysStringsHoldingOtherLineBreaks) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("tests/fixtures/python-quoting"), repo, fs::copy_options::recursive);
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "quoting.py"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/quoting-rs";
  write_file(scratch.path() / "inputs.jsonl", kQuotingInputs);
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "inputs.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  ASSERT_NE(cases.find("\u2028"), std::string::npos) << cases;
  ASSERT_NE(cases.find("\u0085"), std::string::npos) << cases;

  // The port stands in as Python code of its own that quotes the same way, so the replay runs
  // through the real driver without a cargo build.
  write_file(crate / "python/quoting_rs/__init__.py", "from shlex import join, quote\n");
  write_file(crate / "python/quoting_rs/_native.so");
  const BinaryRun diff = run_zelvane({"diff", crate.string()});
  EXPECT_EQ(diff.exit_code, 0) << diff.err;
  EXPECT_EQ(diff.out, "comparison: exact\n6/6 cases match\n") << diff.err;

  // A port that drops the separators is told apart case by case, not by a failed read.
  write_file(crate / "python/quoting_rs/__init__.py",
             "import shlex\n"
             "def _plain(s):\n"
             "    return ''.join(c for c in s if c.isprintable())\n"
             "def quote(s):\n"
             "    return shlex.quote(_plain(s))\n"
             "def join(parts):\n"
             "    return ' '.join(quote(p) for p in parts)\n");
  const BinaryRun differs = run_zelvane({"diff", crate.string()});
  EXPECT_EQ(differs.exit_code, 1) << differs.err;
  EXPECT_NE(differs.out.find("1/6 cases match\n"), std::string::npos) << differs.out;
}

}  // namespace
}  // namespace zelvane::testing
