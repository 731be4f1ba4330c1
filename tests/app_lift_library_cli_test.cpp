// `zelvane app lift` through the binary on the library front door of the installed semver
// package: while its API is still only in the original, the lift says so and changes nothing;
// once the bridged unit is wired and gated, the lift commits a plain Rust library whose unit
// crate has lost its bindings and whose API answers the recorded cases without the original.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

// Every file under `folder` but build output and the replay report, with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path().filename() == "target") {
      it.disable_recursion_pending();
      continue;
    }
    const fs::path name = it->path().filename();
    if (it->is_regular_file() && name != "Cargo.lock" && name != "replay-report.md")
      files[it->path().lexically_relative(folder).string()] = read_file(it->path());
  }
  return files;
}

TEST(AppLiftLibraryCli, LiftsSemversPublicApiToAPlainRustLibrary) {
  const fs::path package = source_path("deps/npm-samples/node_modules/semver");
  if (!find_program("node") || !fs::exists(package / "package.json"))
    GTEST_SKIP() << "needs node and scripts/install-deps";
  ScratchDir scratch;
  const CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = fs::canonical(scratch.path()) / "semver";
  fs::create_directories(repo);
  fs::copy(package, repo, fs::copy_options::recursive);
  const BinaryOptions& options = cargo.options;
  auto ok = [&](const std::vector<std::string>& args) {
    const BinaryRun run = run_zelvane(args, options);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    return run.exit_code == 0;
  };
  ASSERT_TRUE(ok({"app", "front-door", repo.string(), "--library"}));
  const fs::path app = repo / "rust/app";
  // The front door builds in its own target folder; the one the last semver front door built
  // in keeps its dependencies (napi, serde_json) from being compiled again.
  const LentTarget app_target("semver", app / "target");

  const auto before = snapshot(app);
  const BinaryRun blocked = run_zelvane({"app", "lift", repo.string(), "--json"}, options);
  ASSERT_EQ(blocked.exit_code, 1) << blocked.out << blocked.err;
  const json::Value refusal = json::parse(blocked.out);
  const json::Array& blockers = refusal.find("blockers")->as_array();
  ASSERT_GE(blockers.size(), 2u) << blocked.out;
  EXPECT_EQ(blockers[0].as_string(), "no unit is wired yet: run `zelvane app wire` first");
  EXPECT_EQ(blockers[1].as_string(),
            "2 of 2 exports are still only in the original (internal/: compareIdentifiers, "
            "internal/: rcompareIdentifiers): wire their units");
  EXPECT_EQ(snapshot(app), before) << "a refused lift changes no file";

  // The unit of the public API: bridged, recorded, ported, built and wired.
  ASSERT_TRUE(ok({"bridge", repo.string(), "internal/", "--name", "liftlib-semver-rs"}));
  const fs::path crate = repo / "rust/liftlib-semver-rs";
  write_file(scratch.path() / "inputs.jsonl",
             "{\"fn\": \"compareIdentifiers\", \"args\": [\"10\", \"9\"]}\n"
             "{\"fn\": \"compareIdentifiers\", \"args\": [\"alpha\", \"1\"]}\n"
             "{\"fn\": \"rcompareIdentifiers\", \"args\": [\"a\", \"b\"]}\n");
  ASSERT_TRUE(ok({"record", crate.string(), "--count", "0", "--inputs",
                  (scratch.path() / "inputs.jsonl").string()}));
  fs::copy_file(source_path("tests/fixtures/semver-identifiers-port/port.rs"),
                crate / "src/port.rs", fs::copy_options::overwrite_existing);
  ASSERT_TRUE(ok({"build", crate.string()}));
  ASSERT_TRUE(ok({"app", "wire", repo.string(), "liftlib-semver"}));
  ASSERT_TRUE(ok({"obligations", "waive", "export:*", "env:*", "error:*", "--reason",
                  "the public API is internal/", "--repo", repo.string()}));
  ASSERT_TRUE(ok({"obligations", "attest", "export", "command", "flag", "route", "env",
                  "error-path", "--reason", "a library", "--repo", repo.string()}));

  const BinaryRun lifted = run_zelvane({"app", "lift", repo.string(), "--json"}, options);
  ASSERT_EQ(lifted.exit_code, 0) << lifted.out << lifted.err;
  const json::Value outcome = json::parse(lifted.out);
  EXPECT_TRUE(outcome.find("lifted")->as_bool());
  std::map<std::string, std::string> marks;
  for (const json::Value& item : outcome.find("checklist")->as_array()) {
    EXPECT_NE(item.find("mark")->as_string(), "fail") << lifted.out;
    marks[item.find("name")->as_string()] = item.find("mark")->as_string();
  }
  EXPECT_FALSE(marks.contains("no original")) << lifted.out;
  EXPECT_EQ(marks["original package"], "pass") << lifted.out;
  EXPECT_EQ(marks["replay"], "pass") << lifted.out;
  EXPECT_TRUE(outcome.find("binary")->is_null());
  EXPECT_TRUE(outcome.find("replay")->is_null());
  const std::string removed = json::to_string(*outcome.find("removed"));
  for (const char* file :
       {"rust/liftlib-semver-rs/build.rs", "rust/liftlib-semver-rs/index.cjs",
        "rust/liftlib-semver-rs/liftlib_semver_rs.node", "rust/liftlib-semver-rs/src/js.rs"})
    EXPECT_NE(removed.find(file), std::string::npos) << file << " in " << removed;
  EXPECT_EQ(read_file(crate / "src/lib.rs"), "pub mod port;\n");
  EXPECT_EQ(read_file(crate / "Cargo.toml").find("napi"), std::string::npos);
  EXPECT_EQ(read_file(app / "src/lib.rs"),
            "//! `semver`'s public API in Rust. Written by `zelvane app lift`: every unit is a "
            "plain\n//! Rust library here.\n\npub use liftlib_semver_rs::port as internal;\n");
  EXPECT_FALSE(fs::exists(repo / "rust/lift-commit.json"));
  // The lift checks the unit in the target folder its gate built in, not in a folder of its own
  // where every dependency would be built again.
  EXPECT_FALSE(fs::exists(crate / "target")) << "the lift built the unit's dependencies again";
  EXPECT_NE(read_file(repo / "rust/audit.jsonl").find("\"command\":\"app lift\""),
            std::string::npos);

  // The lifted API answers the recorded cases from Rust, with the original's sources moved away,
  // and its crate is clean for the formatter and clippy.
  fs::rename(repo / "internal", scratch.path() / "internal");
  const fs::path user = scratch.path() / "liftlib-user";
  write_file(user / "Cargo.toml",
             "[package]\nname = \"liftlib-user\"\nversion = \"0.1.0\"\nedition = \"2024\"\n\n"
             "[dependencies]\nsemver = { path = \"" +
                 app.string() + "\" }\nserde_json = \"1\"\n\n[workspace]\n");
  write_file(user / "src/lib.rs",
             "#[test]\nfn recorded_cases() {\n"
             "    use semver::internal::{compare_identifiers, rcompare_identifiers};\n"
             "    assert_eq!(compare_identifiers(\"10\".into(), \"9\".into()), Ok(1.into()));\n"
             "    assert_eq!(compare_identifiers(\"alpha\".into(), \"1\".into()), Ok(1.into()));\n"
             "    assert_eq!(rcompare_identifiers(\"a\".into(), \"b\".into()), Ok(1.into()));\n"
             "}\n");
  BinaryOptions in_user = options;
  in_user.cwd = user;
  in_user.env["CARGO_TARGET_DIR"] = (app / "target").string();
  const BinaryRun used = run_shell("cargo test --quiet", in_user);
  EXPECT_EQ(used.exit_code, 0) << used.out << used.err;
  BinaryOptions in_app = in_user;
  in_app.cwd = app;
  for (const char* line : {"cargo fmt --check", "cargo clippy --quiet -- -D warnings"}) {
    const BinaryRun run = run_shell(line, in_app);
    EXPECT_EQ(run.exit_code, 0) << line << "\n" << run.out << run.err;
  }
}

}  // namespace
}  // namespace zelvane::testing
