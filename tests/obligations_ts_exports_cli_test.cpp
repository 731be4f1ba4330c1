// `zelvane obligations` on a real CommonJS library: semver (its `module.exports = { ... }` index,
// the classes each module assigns to `module.exports`, its throws and its CLI's exit).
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

// Gives the first item whose `key` is a string equal to `value`, or nullptr. Items without the
// key, or with a value of another type, are skipped. The result points into `items` and is valid
// only as long as the parsed ledger is.
const json::Value* find_by(const json::Array& items, std::string_view key, std::string_view value) {
  auto it = std::ranges::find_if(items, [&](const json::Value& item) {
    const json::Value* v = item.as_object().find(key);
    return v && v->is_string() && v->as_string() == value;
  });
  return it == items.end() ? nullptr : &*it;
}

TEST(ObligationsTsExportsCli, ListsWhatARealCommonJsLibraryExports) {
  fs::path semver = source_path("deps/npm-samples/node_modules/semver");
  // Must come before the copy, which would throw on a missing directory.
  if (!fs::exists(semver / "index.js")) GTEST_SKIP() << "the npm samples are not installed";
  ScratchDir scratch;
  fs::path repo = scratch.path() / "repo";
  fs::copy(semver, repo, fs::copy_options::recursive);
  run_shell("cd '" + repo.string() + "' && git init -q .");

  BinaryRun run = run_zelvane({"obligations", repo.string(), "--json"});
  // A failed run stops the test here, before its output is parsed as a ledger.
  ASSERT_EQ(run.exit_code, 0) << run.err;
  json::Value ledger = json::parse(run.out);
  const json::Object& top = ledger.as_object();
  // The language is reported as "ts" although the files checked here are plain .js.
  EXPECT_EQ(top.at("language").as_string(), "ts");

  // Checked by hand against semver's sources.
  struct Want {
    // In the error rows the id ends with the text of the statement, which is also the detail:
    // `error:bin/semver.js#fail:process.exit(1)` is the file, the enclosing function `fail`, and
    // then `process.exit(1)`.
    std::string_view id;
    std::string_view site;
    // Not optional: each row expects a string, so the loop reads the detail without a null case.
    std::string_view detail;
  } wants[] = {
      {"export:index.js#parse", "index.js:44", "commonjs"},
      {"export:index.js#SemVer", "index.js:81", "commonjs"},
      {"export:classes/semver.js#default", "classes/semver.js:302", "commonjs"},
      {"error:bin/semver.js#fail:process.exit(1)", "bin/semver.js:134", "process.exit(1)"},
      {"error:classes/semver.js#SemVer.inc:throw new Error(`invalid increment argument: "
       "${release}`)",
       "classes/semver.js:292", "throw new Error(`invalid increment argument: ${release}`)"},
  };
  const json::Array& obligations = top.at("obligations").as_array();
  for (const Want& want : wants) {
    const json::Value* found = find_by(obligations, "id", want.id);
    // Stops before the null pointer would be dereferenced, and prints the raw ledger to show what
    // was listed instead.
    ASSERT_NE(found, nullptr) << want.id << "\n" << run.out;
    EXPECT_EQ(found->as_object().at("site").as_string(), want.site);
    EXPECT_EQ(found->as_object().at("detail").as_string(), want.detail);
  }

  // A class assigned whole is exported, with a caveat that its methods are not listed.
  const json::Array& unresolved = top.at("unresolved").as_array();
  // This is the same site as the `classes/semver.js#default` row above: one assignment gives both
  // an export and a caveat.
  const json::Value* caveat = find_by(unresolved, "site", "classes/semver.js:302");
  ASSERT_NE(caveat, nullptr) << run.out;
  EXPECT_EQ(caveat->as_object().at("reason").as_string(),
            "the class `SemVer` is exported by assignment: its methods are not listed");

  const json::Array& families = top.at("families").as_array();
  // Picked by position, so the name is checked first to prove that index 5 still is the error
  // family.
  const json::Object& errors = families[5].as_object();
  EXPECT_EQ(errors.at("family").as_string(), "error-path");
  // The list must hold this one detector and no other, though the `error:` ids above include a
  // process.exit call as well as a throw.
  EXPECT_EQ(errors.at("detectors").as_array().size(), 1u);
  EXPECT_EQ(errors.at("detectors").as_array()[0].as_string(), "tree-sitter-throw");
}

}  // namespace
}  // namespace zelvane::testing
