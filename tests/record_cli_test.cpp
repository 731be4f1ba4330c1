// `zelvane record` seen from outside: the cases a TS unit of the example records through node,
// the same bytes on a second run, the refusals that keep the previous recording, an input the
// original hangs on, and the pinned clock.
#include <fmt/format.h>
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

// A copy of the example with the project's pinned tsx where a TS project keeps its dev tools.
struct BridgedExample {
  ScratchDir scratch;
  fs::path repo;
  fs::path crate;
  std::optional<std::string> skip;

  BridgedExample(std::string_view fixture, std::string_view unit, std::string_view crate_name) {
    if (!find_program("node")) {
      skip = "node is not installed";
      return;
    }
    repo = scratch.path() / "repo";
    fs::copy(source_path(fixture), repo, fs::copy_options::recursive);
    fs::create_directory_symlink(source_path("deps/node_modules"), repo / "node_modules");
    BinaryRun bridge = run_zelvane({"bridge", repo.string(), std::string(unit)});
    if (bridge.exit_code != 0) throw std::runtime_error(bridge.err);
    crate = repo / "rust" / crate_name;
  }
};

std::string first_lines(const std::string& text, int count) {
  std::size_t end = 0;
  for (int i = 0; i < count && end != std::string::npos; ++i)
    end = text.find('\n', end + 1);
  return text.substr(0, end == std::string::npos ? text.size() : end + 1);
}

TEST(RecordCli, RecordsATsUnitThroughNodeTheSameWayTwice) {
  BridgedExample example("examples/ts-app", "src/text", "text-rs");
  if (example.skip) GTEST_SKIP() << *example.skip;
  BinaryRun run = run_zelvane({"record", example.crate.string(), "--count", "5"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, fmt::format("Recorded 68 cases (0 threw) in {}\n  countWords: 23\n  "
                                 "slugify: 24\n  titleCase: 21\n",
                                 (example.crate / "cases.jsonl").string()));
  const std::string cases = read_file(example.crate / "cases.jsonl");
  EXPECT_EQ(first_lines(cases, 3),
            "{\"fn\":\"slugify\",\"args\":[\"a..b\"],\"ok\":\"a-b\",\"post\":true}\n"
            "{\"fn\":\"slugify\",\"args\":[\"a😀b😀c\"],\"ok\":\"a-b-c\",\"post\":true}\n"
            "{\"fn\":\"slugify\",\"args\":[\"line1\\nline2\"],\"ok\":\"line1-line2\","
            "\"post\":true}\n");
  const std::string recorded_from = read_file(example.crate / "recorded-from.json");
  EXPECT_NE(recorded_from.find("\"unit\": \"src/text/\""), std::string::npos) << recorded_from;
  EXPECT_NE(recorded_from.find("\"cases\": 68"), std::string::npos) << recorded_from;

  BinaryRun again = run_zelvane({"record", example.crate.string(), "--count", "5"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(read_file(example.crate / "cases.jsonl"), cases);
  EXPECT_EQ(read_file(example.crate / "recorded-from.json"), recorded_from);
}

TEST(RecordCli, RecordsAFunctionOfAPublishedNpmPackage) {
  ScratchDir scratch;
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  fs::path repo = scratch.path() / "semver";
  fs::copy(source_path("deps/npm-samples/node_modules/semver"), repo, fs::copy_options::recursive);
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "internal/"}).exit_code, 0);
  fs::path crate = repo / "rust/internal-rs";
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"compareIdentifiers\", \"args\": [\"10\", \"9\"]}\n"
             "{\"fn\": \"compareIdentifiers\", \"args\": [\"alpha\", \"1\"]}\n"
             "{\"fn\": \"rcompareIdentifiers\", \"args\": [\"a\", \"b\"]}\n");
  BinaryRun run = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                               (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(crate / "cases.jsonl"),
            "{\"fn\":\"compareIdentifiers\",\"args\":[\"10\",\"9\"],\"ok\":1,\"post\":true}\n"
            "{\"fn\":\"compareIdentifiers\",\"args\":[\"alpha\",\"1\"],\"ok\":1,\"post\":true}\n"
            "{\"fn\":\"rcompareIdentifiers\",\"args\":[\"a\",\"b\"],\"ok\":1,\"post\":true}\n");
}

TEST(RecordCli, RefusalsKeepThePreviousRecording) {
  BridgedExample example("examples/ts-app", "src/text", "text-rs");
  if (example.skip) GTEST_SKIP() << *example.skip;
  ASSERT_EQ(run_zelvane({"record", example.crate.string(), "--count", "2"}).exit_code, 0);
  const std::string before = read_file(example.crate / "cases.jsonl");

  write_file(example.scratch.path() / "extra.jsonl",
             "{\"fn\": \"slugify\", \"args\": [\"From Inputs\"]}\n"
             "{\"fn\": \"countWords\", \"args\": [\"a b c\"]}\n"
             "not json\n");
  BinaryRun bad_inputs = run_zelvane({"record", example.crate.string(), "--inputs",
                                      (example.scratch.path() / "extra.jsonl").string()});
  EXPECT_EQ(bad_inputs.exit_code, 2);
  EXPECT_TRUE(bad_inputs.err.starts_with(
      fmt::format("error: {}:3 ", (example.scratch.path() / "extra.jsonl").string())))
      << bad_inputs.err;

  BinaryRun nothing = run_zelvane({"record", example.crate.string(), "--count", "0"});
  EXPECT_EQ(nothing.err,
            "error: `--count 0` records nothing: pass --count 1 or more, or give cases with "
            "--inputs or --from-tests\n");

  // A result that carries the value of a secret-looking variable.
  write_file(example.scratch.path() / "secret.jsonl",
             "{\"fn\": \"slugify\", \"args\": [\"Quiet Owl Seven\"]}\n");
  BinaryOptions secret;
  secret.env["SECRET_TOKEN"] = "quiet-owl-seven";
  BinaryRun leaked = run_zelvane({"record", example.crate.string(), "--count", "2", "--inputs",
                                  (example.scratch.path() / "secret.jsonl").string()},
                                 secret);
  EXPECT_EQ(leaked.exit_code, 2);
  EXPECT_TRUE(leaked.err.starts_with(
      "error: the recording held the value of SECRET_TOKEN (in slugify), and cases.jsonl is "
      "meant to be committed: it was removed, and the previous recording put back"))
      << leaked.err;
  EXPECT_EQ(leaked.err.find("quiet-owl-seven"), std::string::npos);
  EXPECT_EQ(read_file(example.crate / "cases.jsonl"), before);

  BinaryRun device = run_zelvane({"record", example.crate.string(), "--device", "x"});
  EXPECT_EQ(device.err, "error: `--device` needs `--profile android`\n");

  // Signed numbers reach the checks: a negative tolerance is refused before anything is read.
  BinaryRun negative =
      run_zelvane({"record", example.crate.string(), "--float-tolerance", "-0.5", "--count", "+3"});
  EXPECT_EQ(negative.err,
            "error: --float-tolerance must be at least 0 and below 1 (e.g. 1e-9), not -0.5\n");
  EXPECT_EQ(read_file(example.crate / "cases.jsonl"), before);
}

TEST(RecordCli, AnInputTheOriginalHangsOnIsLeftOutAsTimedOut) {
  ScratchDir scratch;
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  fs::path repo = scratch.path() / "repo";
  write_file(repo / "package.json",
             "{\"name\": \"spin\", \"version\": \"1.0.0\", \"type\": "
             "\"module\"}\n");
  write_file(repo / "src/spin.js",
             "/** @param {number} n @returns {number} */\n"
             "export function spin(n) {\n"
             "  if (n === 42) { for (;;) {} }\n"
             "  return n + 1\n"
             "}\n");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "src/spin.js", "--kind", "napi"}).exit_code, 0);
  fs::path crate = repo / "rust/spin-rs";
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"spin\", \"args\": [1]}\n{\"fn\": \"spin\", \"args\": [42]}\n"
             "{\"fn\": \"spin\", \"args\": [2]}\n");
  BinaryOptions options;
  options.env["ZELVANE_CASE_TIMEOUT"] = "1";
  BinaryRun run = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                               (scratch.path() / "in.jsonl").string()},
                              options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(crate / "cases.jsonl"),
            "{\"fn\":\"spin\",\"args\":[1],\"ok\":2,\"post\":true}\n"
            "{\"fn\":\"spin\",\"args\":[2],\"ok\":3,\"post\":true}\n");
  EXPECT_EQ(read_file(crate / ".zelvane/timed-out.json").find("42") != std::string::npos, true);
  EXPECT_NE(run.out.find("Left out 1 input the original ran too long on"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  spin([42])\n"), std::string::npos) << run.out;
}

TEST(RecordCli, PinClockWritesThePinAndSaysSo) {
  BridgedExample example("examples/ts-app", "src/text", "text-rs");
  if (example.skip) GTEST_SKIP() << *example.skip;
  BinaryRun run = run_zelvane({"record", example.crate.string(), "--count", "1", "--pin-clock"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(fs::exists(example.crate / "pinned.json"));
  EXPECT_NE(run.out.find("Clock pinned at 1700000000000 ms (UTC), random numbers from seed 1 "
                         "(pinned.json)\n"),
            std::string::npos)
      << run.out;
}

TEST(RecordCli, FromTestsRecordsTheCallsPytestMakes) {
  ScratchDir scratch;
  if (run_program("/usr/bin/env", {"python3", "-m", "pytest", "--version"}).exit_code != 0)
    GTEST_SKIP() << "python3 with pytest is not installed";
  fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("examples/python-app"), repo, fs::copy_options::recursive);
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "pricing.py"}).exit_code, 0);
  fs::path crate = repo / "rust/pricing-rs";
  BinaryOptions options;
  options.cwd = repo;
  options.env["ZELVANE_CASE_TIMEOUT"] = "1";
  BinaryRun run = run_zelvane({"record", crate.string(), "--count", "1", "--from-tests", "--",
                               "python3", "-m", "pytest", "-q", "tests"},
                              options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Captured 3 calls from the tests:\n  apply_discount: 1\n  split_evenly: "
                         "1\n  total: 1\n"),
            std::string::npos)
      << run.out;
  const std::string kept = read_file(crate / "test-inputs.jsonl");
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 3) << kept;
  EXPECT_NE(read_file(crate / "cases.jsonl").find("\"fn\": \"apply_discount\""), std::string::npos);
  // The captured calls are the unit's own files' business: the sources are as they were.
  EXPECT_EQ(read_file(repo / "pricing.py"),
            read_file(source_path("examples/python-app/pricing.py")));
}

}  // namespace
}  // namespace zelvane::testing
