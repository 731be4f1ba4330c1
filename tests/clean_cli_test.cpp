// `zelvane clean` on a scratch CARGO_TARGET_DIR: what it prints and what it leaves.
#include <gtest/gtest.h>

#include <fstream>

#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCargoTag = "Signature: 8a477f597d28d172789f06886806bc55\n";

// A target folder as cargo leaves it, holding one 5-byte build file, cargo's 44-byte tag and
// the owners file: 51 bytes.
struct TargetFixture {
  ScratchDir scratch;
  fs::path dir = scratch.path() / "target";
  BinaryOptions options;

  TargetFixture() {
    fs::create_directories(dir / "debug");
    std::ofstream(dir / "debug" / "lib.rlib") << "12345";
    std::ofstream(dir / "debug" / ".cargo-lock");
    std::ofstream(dir / "CACHEDIR.TAG") << kCargoTag;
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
  // 5 bytes of build output, the 44 of the tag and the 2 of the owners file.
  EXPECT_EQ(run.out, "{\n  \"dir\": \"" + target.dir.string() +
                         "\",\n  \"bytes\": 51,\n  \"removed\": false,\n  \"from_env\": true,\n"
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
  EXPECT_EQ(would.out, "would remove " + target.dir.string() + " (51 B)\n");
  EXPECT_TRUE(fs::exists(target.dir / "debug" / "lib.rlib"));

  const BinaryRun removed = run_zelvane({"clean", "--force"}, target.options);
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(removed.out, "Removed " + target.dir.string() + " (51 B)\n");
  EXPECT_EQ(removed.err, "");
  EXPECT_FALSE(fs::exists(target.dir / "debug"));
  EXPECT_FALSE(fs::exists(target.dir / "CACHEDIR.TAG"));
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

// CARGO_TARGET_DIR pointed at what is not a cargo target folder: a repository (as `.` in it),
// the root, the home folder, a folder of documents. Forced or not, dry run or not, the clean
// refuses and every file stays.
TEST(CleanCli, RefusesFoldersThatAreNotCargosWhateverTheFlags) {
  ScratchDir scratch;
  const fs::path home = scratch.path() / "home";
  const fs::path repo = scratch.path() / "repo";
  const fs::path documents = scratch.path() / "documents";
  fs::create_directories(home);
  fs::create_directories(repo / ".git");
  fs::create_directories(repo / "src");
  std::ofstream(repo / ".git" / "HEAD") << "ref: refs/heads/main\n";
  std::ofstream(repo / "src" / "main.rs") << "fn main() {}\n";
  // cargo run with CARGO_TARGET_DIR=. leaves its tag and profile folders in the repository.
  std::ofstream(repo / "CACHEDIR.TAG") << kCargoTag;
  fs::create_directories(repo / "debug");
  std::ofstream(repo / "debug" / ".cargo-lock");
  fs::create_directories(documents);
  std::ofstream(documents / "taxes.txt") << "mine";

  struct Case {
    std::string target;  // as the user set CARGO_TARGET_DIR
    fs::path cwd;
    std::vector<std::string> args;
    std::string shown;  // the folder as the refusal names it
    std::string why;
  };
  const std::string tail = "; clean empties only a cargo target folder, so nothing was removed";
  const Case cases[] = {
      {".", repo, {"clean", "--force"}, repo.string() + "/.", " holds a repository (.git)" + tail},
      {".",
       repo,
       {"clean", "--dry-run", "--force"},
       repo.string() + "/.",
       " holds a repository (.git)" + tail},
      {"/", scratch.path(), {"clean", "--dry-run", "--force"}, "/", " is the root folder" + tail},
      {home.string(),
       scratch.path(),
       {"clean", "--force"},
       home.string(),
       " is the home folder" + tail},
      {documents.string(),
       scratch.path(),
       {"clean", "--force"},
       documents.string(),
       " holds no CACHEDIR.TAG written by cargo, so it is not a cargo target folder; clean "
       "removes only what cargo and zelvane put there, so nothing was removed"},
  };
  for (const Case& c : cases) {
    BinaryOptions options;
    options.env = {{"CARGO_TARGET_DIR", c.target}, {"HOME", home.string()}};
    options.cwd = c.cwd;
    const BinaryRun run = run_zelvane(c.args, options);
    EXPECT_EQ(run.exit_code, 2) << c.target << " " << c.args.back();
    EXPECT_EQ(run.out, "") << c.target;
    EXPECT_EQ(run.err, "error: " + c.shown + c.why + "\n");
  }
  for (const fs::path& kept : {repo / ".git" / "HEAD", repo / "src" / "main.rs",
                               repo / "debug" / ".cargo-lock", documents / "taxes.txt"})
    EXPECT_TRUE(fs::exists(kept)) << kept;
}

// A target folder where the user also keeps files of their own: cargo's output goes, theirs
// stays, and the clean says what it kept.
TEST(CleanCli, KeepsTheUsersFilesInATargetFolder) {
  TargetFixture target;
  std::ofstream(target.dir / "notes.txt") << "mine";
  fs::create_directories(target.dir / "release-plans");
  std::ofstream(target.dir / "release-plans" / "q3.md") << "mine";
  const BinaryRun run = run_zelvane({"clean", "--force"}, target.options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("Removed " + target.dir.string())) << run.out;
  EXPECT_EQ(run.err, "note: kept 2 entries that cargo did not write: notes.txt, release-plans\n");
  EXPECT_FALSE(fs::exists(target.dir / "debug"));
  EXPECT_TRUE(fs::exists(target.dir / "notes.txt"));
  EXPECT_TRUE(fs::exists(target.dir / "release-plans" / "q3.md"));
}

}  // namespace
}  // namespace zelvane::testing
