// `zelvane obligations --check`, `waive` and `attest` through the binary on python-slugify: the
// standing names what no recorded case covers and exits 1, a waiver and an attestation write
// their ADR record and decision and take what they decide off the blocking lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "json/read.h"
#include "json/value.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> ids_of(const json::Value& items, std::string_view key = "id") {
  std::vector<std::string> ids;
  for (const json::Value& item : items.as_array())
    ids.push_back(item.as_object().at(key).as_string());
  return ids;
}

bool has(const std::vector<std::string>& items, std::string_view item) {
  return std::ranges::find(items, item) != items.end();
}

TEST(ObligationsDecisionsCli, WaiveAndAttestChangeTheStandingOfSlugify) {
  const fs::path packages = source_path("deps/python-packages");
  if (!fs::exists(packages / "slugify")) GTEST_SKIP() << "needs scripts/install-deps";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::create_directories(repo);
  fs::copy(packages / "slugify", repo / "slugify", fs::copy_options::recursive);
  write_file(repo / "pyproject.toml",
             "[project]\nname = \"python-slugify\"\nversion = \"9.1.3\"\n\n"
             "[project.scripts]\nslugify = \"slugify.__main__:main\"\n");
  run_shell("cd '" + repo.string() + "' && git init -q .");

  // Nothing is recorded: every obligation and every family the ledger cannot prove blocks.
  const BinaryRun before = run_zelvane({"obligations", repo.string(), "--check", "--json"});
  ASSERT_EQ(before.exit_code, 1) << before.err;
  const json::Value standing = json::parse(before.out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : standing.as_object())
    keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "language", "blocking", "waived", "attested",
                                            "notes"}));
  EXPECT_EQ(standing.as_object().at("schema").as_string(), "zelvane/standing@1");
  const json::Object& blocking = standing.as_object().at("blocking").as_object();
  const std::vector<std::string> uncovered = ids_of(blocking.at("uncovered"));
  EXPECT_TRUE(has(uncovered, "flag:slugify/__main__.py#--separator")) << before.out;
  EXPECT_TRUE(has(uncovered, "export:slugify/slugify.py#slugify")) << before.out;
  EXPECT_TRUE(has(ids_of(blocking.at("families"), "family"), "flag")) << before.out;

  const BinaryRun text = run_zelvane({"obligations", repo.string(), "--check"});
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_TRUE(text.out.starts_with("Standing of the original's obligations (Python): "))
      << text.out;

  const BinaryRun refused = run_zelvane(
      {"obligations", "waive", "flag:nowhere#--x", "--reason", "r", "--repo", repo.string()});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err, "error: nothing to waive: `flag:nowhere#--x` is not in the ledger\n");

  const BinaryRun waive =
      run_zelvane({"obligations", "waive", "flag:slugify/__main__.py#*", "--reason",
                   "the flags are passed to slugify() as they are", "--repo", repo.string()});
  ASSERT_EQ(waive.exit_code, 0) << waive.err;
  EXPECT_TRUE(waive.out.starts_with("Waived "));
  EXPECT_NE(waive.out.find(" under ADR-001, written in rust/DECISIONS.md and "
                           "rust/obligations-decisions.toml:\n"),
            std::string::npos)
      << waive.out;
  EXPECT_NE(waive.out.find("\n  flag:slugify/__main__.py#--separator\n"), std::string::npos);
  const std::string adrs = read_file(repo / "rust/DECISIONS.md");
  EXPECT_TRUE(adrs.starts_with("# Decisions\n\n## ADR-001: Waive ")) << adrs;
  EXPECT_NE(read_file(repo / "rust/obligations-decisions.toml")
                .find("pattern = \"flag:slugify/__main__.py#*\"\n"),
            std::string::npos);

  const BinaryRun attest = run_zelvane(
      {"obligations", "attest", "flag", "--reason", "read the parser", "--repo", repo.string()});
  ASSERT_EQ(attest.exit_code, 0) << attest.err;
  EXPECT_EQ(attest.out,
            "Attested flag under ADR-002, written in rust/DECISIONS.md and "
            "rust/obligations-decisions.toml.\n");

  const BinaryRun after = run_zelvane({"obligations", repo.string(), "--check", "--json"});
  EXPECT_EQ(after.exit_code, 1);
  const json::Value decided = json::parse(after.out);
  const json::Object& still = decided.as_object().at("blocking").as_object();
  EXPECT_FALSE(has(ids_of(still.at("uncovered")), "flag:slugify/__main__.py#--separator"));
  EXPECT_TRUE(has(ids_of(still.at("uncovered")), "export:slugify/slugify.py#slugify"));
  EXPECT_FALSE(has(ids_of(still.at("families"), "family"), "flag"));
  EXPECT_TRUE(
      has(ids_of(decided.as_object().at("waived")), "flag:slugify/__main__.py#--separator"));
  EXPECT_EQ(ids_of(decided.as_object().at("attested"), "family"), std::vector<std::string>{"flag"});

  const BinaryRun again =
      run_zelvane({"obligations", "attest", "flag", "--reason", "again", "--repo", repo.string()});
  EXPECT_EQ(again.exit_code, 2);
  EXPECT_EQ(again.err,
            "error: nothing to attest: flag is already attested (ADR-002) and the ledger has not "
            "changed since\n");
}

}  // namespace
}  // namespace zelvane::testing
