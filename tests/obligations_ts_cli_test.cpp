// `zelvane obligations` on real TS/JS command-line code: three examples of commander's own README
// (a program with a subcommand, an option table with an environment variable, a command built
// and left unattached), and semver's command line, which reads its arguments by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Linear search that returns a pointer to the first item whose `key` holds a string equal to
// `value`, or nullptr when none does. An item that lacks the key, or holds null or a number there,
// is passed over instead of failing. The pointer leads into `items`, so the ledger that owns the
// array must outlive it.
const json::Value* find_by(const json::Array& items, std::string_view key, std::string_view value) {
  auto it = std::ranges::find_if(items, [&](const json::Value& item) {
    const json::Value* v = item.as_object().find(key);
    return v && v->is_string() && v->as_string() == value;
  });
  return it == items.end() ? nullptr : &*it;
}

// Runs the tool on a copy, so the fixture or installed package is not touched by `git init`. The
// copy always goes to `repo` under the scratch directory, so each call needs a fresh ScratchDir.
// The exit code is checked with EXPECT because gtest's ASSERT macros can't be used in a function
// that returns a value; after a failed run the output is still parsed.
json::Value ledger_of(const fs::path& source, ScratchDir& scratch) {
  fs::path repo = scratch.path() / "repo";
  fs::copy(source, repo, fs::copy_options::recursive);
  run_shell("cd '" + repo.string() + "' && git init -q .");
  BinaryRun run = run_zelvane({"obligations", repo.string(), "--json"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return json::parse(run.out);
}

std::string dump(const json::Value& value) {
  return json::to_pretty_string(value);
}

TEST(ObligationsTsCli, ListsTheCommandsFlagsAndVariablesOfCommanderPrograms) {
  ScratchDir scratch;
  json::Value ledger = ledger_of(source_path("tests/fixtures/commander-readme"), scratch);
  const json::Object& top = ledger.as_object();

  // Checked by hand against the two files.
  struct Want {
    std::string_view id;
    std::string_view site;
    // nullopt is a claim of its own: the ledger must hold a JSON null there. It does not mean that
    // the detail goes unchecked.
    std::optional<std::string_view> detail;
  } wants[] = {
      {"command:string-util.js#split", "string-util.js:9", std::nullopt},
      {"flag:string-util.js#split/<string>", "string-util.js:11", "positional"},
      {"flag:string-util.js#split/--first", "string-util.js:12", std::nullopt},
      {"flag:string-util.js#split/--separator", "string-util.js:13", "-s <char>"},
      {"flag:string-util.js#--version", "string-util.js:7", "-V"},
      {"flag:options-extra.js#--secret", "options-extra.js:4", "-s"},
      {"flag:options-extra.js#--donate", "options-extra.js:8", "[amount]"},
      {"flag:options-extra.js#--free-drink", "options-extra.js:10", std::nullopt},
      {"flag:options-extra.js#--port", "options-extra.js:7", "-p <number>"},
      {"env:PORT", "options-extra.js:7", std::nullopt},
  };
  const json::Array& obligations = top.at("obligations").as_array();
  for (const Want& want : wants) {
    const json::Value* found = find_by(obligations, "id", want.id);
    // ASSERT leaves the test here, because the next line dereferences `found`.
    ASSERT_NE(found, nullptr) << want.id << "\n" << dump(ledger);
    const json::Object& item = found->as_object();
    EXPECT_EQ(item.at("site").as_string(), want.site) << want.id;
    if (want.detail)
      EXPECT_EQ(item.at("detail").as_string(), *want.detail) << want.id;
    else
      EXPECT_TRUE(item.at("detail").is_null()) << want.id;
  }
  // The table names eight ids that start with `flag:`, while the total is 11. The count therefore
  // also notices a flag lost or added outside the table.
  std::size_t flags = std::ranges::count_if(obligations, [](const json::Value& item) {
    return item.as_object().at("family").as_string() == "flag";
  });
  EXPECT_EQ(flags, 11u) << dump(ledger);
  // name.js builds a command `pm` with `new Command('pm')` and never attaches it: the parent it
  // will have is decided elsewhere, for its flags and for itself.
  std::vector<std::string> unresolved;
  // Each entry is flattened to "family site reason", so that one string comparison covers all
  // three fields.
  for (const json::Value& item : top.at("unresolved").as_array()) {
    const json::Object& o = item.as_object();
    unresolved.push_back(std::string(o.at("family").as_string()) + " " +
                         std::string(o.at("site").as_string()) + " " +
                         std::string(o.at("reason").as_string()));
  }
  // Sorting frees the comparison from the ledger's own order and puts "command ..." before "flag
  // ...", as the expected vector has them.
  std::ranges::sort(unresolved);
  // Holds the site and the reason together, in the layout built above; only the family in front
  // differs between the two expected entries.
  const std::string pm =
      "name.js:4 command pm is declared here but attached elsewhere or nowhere, so its parent "
      "command is unknown";
  // The whole list is compared, not just searched, so an unresolved entry of any other family or
  // site would fail the test too.
  EXPECT_EQ(unresolved, (std::vector<std::string>{"command " + pm, "flag " + pm})) << dump(ledger);

  const json::Array& families = top.at("families").as_array();
  // The family is taken by position. The name check that follows makes a change in the order of
  // families show up as such, and not as a puzzling completeness value.
  const json::Object& commands = families[1].as_object();
  EXPECT_EQ(commands.at("family").as_string(), "command");
  // `split` is listed while `pm` stays unresolved, and the family is expected to say so with
  // "partial".
  EXPECT_EQ(commands.at("completeness").as_string(), "partial");
  const json::Array& detectors = commands.at("detectors").as_array();
  EXPECT_NE(std::ranges::find_if(detectors,
                                 [](const json::Value& d) { return d.as_string() == "commander"; }),
            detectors.end());
}

TEST(ObligationsTsCli, ArgumentsReadByHandLeaveCommandsAndFlagsIncomplete) {
  fs::path semver = source_path("deps/npm-samples/node_modules/semver");
  // Checked before the copy, since fs::copy throws when its source does not exist.
  if (!fs::exists(semver / "bin/semver.js")) GTEST_SKIP() << "the npm samples are not installed";
  ScratchDir scratch;
  json::Value ledger = ledger_of(semver, scratch);
  const json::Object& top = ledger.as_object();

  // bin/semver.js:6 is `const argv = process.argv.slice(2)`; internal/debug.js reads NODE_DEBUG
  // after testing the environment object itself.
  const json::Array& unresolved = top.at("unresolved").as_array();
  // One line of source must give two entries, one per family. They share their site, so the search
  // has to match on family and site together.
  for (std::string_view family : {"flag", "command"}) {
    auto found = std::ranges::find_if(unresolved, [&](const json::Value& item) {
      const json::Object& o = item.as_object();
      return o.at("family").as_string() == family && o.at("site").as_string() == "bin/semver.js:6";
    });
    // Guards the dereference of `found` below. A failure ends the whole test, so the second family
    // is then not looked at.
    ASSERT_NE(found, unresolved.end()) << family << "\n" << dump(ledger);
    EXPECT_EQ(found->as_object().at("reason").as_string(), "process.argv is read directly");
  }
  const json::Value* debug = find_by(top.at("obligations").as_array(), "id", "env:NODE_DEBUG");
  ASSERT_NE(debug, nullptr) << dump(ledger);
  EXPECT_EQ(debug->as_object().at("site").as_string(), "internal/debug.js:4");
  // The lookup goes by site alone and takes the first match, which is why the family is checked
  // afterwards.
  const json::Value* whole = find_by(unresolved, "site", "internal/debug.js:3");
  ASSERT_NE(whole, nullptr) << dump(ledger);
  EXPECT_EQ(whole->as_object().at("family").as_string(), "env");

  const json::Object& commands = top.at("families").as_array()[1].as_object();
  // Here "unknown" is expected, unlike the "partial" of the commander programs.
  EXPECT_EQ(commands.at("completeness").as_string(), "unknown");
}

}  // namespace
}  // namespace zelvane::testing
