// `zelvane app lift` through the binary on a front door scaffolded for python's slugify CLI: while
// every case still falls back, the lift lists its blockers (the obligations standing's among
// them) and changes nothing; a journal whose checked copy does not pass the checks is refused
// when the next lift resumes it; once a Rust unit answers every case, the lift goes through to a
// pure Rust crate.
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

TEST(AppLiftCli, BlockersChangeNothingAndAStoppedCommitIsCheckedAgain) {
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
  // The lift builds the front door in its own target folder; the one the last CLI front door
  // built in keeps clap from being compiled again.
  const LentTarget app_target("cli-front-door", repo / "rust/app/target");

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
  EXPECT_TRUE(blockers[2].as_string().starts_with("5 families the ledger cannot prove complete"))
      << blockers[2].as_string();
  EXPECT_NE(blockers[2].as_string().find("--repo " + repo.string() + "`"), std::string::npos)
      << blockers[2].as_string();
  EXPECT_EQ(snapshot(repo / "rust/app"), before) << "a refused lift changes no file";
  EXPECT_FALSE(fs::exists(repo / "rust/audit.jsonl"));

  // A journal naming a checked copy that never passed the checks (the front door as it is, still
  // falling back to the original): the checks run again before the commit is finished, refuse
  // it, and nothing is copied or removed.
  const fs::path temp = scratch.path() / "tmp";
  const fs::path stage = temp / "zelvane-lift-stopped";
  fs::create_directories(stage / "rust/app");
  for (const fs::directory_entry& entry : fs::directory_iterator(repo / "rust/app"))
    if (entry.path().filename() != "target")
      fs::copy(entry.path(), stage / "rust/app" / entry.path().filename(),
               fs::copy_options::recursive);
  write_file(stage / "rust/app/src/note.rs", "// lifted\n");
  write_file(repo / "rust/app/src/stale.rs", "// left by the original front door\n");
  write_file(repo / "rust/lift-commit.json", "{\"stage\":\"" + stage.string() +
                                                 "\",\"library\":false,\"copied\":true,"
                                                 "\"syncs\":[[\"" +
                                                 (stage / "rust/app").string() + "\",\"" +
                                                 (repo / "rust/app").string() + "\"]]}");
  BinaryOptions in_temp = options;
  in_temp.env["TMPDIR"] = temp.string();
  const BinaryRun resumed = run_zelvane({"app", "lift", repo.string(), "--json"}, in_temp);
  ASSERT_EQ(resumed.exit_code, 1) << resumed.out << resumed.err;
  const json::Value refused = json::parse(resumed.out);
  EXPECT_FALSE(refused.find("lifted")->as_bool());
  const json::Array& why = refused.find("blockers")->as_array();
  ASSERT_FALSE(why.empty());
  EXPECT_EQ(why.back().as_string(),
            "a lift stopped part way and its checked copy no longer passes: restore rust/ from "
            "version control, delete rust/lift-commit.json, and lift again");
  EXPECT_FALSE(fs::exists(repo / "rust/app/src/note.rs"));
  EXPECT_TRUE(fs::exists(repo / "rust/app/src/stale.rs"));
  EXPECT_TRUE(fs::exists(repo / "rust/lift-commit.json"));
  EXPECT_TRUE(fs::exists(stage));
  EXPECT_FALSE(fs::exists(repo / "rust/audit.jsonl"));
}

// A Rust unit answers slugify's one recorded command: the lift stages, checks and commits a front
// door that no longer knows the original, whose recorded-cases test passes under cargo.
TEST(AppLiftCli, LiftsAFrontDoorWhoseEveryCaseIsAnsweredInRust) {
  if (!find_program("python3") || !fs::exists(source_path("deps/python-packages/slugify")))
    GTEST_SKIP() << "needs python3 and scripts/install-deps";
  ScratchDir scratch;
  const CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = fs::canonical(scratch.path()) / "repo";
  const std::string program = source_path("deps/python-packages/bin/slugify").string();
  write_file(repo / "README.md", "# slugify\n\n```sh\nslugify \"Hello World\"\n```\n");
  write_file(repo / "slugify", "#!/bin/sh\nPYTHONPATH='" +
                                   source_path("deps/python-packages").string() +
                                   "' exec python3 '" + program + "' \"$@\"\n");
  fs::permissions(repo / "slugify", fs::perms::owner_all);
  const BinaryOptions options = cargo.options;
  auto ok = [&](const std::vector<std::string>& args) {
    const BinaryRun run = run_zelvane(args, options);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    return run.exit_code == 0;
  };
  ASSERT_TRUE(ok(
      {"app", "record", repo.string(), "--no-traps", "--name", "lift37 slug", "--", "./slugify"}));
  ASSERT_TRUE(ok({"app", "front-door", repo.string(), "--no-check"}));
  // The front door builds in its own target folder; the one the last CLI front door built in keeps
  // its dependencies (clap, and trycmd for the lifted crate's test) from being compiled again.
  const LentTarget app_target("cli-front-door", repo / "rust/app/target");
  const fs::path unit = repo / "rust/slug-rs";
  write_file(unit / "Cargo.toml",
             "[package]\nname = \"lift37-slug-rs\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
  write_file(unit / "src/lib.rs", "pub mod port;\n");
  write_file(unit / "src/port.rs",
             "/// Lower-cases `text` and joins its runs of letters and digits with \"-\".\n"
             "pub fn slugify(text: &str) -> String {\n"
             "    text.split(|c: char| !c.is_alphanumeric())\n"
             "        .filter(|word| !word.is_empty())\n"
             "        .map(str::to_lowercase)\n"
             "        .collect::<Vec<_>>()\n"
             "        .join(\"-\")\n"
             "}\n");
  ASSERT_TRUE(ok({"app", "wire", repo.string(), "slug", "--command", "lift37 slug", "--skip-gate",
                  "--no-check"}));
  write_file(repo / "rust/app/src/units/lift37_slug.rs",
             "use std::ffi::OsString;\n"
             "use std::process::ExitCode;\n\n"
             "use clap::ArgMatches;\n\n"
             "pub fn run(_command: &str, matches: &ArgMatches) -> ExitCode {\n"
             "    let words: Vec<String> = matches\n"
             "        .get_many::<OsString>(\"args\")\n"
             "        .map(|values| values.map(|v| v.to_string_lossy().into_owned()).collect())\n"
             "        .unwrap_or_default();\n"
             "    println!(\"{}\", lift37_slug_rs::port::slugify(&words.join(\" \")));\n"
             "    ExitCode::SUCCESS\n"
             "}\n");

  // The obligations no recorded case shows still block, and say how to unblock them.
  const BinaryRun blocked = run_zelvane({"app", "lift", repo.string(), "--json"}, options);
  ASSERT_EQ(blocked.exit_code, 1) << blocked.out << blocked.err;
  const json::Value refusal = json::parse(blocked.out);
  const json::Array& left = refusal.find("blockers")->as_array();
  ASSERT_EQ(left.size(), 1u) << blocked.out;
  // The exports are complete (the package's `__all__`); the five other families are attested.
  EXPECT_TRUE(left[0].as_string().starts_with("5 families the ledger cannot prove complete"))
      << left[0].as_string();
  ASSERT_TRUE(ok({"obligations", "attest", "command", "flag", "route", "env", "error-path",
                  "--reason", "a one-command tool", "--repo", repo.string()}));

  const BinaryRun lifted = run_zelvane({"app", "lift", repo.string(), "--json"}, options);
  ASSERT_EQ(lifted.exit_code, 0) << lifted.out << lifted.err;
  const json::Value outcome = json::parse(lifted.out);
  EXPECT_TRUE(outcome.find("lifted")->as_bool());
  for (const json::Value& item : outcome.find("checklist")->as_array())
    EXPECT_NE(item.find("mark")->as_string(), "fail") << item.find("name")->as_string();
  EXPECT_TRUE(outcome.find("stage")->is_null());
  const json::Value* replay = outcome.find("replay");
  EXPECT_EQ(replay->find("passed")->as_i64(), 1) << lifted.out;
  EXPECT_EQ(replay->find("total")->as_i64(), 1) << lifted.out;

  const fs::path app = repo / "rust/app";
  EXPECT_FALSE(fs::exists(app / "src/original.rs"));
  EXPECT_EQ(read_file(app / "src/main.rs").find("original"), std::string::npos);
  EXPECT_NE(read_file(app / "zelvane.json").find("\"lifted\": true"), std::string::npos);
  EXPECT_TRUE(fs::exists(repo / "slugify")) << "the hidden original is back";
  EXPECT_FALSE(fs::exists(repo / "rust/lift-commit.json"));
  EXPECT_NE(read_file(repo / "rust/audit.jsonl").find("\"command\":\"app lift\""),
            std::string::npos);

  // The lifted crate is an ordinary one: formatted, clean under clippy, and its recorded-cases
  // test passes without the original.
  fs::rename(repo / "slugify", scratch.path() / "slugify");
  // In the crate's own target folder, as a user runs them there: the lift's checks built its
  // dependencies (trycmd) there already.
  BinaryOptions in_app = options;
  in_app.cwd = app;
  in_app.env["CARGO_TARGET_DIR"] = (app / "target").string();
  for (const char* line :
       {"cargo fmt --check", "cargo clippy --quiet -- -D warnings", "cargo test --quiet"}) {
    const BinaryRun run = run_shell(line, in_app);
    EXPECT_EQ(run.exit_code, 0) << line << "\n" << run.out << run.err;
  }
}

}  // namespace
}  // namespace zelvane::testing
