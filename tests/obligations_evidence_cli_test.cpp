// The evidence of the obligations on a recording of a real command-line program, python-slugify's
// `slugify`, whose sources are part of the repository: `app record` names the obligations that
// its cases leave without a recorded case, `obligations --evidence` says why and takes a binding
// by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

bool slugify_available() {
  return find_program("python3") && fs::exists(source_path("deps/python-packages/slugify"));
}

// A repository holding slugify's package, a launcher that runs it and a README with examples.
fs::path slugify_repo(const ScratchDir& scratch) {
  const fs::path repo = fs::canonical(scratch.path()) / "repo";
  fs::create_directories(repo / "slugify");
  for (const fs::directory_entry& entry :
       fs::directory_iterator(source_path("deps/python-packages/slugify"))) {
    if (entry.path().extension() == ".py")
      fs::copy_file(entry.path(), repo / "slugify" / entry.path().filename());
  }
  write_file(repo / "slugify-cli", "#!/bin/sh\nPYTHONPATH=\"$(dirname \"$0\")\":'" +
                                       source_path("deps/python-packages").string() +
                                       "' exec python3 -m slugify \"$@\"\n");
  fs::permissions(repo / "slugify-cli", fs::perms::owner_exec, fs::perm_options::add);
  write_file(repo / "README.md",
             "# slugify\n\n```sh\nslugify-cli \"Hello World\"\nslugify-cli --separator _ \"Cafe "
             "au lait\"\n```\n");
  return repo;
}

TEST(ObligationsEvidenceCli, RecordedSlugifyCasesAndABindingByHand) {
  if (!slugify_available()) GTEST_SKIP() << "needs python3 and scripts/install-deps";
  const ScratchDir scratch;
  const fs::path repo = slugify_repo(scratch);

  const BinaryRun record =
      run_zelvane({"app", "record", repo.string(), "--no-traps", "--", "./slugify-cli"});
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  const std::size_t hint = record.out.find("Obligations without a recorded case: ");
  ASSERT_NE(hint, std::string::npos) << record.out;
  EXPECT_TRUE(record.out.starts_with("Recorded 2 cases in ")) << record.out;
  // The unit of slugify/__main__.py is not bridged, so its exports come first, ten of them.
  EXPECT_NE(record.out.find(" of ", hint), std::string::npos);
  EXPECT_NE(record.out.find("\n  export:slugify/__main__.py#main\n", hint), std::string::npos)
      << record.out;
  EXPECT_NE(record.out.find("\n  ... and ", hint), std::string::npos) << record.out;
  EXPECT_TRUE(record.out.ends_with("run `zelvane obligations --evidence` for candidates\n"))
      << record.out;

  // The scan leaves the star imports of slugify/__init__.py unread; they cannot change how
  // slugify/__main__.py parses its own command line, so the recorded case that passes a flag
  // there is its evidence.
  const auto evidence_json = [&] {
    const BinaryRun run = run_zelvane({"obligations", repo.string(), "--evidence", "--json"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return json::parse(run.out);
  };
  const auto entry_of = [](const json::Value& evidence, std::string_view id) {
    for (const json::Value& entry : evidence.as_object().at("entries").as_array()) {
      if (entry.as_object().at("id").as_string() == id) return entry;
    }
    return json::Value();
  };
  const std::string separator = "flag:slugify/__main__.py#--separator";
  const json::Value before = evidence_json();
  EXPECT_EQ(before.as_object().at("schema").as_string(), "zelvane/evidence@1");
  EXPECT_EQ(before.as_object().at("sources").as_object().at("cli_cases").as_u64(), 2u);
  EXPECT_EQ(before.as_object().at("families").as_array().size(), 6u);
  const json::Value recorded_flag = entry_of(before, separator);
  ASSERT_TRUE(recorded_flag.is_object()) << json::to_string(before);
  EXPECT_EQ(
      json::to_string(recorded_flag),
      R"({"id":")" + separator +
          R"(","family":"flag","state":"matched","rule":"cli-flag","cases":["cli:example-002-separator"],"case_count":1})");

  // A binding names a recorded case for a flag no case passes.
  const std::string max_length = "flag:slugify/__main__.py#--max-length";
  EXPECT_EQ(entry_of(before, max_length).as_object().at("state").as_string(), "uncovered");
  write_file(repo / "rust/obligations-bindings.toml",
             "[[bind]]\nobligation = \"" + max_length +
                 "\"\ncases = [\"cli:example-002-separator\"]\nreason = \"it runs with the "
                 "default length, 0\"\n");
  const json::Value bound = entry_of(evidence_json(), max_length);
  EXPECT_EQ(
      json::to_string(bound),
      R"({"id":")" + max_length +
          R"(","family":"flag","state":"declared","rule":"binding","cases":["cli:example-002-separator"],"case_count":1})");
  const BinaryRun text = run_zelvane({"obligations", repo.string(), "--evidence"});
  EXPECT_TRUE(
      text.out.starts_with("Recorded cases for the obligations (2 CLI, 0 HTTP, 0 unit crates)\n\n"))
      << text.out;
  EXPECT_NE(text.out.find("\nflag        1 matched / 1 declared / "), std::string::npos)
      << text.out;

  // With `--evidence` and `--write`, `--json` is not consulted: both files, two lines, no JSON.
  for (const bool json : {false, true}) {
    fs::remove(repo / "rust/OBLIGATIONS.json");
    fs::remove(repo / "rust/OBLIGATIONS.evidence.json");
    std::vector<std::string> command = {"obligations", repo.string(), "--evidence", "--write"};
    if (json) command.emplace_back("--json");
    const BinaryRun written = run_zelvane(command);
    EXPECT_EQ(written.exit_code, 0) << written.err;
    EXPECT_EQ(written.out, "Wrote " + (repo / "rust/OBLIGATIONS.json").string() + "\nWrote " +
                               (repo / "rust/OBLIGATIONS.evidence.json").string() + "\n");
    EXPECT_TRUE(read_file(repo / "rust/OBLIGATIONS.json").starts_with("{\n  \"schema\": "));
    EXPECT_TRUE(read_file(repo / "rust/OBLIGATIONS.evidence.json").ends_with("]\n}\n"));
  }

  // A binding to a case that was never recorded fails the run.
  write_file(
      repo / "rust/obligations-bindings.toml",
      "[[bind]]\nobligation = \"" + max_length + "\"\ncases = [\"cli:nope\"]\nreason = \"r\"\n");
  const BinaryRun refused = run_zelvane({"obligations", repo.string(), "--evidence"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("invalid rust/obligations-bindings.toml:\n  - [[bind]] #1: case "
                             "`cli:nope` does not exist"),
            std::string::npos)
      << refused.err;

  // The JSON form stays one JSON document.
  const BinaryRun json_record =
      run_zelvane({"app", "record", repo.string(), "--no-traps", "--json", "--", "./slugify-cli"});
  ASSERT_EQ(json_record.exit_code, 0) << json_record.err;
  EXPECT_TRUE(json::parse(json_record.out).is_object()) << json_record.out;
}

}  // namespace
}  // namespace zelvane::testing
