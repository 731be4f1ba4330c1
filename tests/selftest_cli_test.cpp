// `zelvane selftest` seen from outside: the errors before anything runs, and whole runs over the
// built-in Python and TypeScript originals in which every planted wrong port must be refused by
// the check meant for it and the correct port must pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "json/read.h"
#include "support/cargo_shim.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(SelftestCli, RefusesUnknownIdsAndRunsNothingWithoutAnOriginal) {
  const BinaryRun unknown = run_zelvane({"selftest", "--only", "nope"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.err.find(
                "no planted bug named `nope`; they are no-op-port, always-throws, "
                "wrong-error-type, hard-coded-table, hard-coded-table-marked, exits-the-process, "
                "shells-out-to-original, shells-out-marked-spawns, includes-the-recording, "
                "prints-extra-output, differs-outside-recording, delete-recorded-from, "
                "delete-cases, marked-legacy-recording, add-known-diffs, raise-tolerance, "
                "good-port"),
            std::string::npos)
      << unknown.err;

  const bool cc = find_program("cc").has_value();
  const BinaryRun c = run_zelvane({"selftest", "--lang", "c"});
  EXPECT_EQ(c.exit_code, 2);
  EXPECT_NE(c.err.find(cc ? "nothing ran: no built-in original for C yet (cc is on PATH)"
                          : "nothing ran: cc missing (C; no built-in original yet either)"),
            std::string::npos)
      << c.err;
}

// Runs the whole self-test of one language and checks each row's grade.
void expect_every_bug_caught(std::string_view lang) {
  const ScratchDir scratch;
  const CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  BinaryOptions options = cargo.options;
  options.env["TMPDIR"] = scratch.path().string();
  const BinaryRun run =
      run_zelvane({"selftest", "--lang", std::string(lang), "--json", "--keep"}, options);
  const json::Value report = json::parse(run.out);
  const json::Array& rows = report.as_object().at("rows").as_array();
  ASSERT_EQ(rows.size(), 17u) << run.out << run.err;
  std::map<std::string, std::string> status;
  for (const json::Value& row : rows) {
    const json::Object& fields = row.as_object();
    status[fields.at("id").as_string()] = fields.at("status").as_string();
    const std::string& id = fields.at("id").as_string();
    const std::string& got = fields.at("status").as_string();
    const std::string want = id == "good-port"             ? "passed"
                             : id == "prints-extra-output" ? "known-gap"
                                                           : "caught";
    EXPECT_EQ(got, want) << id << ": " << fields.at("by").as_string() << "; "
                         << fields.at("detail").as_string();
  }
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(report.as_object().at("passed"), json::Value(true));
  const fs::path kept(report.as_object().at("scratch").as_string());
  EXPECT_TRUE(fs::is_directory(kept / (lang == "python" ? "python" : "ts") / "rust" / "unit"));
}

TEST(SelftestCli, PythonEveryPlantedBugIsCaught) {
  expect_every_bug_caught("python");
}

TEST(SelftestCli, TypeScriptEveryPlantedBugIsCaught) {
  expect_every_bug_caught("ts");
}

TEST(SelftestCli, KnownGapFailsOnlyUnderStrict) {
  const ScratchDir scratch;
  const CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  BinaryOptions options = cargo.options;
  options.env["TMPDIR"] = scratch.path().string();
  const BinaryRun strict = run_zelvane(
      {"selftest", "--lang", "python", "--only", "prints-extra-output", "--strict"}, options);
  EXPECT_EQ(strict.exit_code, 1) << strict.out << strict.err;
  EXPECT_NE(strict.out.find("port prints extra output  not caught   nothing (diff and gate "
                            "passed)\n"),
            std::string::npos)
      << strict.out;
  EXPECT_NE(strict.out.find("correct port not run.\nSelftest failed.\n"), std::string::npos);
  EXPECT_NE(strict.err.find("selftest: Python: port prints extra output\n"), std::string::npos);
}

}  // namespace
}  // namespace zelvane::testing
