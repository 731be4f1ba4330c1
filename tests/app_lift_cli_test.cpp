// `zelvane app lift` through the binary on a front door scaffolded for python's slugify CLI: while
// every case still falls back, the lift lists its blockers (the obligations standing's among
// them) and changes nothing; a commit that stopped after writing its journal is finished by the
// next lift.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "json/read.h"
#include "json/value.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Every file under `folder` but build output (the target folder and the Cargo.lock the build
// writes), with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path().filename() == "target") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && it->path().filename() != "Cargo.lock")
      files[it->path().lexically_relative(folder).string()] = read_file(it->path());
  }
  return files;
}

TEST(AppLiftCli, BlockersChangeNothingAndAStoppedCommitResumes) {
  if (!find_program("python3") || !fs::exists(source_path("deps/python-packages/slugify")))
    GTEST_SKIP() << "needs python3 and scripts/install-deps";
  ScratchDir scratch;
  const CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = fs::canonical(scratch.path()) / "repo";
  const std::string program = source_path("deps/python-packages/bin/slugify").string();
  write_file(repo / "README.md", "# slugify\n\n```sh\nslugify \"Hello World\"\nslugify -h\n```\n");
  write_file(repo / "slugify", "#!/bin/sh\nPYTHONPATH='" +
                                   source_path("deps/python-packages").string() +
                                   "' exec python3 '" + program + "' \"$@\"\n");
  fs::permissions(repo / "slugify", fs::perms::owner_all);
  const BinaryOptions options = cargo.options;
  const BinaryRun record = run_zelvane(
      {"app", "record", repo.string(), "--no-traps", "--name", "lift slugify", "--", "./slugify"},
      options);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  const BinaryRun door = run_zelvane({"app", "front-door", repo.string(), "--no-check"}, options);
  ASSERT_EQ(door.exit_code, 0) << door.out << door.err;

  const auto before = snapshot(repo / "rust/app");
  const BinaryRun blocked = run_zelvane({"app", "lift", repo.string(), "--json"}, options);
  ASSERT_EQ(blocked.exit_code, 1) << blocked.out << blocked.err;
  const json::Value outcome = json::parse(blocked.out);
  EXPECT_FALSE(outcome.find("lifted")->as_bool());
  const json::Array& blockers = outcome.find("blockers")->as_array();
  ASSERT_EQ(blockers.size(), 3u) << blocked.out;
  EXPECT_EQ(blockers[0].as_string(), "no unit is wired yet: run `zelvane app wire` first");
  EXPECT_TRUE(blockers[1].as_string().starts_with("2 of 2 cases still fall back to the original"))
      << blockers[1].as_string();
  // The obligations standing comes last, its fix commands naming the repository as given.
  EXPECT_TRUE(blockers[2].as_string().starts_with("6 families the ledger cannot prove complete"))
      << blockers[2].as_string();
  EXPECT_NE(blockers[2].as_string().find("--repo " + repo.string() + "`"), std::string::npos)
      << blockers[2].as_string();
  EXPECT_EQ(snapshot(repo / "rust/app"), before) << "a refused lift changes no file";
  EXPECT_FALSE(fs::exists(repo / "rust/audit.jsonl"));

  // A commit stopped after its journal: the checked copy has a changed main.rs and lacks a file.
  const fs::path stage = scratch.path() / "stage";
  fs::create_directories(stage / "rust");
  fs::copy(repo / "rust/app", stage / "rust/app", fs::copy_options::recursive);
  fs::remove_all(stage / "rust/app/target");
  write_file(stage / "rust/app/src/note.rs", "// lifted\n");
  write_file(repo / "rust/app/src/stale.rs", "// left by the original front door\n");
  write_file(repo / "rust/lift-commit.json",
             "{\"stage\":\"" + stage.string() + "\",\"library\":false,\"syncs\":[[\"" +
                 (stage / "rust/app").string() + "\",\"" + (repo / "rust/app").string() + "\"]]}");
  const BinaryRun resumed = run_zelvane({"app", "lift", repo.string()}, options);
  ASSERT_EQ(resumed.exit_code, 0) << resumed.out << resumed.err;
  EXPECT_EQ(resumed.out.substr(0, resumed.out.find('\n') + 1),
            "pass  commit                   finished a lift that stopped while it copied the "
            "checked crates into rust/\n");
  EXPECT_NE(resumed.out.find("Removed 1 generated files"), std::string::npos) << resumed.out;
  EXPECT_TRUE(fs::exists(repo / "rust/app/src/note.rs"));
  EXPECT_FALSE(fs::exists(repo / "rust/app/src/stale.rs"));
  EXPECT_FALSE(fs::exists(repo / "rust/lift-commit.json"));
  EXPECT_FALSE(fs::exists(stage));
  EXPECT_NE(read_file(repo / "rust/audit.jsonl").find("\"command\":\"app lift\""),
            std::string::npos);
}

}  // namespace
}  // namespace zelvane::testing
