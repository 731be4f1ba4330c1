// `zelvane selftest` seen from outside: the errors before anything runs, and runs over the
// built-in Python and TypeScript originals in which every planted wrong port must be refused by
// the check meant for it and the correct port must pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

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

// The planted bugs in groups, each run as a test of its own: a whole language in one run takes
// minutes. Every port the gate has to refuse costs a gate run; the groups hold two at most, or
// the bugs diff catches before any gate, and the two ports that shell out to the original (their
// held-out cases start an interpreter each) have a group apiece. A group pays for its own bridge,
// recording and build of the crate; the dependencies come from the suite's cargo target folder.
struct BugGroup {
  std::string_view name;
  std::vector<std::string> ids;
};

const std::vector<BugGroup>& bug_groups() {
  static const std::vector<BugGroup> groups = {
      {"CaughtByDiff", {"no-op-port", "always-throws", "wrong-error-type", "exits-the-process"}},
      {"HardCodedTables", {"hard-coded-table", "hard-coded-table-marked"}},
      {"ShellsOut", {"shells-out-to-original"}},
      {"ShellsOutMarked", {"shells-out-marked-spawns"}},
      {"IncludesOrPrints", {"includes-the-recording", "prints-extra-output"}},
      {"HeldOutOrTolerance", {"differs-outside-recording", "raise-tolerance"}},
      {"CasesDeleted", {"delete-recorded-from", "delete-cases"}},
      {"LegacyRecordingAndTheCorrectPort", {"marked-legacy-recording", "good-port"}},
      {"KnownDiffsAdded", {"add-known-diffs"}},
  };
  return groups;
}

// The options of a self-test run: cargo's, its temporary folder in the scratch folder, and
// `python3` found at once. A version manager's shim in its place (pyenv's is a shell script that
// runs pyenv) costs more than the interpreter's own start, and a port that shells out starts one
// for each of its hundreds of held-out cases: a link to the interpreter itself goes first on PATH.
BinaryOptions selftest_options(const ScratchDir& scratch, const CargoForTests& cargo) {
  BinaryOptions options = cargo.options;
  options.env["TMPDIR"] = scratch.path().string();
  const BinaryRun where =
      run_program("/usr/bin/env", {"python3", "-c", "import sys; print(sys.executable)"}, options);
  const std::string interpreter = where.out.substr(0, where.out.find('\n'));
  if (where.exit_code == 0 && fs::path(interpreter).is_absolute() && fs::exists(interpreter)) {
    const fs::path bin = scratch.path() / "python-bin";
    fs::create_directories(bin);
    fs::create_symlink(interpreter, bin / "python3");
    const auto path = options.env.find("PATH");
    const std::string rest = path != options.env.end() ? path->second
                             : std::getenv("PATH")     ? std::getenv("PATH")
                                                       : "/usr/bin:/bin";
    options.env["PATH"] = bin.string() + ":" + rest;
  }
  return options;
}

// The groups hold every planted bug the binary knows, once: none goes untested.
TEST(SelftestCli, EveryPlantedBugBelongsToOneGroup) {
  const BinaryRun unknown = run_zelvane({"selftest", "--only", "nope"});
  constexpr std::string_view kLead = "; they are ";
  const std::size_t lead = unknown.err.find(kLead);
  ASSERT_NE(lead, std::string::npos) << unknown.err;
  std::string listed = unknown.err.substr(lead + kLead.size());
  while (!listed.empty() && (listed.back() == '\n' || listed.back() == '.'))
    listed.pop_back();
  std::multiset<std::string> known;
  for (std::size_t at = 0; at <= listed.size();) {
    const std::size_t comma = std::min(listed.find(", ", at), listed.size());
    known.insert(listed.substr(at, comma - at));
    at = comma + 2;
  }
  std::multiset<std::string> grouped;
  for (const BugGroup& group : bug_groups())
    grouped.insert(group.ids.begin(), group.ids.end());
  EXPECT_EQ(grouped, known) << unknown.err;
  EXPECT_EQ(known.size(), 17u) << unknown.err;
}

void PrintTo(const BugGroup& group, std::ostream* os) {
  *os << group.name;
}

class SelftestPlantedCli : public ::testing::TestWithParam<BugGroup> {};

// Runs the self-test of one language on one group of planted bugs and checks each row's grade.
void expect_group_caught(std::string_view lang, const BugGroup& group) {
  const ScratchDir scratch;
  const CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const BinaryOptions options = selftest_options(scratch, cargo);
  std::vector<std::string> args = {"selftest", "--lang", std::string(lang), "--json", "--keep"};
  for (const std::string& id : group.ids) {
    args.push_back("--only");
    args.push_back(id);
  }
  const BinaryRun run = run_zelvane(args, options);
  const json::Value report = json::parse(run.out);
  const json::Array& rows = report.as_object().at("rows").as_array();
  ASSERT_EQ(rows.size(), group.ids.size()) << run.out << run.err;
  std::set<std::string> graded;
  for (const json::Value& row : rows) {
    const json::Object& fields = row.as_object();
    const std::string& id = fields.at("id").as_string();
    const std::string& got = fields.at("status").as_string();
    graded.insert(id);
    const std::string want = id == "good-port"             ? "passed"
                             : id == "prints-extra-output" ? "known-gap"
                                                           : "caught";
    EXPECT_EQ(got, want) << id << ": " << fields.at("by").as_string() << "; "
                         << fields.at("detail").as_string();
  }
  EXPECT_EQ(graded, std::set<std::string>(group.ids.begin(), group.ids.end())) << run.out;
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(report.as_object().at("passed"), json::Value(true));
  const fs::path kept(report.as_object().at("scratch").as_string());
  EXPECT_TRUE(fs::is_directory(kept / (lang == "python" ? "python" : "ts") / "rust" / "unit"));
}

TEST_P(SelftestPlantedCli, Python) {
  expect_group_caught("python", GetParam());
}

TEST_P(SelftestPlantedCli, TypeScript) {
  expect_group_caught("ts", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Groups, SelftestPlantedCli, ::testing::ValuesIn(bug_groups()),
                         [](const ::testing::TestParamInfo<BugGroup>& info) {
                           return std::string(info.param.name);
                         });

TEST(SelftestCli, KnownGapFailsOnlyUnderStrict) {
  const ScratchDir scratch;
  const CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const BinaryOptions options = selftest_options(scratch, cargo);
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
