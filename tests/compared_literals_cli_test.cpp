// `zelvane record` on functions that answer otherwise only for the few literals they compare
// their argument against: the recording holds those answers, so a port that forgot them fails
// `diff`. The ports are stand-ins in place of the built libraries, so nothing is compiled.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size()))
    ++n;
  return n;
}

// CPython's strtobool, whose generated inputs used to make it throw on every case: a port that
// always throws matched them all.
TEST(ComparedLiteralsCli, PythonMembershipTestsAreRecordedAndAPortThatForgetsThemFailsDiff) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("tests/fixtures/python-strtobool"), repo, fs::copy_options::recursive);
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "truth.py", "--name", "truth-rs"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/truth-rs";

  const BinaryRun record = run_zelvane({"record", crate.string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  EXPECT_NE(record.out.find("Recorded 355 cases (333 threw)"), std::string::npos) << record.out;
  const std::string cases = read_file(crate / "cases.jsonl");
  // Each literal as written and in the other case, which the function lowers first.
  EXPECT_EQ(occurrences(cases, "\"ok\": 1"), 11u) << cases;
  EXPECT_EQ(occurrences(cases, "\"ok\": 0"), 11u) << cases;
  for (const char* call : {R"("args": ["yes"], "ok": 1)", R"("args": ["off"], "ok": 0)"})
    EXPECT_NE(cases.find(call), std::string::npos) << call << "\n" << cases;
  // The same inputs again: the recording does not change.
  ASSERT_EQ(run_zelvane({"record", crate.string()}).exit_code, 0);
  EXPECT_EQ(read_file(crate / "cases.jsonl"), cases);

  write_file(crate / "python/truth_rs/__init__.py",
             "def strtobool(val):\n"
             "    val = val.lower()\n"
             "    raise ValueError(\"invalid truth value %r\" % (val,))\n");
  write_file(crate / "python/truth_rs/_native.so");
  const BinaryRun diff = run_zelvane({"diff", crate.string()});
  EXPECT_EQ(diff.exit_code, 1) << diff.out << diff.err;
  EXPECT_NE(diff.out.find("333/355 cases match\n"), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find("- strtobool(\"yes\"): expected {\"ok\":1}, got {\"error\":\"ValueError: "
                          "invalid truth value 'yes'\"}\n"),
            std::string::npos)
      << diff.out;
}

// The npm package boolean's function: only the strings it lists and the number 1 answer true.
// A port that answers true for true alone matched every generated input.
TEST(ComparedLiteralsCli, JsIncludesAndStrictEqualityAreRecordedAndAPortThatForgetsThemFailsDiff) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("tests/fixtures/js-boolean"), repo, fs::copy_options::recursive);
  const BinaryRun bridge = run_zelvane(
      {"bridge", repo.string(), "lib/boolean.js", "--name", "boolean-rs", "--kind", "napi"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/boolean-rs";

  const BinaryRun record = run_zelvane({"record", crate.string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  for (const char* call : {R"("args":["yes"],"ok":true)", R"("args":["on"],"ok":true)",
                           R"("args":[1],"ok":true)", R"("args":[true],"ok":true)"})
    EXPECT_NE(cases.find(call), std::string::npos) << call << "\n" << cases;

  write_file(crate / "index.cjs",
             "const boolean = (value) => value === true;\n"
             "module.exports = { boolean };\n");
  write_file(crate / "boolean_rs.node");
  const BinaryRun diff = run_zelvane({"diff", crate.string()});
  EXPECT_EQ(diff.exit_code, 1) << diff.out << diff.err;
  EXPECT_NE(diff.out.find("234/246 cases match\n"), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find("- boolean(\"yes\"): expected {\"ok\":true}, got {\"ok\":false}\n"),
            std::string::npos)
      << diff.out;
  EXPECT_NE(diff.out.find("- boolean(1): expected {\"ok\":true}, got {\"ok\":false}\n"),
            std::string::npos)
      << diff.out;
}

// A function that tells -0 from the 0 it compares against: `===` holds for both, and the
// recording holds -0 beside 0, so a port that reads the number alone fails `diff`.
TEST(ComparedLiteralsCli, JsZeroComparedAgainstIsRecordedWithMinusZeroBesideIt) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("tests/fixtures/js-signed-zero"), repo, fs::copy_options::recursive);
  const BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "sign.js", "--name", "sign-rs", "--kind", "napi"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/sign-rs";

  const BinaryRun record = run_zelvane({"record", crate.string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  for (const char* call : {R"("args":[0],"ok":"+0")", R"("args":[{"$num":"-0"}],"ok":"-0")"})
    EXPECT_NE(cases.find(call), std::string::npos) << call << "\n" << cases;

  write_file(crate / "index.cjs",
             "const signOf = (x) => (x === 0 ? '+0' : x < 0 ? '-' : '+');\n"
             "module.exports = { signOf };\n");
  write_file(crate / "sign_rs.node");
  const BinaryRun diff = run_zelvane({"diff", crate.string()});
  EXPECT_EQ(diff.exit_code, 1) << diff.out << diff.err;
  EXPECT_NE(
      diff.out.find("- signOf({\"$num\":\"-0\"}): expected {\"ok\":\"-0\"}, got {\"ok\":\"+0\"}\n"),
      std::string::npos)
      << diff.out;
}

}  // namespace
}  // namespace zelvane::testing
