#include "packaging/package_workflow.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::packaging {
namespace {

namespace fs = std::filesystem;

TEST(PackageWorkflow, StemKeepsLettersAndDigits) {
  EXPECT_EQ(workflow_stem("@scope/my.pkg"), "scope-my-pkg");
  EXPECT_EQ(workflow_stem("My_Pkg2"), "My-Pkg2");
}

TEST(PackageWorkflow, WorkingFolderAndNoteFollowTheRepositoryRoot) {
  testing::ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  const fs::path out = repo / "rust/units/x/package";
  fs::create_directories(out);

  // No `.git` anywhere above: the output folder is taken as the root.
  Workflow alone = wheels_workflow("demo", "1.0.0", "demo", out);
  EXPECT_NE(std::get<Contents>(alone.file.body).bytes.find("    working-directory: .\n"),
            std::string::npos);
  EXPECT_EQ(alone.note, "CI: .github/workflows/demo-wheels.yml assumes " + out.string() +
                            " is the repository root; move it to the repository's "
                            ".github/workflows/ and set `working-directory` to this folder.");

  fs::create_directories(repo / ".git");
  Workflow nested = wheels_workflow("demo", "1.0.0", "demo", out);
  EXPECT_NE(std::get<Contents>(nested.file.body)
                .bytes.find("    working-directory: rust/units/x/package\n"),
            std::string::npos);
  EXPECT_NE(std::get<Contents>(nested.file.body)
                .bytes.find("          path: rust/units/x/package/dist\n"),
            std::string::npos);
  EXPECT_EQ(nested.note, "CI: move .github/workflows/demo-wheels.yml to " + repo.string() +
                             "/.github/workflows/ (GitHub runs workflows only from there); it "
                             "builds every platform and uploads the packages as artifacts.");

  testing::write_file(out / ".git", "gitdir: elsewhere\n");
  EXPECT_EQ(find_working_folder(out).relative, ".");
  EXPECT_EQ(find_working_folder(out).root, out);
}

TEST(PackageWorkflow, WheelsWorkflowText) {
  testing::ScratchDir scratch;
  const fs::path out = scratch.path() / "repo/pkg";
  fs::create_directories(scratch.path() / "repo/.git");
  const Workflow workflow = wheels_workflow("my-pkg", "1.2.0", "mypkg.core", out);
  EXPECT_EQ(workflow.file.path, ".github/workflows/my-pkg-wheels.yml");
  testing::expect_golden("src/packaging/testdata/wheels-workflow.yml",
                         std::get<Contents>(workflow.file.body).bytes);
}

TEST(PackageWorkflow, NapiWorkflowText) {
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path() / "repo/rust/my-port";
  fs::create_directories(scratch.path() / "repo/.git");
  const Workflow workflow =
      napi_npm_workflow("@scope/my.pkg", "1.2.0", "my-port", crate, crate / "package");
  EXPECT_EQ(workflow.file.path, ".github/workflows/scope-my-pkg-npm.yml");
  testing::expect_golden("src/packaging/testdata/napi-npm-workflow.yml",
                         std::get<Contents>(workflow.file.body).bytes);
}

TEST(PackageWorkflow, CliWorkflowText) {
  testing::ScratchDir scratch;
  const fs::path door = scratch.path() / "repo/rust/app";
  fs::create_directories(scratch.path() / "repo/.git");
  const Workflow workflow =
      cli_npm_workflow("@scope/my.pkg", "1.2.0", "tool", door, door / "package");
  EXPECT_EQ(workflow.file.path, ".github/workflows/scope-my-pkg-npm.yml");
  EXPECT_EQ(workflow.note, "CI: move .github/workflows/scope-my-pkg-npm.yml to " +
                               (scratch.path() / "repo").string() +
                               "/.github/workflows/ (GitHub runs workflows only from there); it "
                               "builds the binary on every platform and uploads the packed "
                               "tarballs as artifacts.");
  testing::expect_golden("src/packaging/testdata/cli-npm-workflow.yml",
                         std::get<Contents>(workflow.file.body).bytes);
  EXPECT_THROW(cli_npm_workflow("x", "1.0.0", "tool", "relative/app", "/abs/out"), Error);
}

TEST(PackageWorkflow, RelativePathBetween) {
  EXPECT_EQ(relative_path_between("/a/b", "/a/b/package"), "..");
  EXPECT_EQ(relative_path_between("/a/b/c", "/a/x"), "../b/c");
  EXPECT_EQ(relative_path_between("/a", "/a"), ".");
  EXPECT_EQ(relative_path_between("", ""), ".");
  EXPECT_EQ(relative_path_between("a", ""), std::nullopt);
  EXPECT_EQ(relative_path_between("x/y", "z/y"), std::nullopt);
}

}  // namespace
}  // namespace zelvane::packaging
