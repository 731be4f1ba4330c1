// `zelvane obligations` on real Python code: python-slugify (its `__all__`, its argparse command
// named by a pyproject.toml entry point, its raises) beside the standard library's `json.tool`.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "json/read.h"
#include "json/value.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/json_keys.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Looks at the ledger of obligations from three sides. The first test compares ids and source
// lines with values read from real Python sources, so it depends on the installed copies and is
// skipped without them. The other two use a small argparse script: one follows the ledger to the
// terminal, to JSON and to its file, the other takes the standing from blocked to clear. In that
// last test each command builds on what the one before it left in the repository, so their order
// matters.
constexpr std::string_view kStdlibJsonTool = "/usr/lib/python3.11/json/tool.py";

// A repository holding copies of the three programs; false when one is not installed here.
bool write_python_programs(const fs::path& repo) {
  fs::path packages = source_path("deps/python-packages");
  // Both sources are looked for before anything is created, so a false return leaves no half-made
  // repository.
  if (!fs::exists(packages / "slugify") || !fs::exists(kStdlibJsonTool)) return false;
  fs::create_directories(repo);
  fs::copy(packages / "slugify", repo / "slugify", fs::copy_options::recursive);
  fs::create_directories(repo / "json");
  fs::copy_file(kStdlibJsonTool, repo / "json/tool.py");
  // The entry point names `main` in slugify/__main__.py, which ties the command to the module
  // whose options are checked below.
  write_file(repo / "pyproject.toml",
             "[project]\nname = \"python-slugify\"\nversion = \"9.1.3\"\n\n"
             "[project.scripts]\nslugify = \"slugify.__main__:main\"\n");
  run_shell("cd '" + repo.string() + "' && git init -q .");
  return true;
}

// Returns the first item whose member `key` is a string equal to `value`, or null. Items that lack
// the member or hold another type there are passed over, but each item must be an object. The
// pointer leads into `items`, so the parsed document has to outlive it.
const json::Value* find_by(const json::Array& items, std::string_view key, std::string_view value) {
  auto it = std::ranges::find_if(items, [&](const json::Value& item) {
    const json::Value* v = item.as_object().find(key);
    return v && v->is_string() && v->as_string() == value;
  });
  return it == items.end() ? nullptr : &*it;
}

TEST(ObligationsCli, ListsWhatRealPythonCodeOffers) {
  ScratchDir scratch;
  fs::path repo = scratch.path() / "repo";
  if (!write_python_programs(repo)) GTEST_SKIP() << "the Python programs are not installed";

  BinaryRun run = run_zelvane({"obligations", repo.string(), "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  json::Value ledger = json::parse(run.out);
  const json::Object& top = ledger.as_object();
  // The keys are collected in document order, so the comparison fixes the order of the members as
  // well as their names.
  std::vector<std::string> keys;
  for (const auto& [key, value] : top)
    keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "language", "shape", "families",
                                            "obligations", "unresolved"}));
  EXPECT_EQ(top.at("schema").as_string(), "zelvane/obligations@1");
  EXPECT_EQ(top.at("language").as_string(), "python");
  const json::Array& families = top.at("families").as_array();
  ASSERT_EQ(families.size(), 6u);
  EXPECT_EQ(families[5].as_object().at("family").as_string(), "error-path");

  // Checked by hand against the sources: the line of each option's declaration.
  struct Want {
    // An id is built from a kind, the file, a # and the name, as in
    // `flag:json/tool.py#--sort-keys`. A positional argument stands in brackets, and an error adds
    // its function and the statement itself. The kind can differ from the family: `error:` ids
    // belong to `error-path`.
    std::string_view id;
    std::string_view site;
    std::string_view family;
  } wants[] = {
      {"flag:json/tool.py#--sort-keys", "json/tool.py:32", "flag"},
      {"flag:json/tool.py#[infile]", "json/tool.py:24", "flag"},
      {"flag:slugify/__main__.py#--stdin", "slugify/__main__.py:16", "flag"},
      {"flag:slugify/__main__.py#--separator", "slugify/__main__.py:31", "flag"},
      {"export:slugify/slugify.py#Algorithm", "slugify/slugify.py:27", "export"},
      {"export:slugify/slugify.py#smart_truncate", "slugify/slugify.py:10", "export"},
      {"error:slugify/slugify.py#slugify:raise ValueError(\"algorithm must be 'legacy' or "
       "'modern'\")",
       "slugify/slugify.py:219", "error-path"},
      {"error:slugify/__main__.py#main:sys.exit(-1)", "slugify/__main__.py:108", "error-path"},
  };
  const json::Array& obligations = top.at("obligations").as_array();
  // The entries are looked up by id, so their order in the ledger is free and further obligations
  // do no harm.
  for (const Want& want : wants) {
    const json::Value* found = find_by(obligations, "id", want.id);
    ASSERT_NE(found, nullptr) << want.id << "\n" << run.out;
    EXPECT_EQ(found->as_object().at("site").as_string(), want.site);
    EXPECT_EQ(found->as_object().at("family").as_string(), want.family);
  }
  // Names that `__all__` leaves out are not offered.
  EXPECT_EQ(find_by(obligations, "id", "export:slugify/slugify.py#_modern_slugify"), nullptr);

  BinaryRun text = run_zelvane({"obligations", repo.string()});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_TRUE(text.out.starts_with("Obligations of the original (Python, shape ")) << text.out;
  EXPECT_NE(text.out.find("\nNot enumerated:\n"), std::string::npos);
}

TEST(ObligationsCli, PrintsOrWritesTheLedgerFile) {
  ScratchDir scratch;
  fs::path repo = scratch.path() / "repo";
  // One command with one option. The script never has to run, as only its source is read for the
  // ledger.
  write_file(repo / "tool.py",
             "import argparse\n\n"
             "def main():\n"
             "    parser = argparse.ArgumentParser()\n"
             "    parser.add_argument('--name')\n"
             "    parser.parse_args()\n");

  BinaryRun json_run = run_zelvane({"obligations", repo.string(), "--json"});
  ASSERT_EQ(json_run.exit_code, 0) << json_run.err;
  EXPECT_TRUE(json_run.out.starts_with("{\n  \"schema\": \"zelvane/obligations@1\","))
      << json_run.out;
  EXPECT_NE(json_run.out.find("\"id\": \"flag:tool.py#--name\""), std::string::npos);
  // Printing alone must not create the folder that `--write` uses.
  EXPECT_FALSE(fs::exists(repo / "rust"));
  // `--json` wins over `--write`: the same JSON is printed and nothing is written.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--json", "--write"},
                                               std::vector<std::string>{"--write", "--json"}}) {
    // Both orders are tried, because a rule that the last flag wins would pass with one of them.
    std::vector<std::string> command = {"obligations", repo.string()};
    command.insert(command.end(), args.begin(), args.end());
    BinaryRun both = run_zelvane(command);
    EXPECT_EQ(both.exit_code, 0) << both.err;
    EXPECT_EQ(both.out, json_run.out);
    EXPECT_FALSE(fs::exists(repo / "rust"));
  }

  BinaryRun write = run_zelvane({"obligations", repo.string(), "--write"});
  ASSERT_EQ(write.exit_code, 0) << write.err;
  // The command prints the resolved path, so the expected one is resolved too; otherwise a scratch
  // folder reached through a link would not match.
  fs::path written = fs::canonical(repo) / "rust/OBLIGATIONS.json";
  EXPECT_EQ(write.out, "Wrote " + written.string() + "\n");
  // The file holds the same bytes that `--json` prints.
  EXPECT_EQ(read_file(written), json_run.out);

  // A folder now takes the place of the ledger file, which is the "not a regular file" half of the
  // message. The file has to go first, since a folder cannot be created over it.
  fs::remove(written);
  fs::create_directories(written);
  BinaryRun refused = run_zelvane({"obligations", repo.string(), "--write"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("rust/OBLIGATIONS.json is a link that leaves the repository or not a "
                             "regular file: nothing is written"),
            std::string::npos)
      << refused.err;

  // A root that does not exist is an error with exit 2, not an empty ledger with exit 0.
  BinaryRun missing = run_zelvane({"obligations", (scratch.path() / "nowhere").string()});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.err.find("error: listing the obligations of "), std::string::npos)
      << missing.err;
}

// `--check` exits 1 while anything blocks; the waiver and the attestation clear it.
TEST(ObligationsCli, CheckExitsOneUntilWaivedAndAttested) {
  ScratchDir scratch;
  fs::path repo = scratch.path() / "repo";
  write_file(repo / "tool.py",
             "import argparse\n\n"
             "def main():\n"
             "    parser = argparse.ArgumentParser()\n"
             "    parser.add_argument('--name')\n"
             "    parser.parse_args()\n");

  // The count of 8 matches what is cleared below: three obligations waived and five families
  // attested.
  BinaryRun blocked = run_zelvane({"obligations", repo.string(), "--check"});
  EXPECT_EQ(blocked.exit_code, 1) << blocked.err;
  EXPECT_TRUE(blocked.out.starts_with(
      "Standing of the original's obligations (Python): 8 block `app lift`.\n"))
      << blocked.out;

  // The MCP tool returns the same standing with what `app lift` would say after its notes.
  BinaryOptions tool;
  // The request carries no progress token, so the output is a single answer and can be parsed as
  // one JSON document.
  tool.stdin_text = fmt::format(
      R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"obligations_check","arguments":{{"repo":"{}"}}}}}})"
      "\n",
      repo.string());
  BinaryRun called = run_zelvane({"mcp"}, tool);
  ASSERT_EQ(called.exit_code, 0) << called.err;
  const json::Value answer = json::parse(called.out);
  const json::Value& report = *answer.find("result")->find("structuredContent");
  const std::vector<std::string> keys = keys_of(report);
  const auto notes = std::find(keys.begin(), keys.end(), "notes");
  // This has to stop the test when `notes` is absent, because the next step starts one past it.
  ASSERT_NE(notes, keys.end());
  // Exactly these three keys follow the notes, in this order, and nothing comes after them.
  EXPECT_EQ(std::vector<std::string>(notes + 1, keys.end()),
            (std::vector<std::string>{"clear", "lift_blockers", "closed_by_binding"}));
  // The tool must agree with the command line above: not clear, with blockers listed, and nothing
  // closed by a binding yet.
  EXPECT_FALSE(report.find("clear")->as_bool());
  EXPECT_FALSE(report.find("lift_blockers")->as_array().empty());
  EXPECT_TRUE(report.find("closed_by_binding")->as_array().empty());

  // The star covers every obligation at once, and the command lists the ids it waived.
  BinaryRun waive =
      run_zelvane({"obligations", "waive", "*", "--reason", "not needed", "--repo", repo.string()});
  ASSERT_EQ(waive.exit_code, 0) << waive.err;
  EXPECT_NE(waive.out.find("  flag:tool.py#--name\n"), std::string::npos) << waive.out;
  // Attesting works on whole families, not on single ids. It is needed even for families in which
  // the script offers nothing, such as `route` and `env`.
  BinaryRun attest =
      run_zelvane({"obligations", "attest", "command", "flag", "route", "env", "error-path",
                   "--reason", "read by hand", "--repo", repo.string()});
  ASSERT_EQ(attest.exit_code, 0) << attest.err;
  EXPECT_TRUE(fs::exists(repo / "rust/DECISIONS.md"));

  // Nothing about the waiver or the attestation is passed here, so the clear standing must come
  // from what those two commands stored in the repository.
  BinaryRun clear = run_zelvane({"obligations", repo.string(), "--check", "--json"});
  EXPECT_EQ(clear.exit_code, 0) << clear.out << clear.err;
  json::Value standing = json::parse(clear.out);
  // With `--check`, the JSON is the standing and not the ledger, so it carries a schema of its
  // own.
  EXPECT_EQ(standing.as_object().at("schema").as_string(), "zelvane/standing@1");
  // main, --name and argparse's own --help.
  EXPECT_EQ(standing.as_object().at("waived").as_array().size(), 3u);
}

}  // namespace
}  // namespace zelvane::testing
