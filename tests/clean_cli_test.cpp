// `zelvane clean` on a scratch CARGO_TARGET_DIR: what it prints and what it leaves.
#include <gtest/gtest.h>

#include <fstream>

#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// A target folder holding one 5-byte build file and the owners file.
struct TargetFixture {
  ScratchDir scratch;
  fs::path dir = scratch.path() / "target";
  BinaryOptions options;

  TargetFixture() {
    fs::create_directories(dir / "debug");
    std::ofstream(dir / "debug" / "lib.rlib") << "12345";
    std::ofstream(dir / "owners.json") << "{}";
    options.env = {{"CARGO_TARGET_DIR", dir.string()}};
    options.unset_env = {"NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE"};
  }
};

TEST(CleanCli, DryRunJsonReportsAndRemovesNothing) {
  TargetFixture target;
  const BinaryRun run = run_zelvane({"clean", "--dry-run", "--json"}, target.options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // 5 bytes of build output and the 2 of the owners file.
  EXPECT_EQ(run.out, "{\n  \"dir\": \"" + target.dir.string() +
                         "\",\n  \"bytes\": 7,\n  \"removed\": false,\n  \"from_env\": true,\n"
                         "  \"exists\": true\n}\n");
  EXPECT_TRUE(fs::exists(target.dir / "debug" / "lib.rlib"));
}

TEST(CleanCli, TextLines) {
  TargetFixture target;
  // The CARGO_TARGET_DIR refusal wins over "would remove".
  const BinaryRun dry = run_zelvane({"clean", "--dry-run"}, target.options);
  EXPECT_EQ(dry.exit_code, 0);
  EXPECT_TRUE(dry.out.starts_with(target.dir.string() + " (")) << dry.out;
  EXPECT_TRUE(
      dry.out.ends_with(") is CARGO_TARGET_DIR, which other cargo projects may share; "
                        "pass --force to remove it\n"))
      << dry.out;
  const BinaryRun would = run_zelvane({"clean", "--dry-run", "--force"}, target.options);
  EXPECT_EQ(would.out, "would remove " + target.dir.string() + " (7 B)\n");
  EXPECT_TRUE(fs::exists(target.dir / "debug" / "lib.rlib"));

  const BinaryRun removed = run_zelvane({"clean", "--force"}, target.options);
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(removed.out, "Removed " + target.dir.string() + " (7 B)\n");
  EXPECT_FALSE(fs::exists(target.dir / "debug"));
  EXPECT_TRUE(fs::exists(target.dir / "owners.json"));

  fs::remove_all(target.dir);
  const BinaryRun missing = run_zelvane({"clean"}, target.options);
  EXPECT_EQ(missing.exit_code, 0);
  EXPECT_EQ(missing.out, "nothing to remove: " + target.dir.string() + " does not exist\n");
  const BinaryRun missing_json = run_zelvane({"clean", "--json"}, target.options);
  EXPECT_EQ(missing_json.out, "{\n  \"dir\": \"" + target.dir.string() +
                                  "\",\n  \"bytes\": 0,\n  \"removed\": false,\n"
                                  "  \"from_env\": true,\n  \"exists\": false\n}\n");
}

TEST(CleanCli, ALinkAsTheTargetFolderIsRefusedAndItsFolderKept) {
  TargetFixture target;
  const fs::path link = target.scratch.path() / "link";
  fs::create_directory_symlink(target.dir, link);
  target.options.env["CARGO_TARGET_DIR"] = link.string();
  const std::string message = link.string() + " is a symbolic link to " + target.dir.string() +
                              "; clean empties only a real folder, so nothing was removed";
  for (const auto& args : {std::vector<std::string>{"clean", "--force"},
                           std::vector<std::string>{"clean", "--dry-run", "--force"}}) {
    const BinaryRun run = run_zelvane(args, target.options);
    EXPECT_EQ(run.exit_code, 2) << args.back();
    EXPECT_EQ(run.out, "") << args.back();
    EXPECT_EQ(run.err, "error: " + message + "\n");
  }
  EXPECT_TRUE(fs::exists(target.dir / "debug" / "lib.rlib"));
}

}  // namespace
}  // namespace zelvane::testing
