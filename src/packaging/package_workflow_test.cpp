/*
 * Checks the generated CI workflows at three levels: small facts such as names, notes and relative
 * paths, the full text against golden files, and the structure a YAML parser sees. Most tests
 * build a scratch repository whose `.git` folder decides which working directory the workflow
 * names. A deliberate change to a workflow's text therefore touches its golden file, and a change
 * to its jobs or steps also touches the expected parser output.
 */
#include "packaging/package_workflow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::packaging {
namespace {

namespace fs = std::filesystem;

TEST(PackageWorkflow, StemKeepsLettersAndDigits) {
  EXPECT_EQ(workflow_stem("@scope/my.pkg"), "scope-my-pkg");
  // An underscore is replaced as well, while the case of letters is kept.
  EXPECT_EQ(workflow_stem("My_Pkg2"), "My-Pkg2");
}

TEST(PackageWorkflow, WorkingFolderAndNoteFollowTheRepositoryRoot) {
  testing::ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  const fs::path out = repo / "rust/units/x/package";
  fs::create_directories(out);

  // No `.git` anywhere above: the output folder is taken as the root.
  Workflow alone = wheels_workflow("demo", "1.0.0", "demo", out);
  // The leading spaces and the newline are part of the search, so the indentation and the whole
  // value are pinned; a longer path starting with "." would not match.
  EXPECT_NE(std::get<Contents>(alone.file.body).bytes.find("    working-directory: .\n"),
            std::string::npos);
  EXPECT_EQ(alone.note, "CI: .github/workflows/demo-wheels.yml assumes " + out.string() +
                            " is the repository root; move it to the repository's "
                            ".github/workflows/ and set `working-directory` to this folder.");

  // The same call now finds a root four levels above the output folder, so the path and the note
  // both change.
  fs::create_directories(repo / ".git");
  Workflow nested = wheels_workflow("demo", "1.0.0", "demo", out);
  EXPECT_NE(std::get<Contents>(nested.file.body)
                .bytes.find("    working-directory: rust/units/x/package\n"),
            std::string::npos);
  // GitHub applies the default working directory to `run` steps only, so the path of an upload
  // step has to be spelled from the repository root.
  EXPECT_NE(std::get<Contents>(nested.file.body)
                .bytes.find("          path: rust/units/x/package/dist\n"),
            std::string::npos);
  EXPECT_EQ(nested.note, "CI: move .github/workflows/demo-wheels.yml to " + repo.string() +
                             "/.github/workflows/ (GitHub runs workflows only from there); it "
                             "builds every platform and uploads the packages as artifacts.");

  // Git also uses a `.git` file, as in linked worktrees and submodules. It counts like the folder,
  // and being nearer it wins over the one in `repo`.
  testing::write_file(out / ".git", "gitdir: elsewhere\n");
  EXPECT_EQ(find_working_folder(out).relative, ".");
  EXPECT_EQ(find_working_folder(out).root, out);
}

TEST(PackageWorkflow, WheelsWorkflowText) {
  testing::ScratchDir scratch;
  const fs::path out = scratch.path() / "repo/pkg";
  // Only the repository's `.git` is created; the output folder itself does not exist, and the
  // lookup has to work from its path all the same.
  fs::create_directories(scratch.path() / "repo/.git");
  // The package name and the import name differ, so swapping the two would show up in the golden
  // text.
  const Workflow workflow = wheels_workflow("my-pkg", "1.2.0", "mypkg.core", out);
  EXPECT_EQ(workflow.file.path, ".github/workflows/my-pkg-wheels.yml");
  testing::expect_golden("src/packaging/testdata/wheels-workflow.yml",
                         std::get<Contents>(workflow.file.body).bytes);
}

TEST(PackageWorkflow, NapiWorkflowText) {
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path() / "repo/rust/my-port";
  fs::create_directories(scratch.path() / "repo/.git");
  // The package lies inside the crate, which makes the crate ".." as seen from the output folder.
  const Workflow workflow =
      napi_npm_workflow("@scope/my.pkg", "1.2.0", "my-port", crate, crate / "package");
  // The scoped name reaches the file name through its stem: no "@", with "/" and "." turned into
  // "-".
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
  // A relative front door and an absolute output folder share no start, so no relative path can
  // join them and the call throws.
  EXPECT_THROW(cli_npm_workflow("x", "1.0.0", "tool", "relative/app", "/abs/out"), Error);
}

// The three workflows read by a YAML parser as GitHub reads them: per job, its runner, the keys of
// its first matrix line and its steps (the action, or the first word of each command line).
TEST(PackageWorkflowYaml, WorkflowsParseAndNameTheirBuildSteps) {
  const fs::path site = testing::source_path("deps/python-packages");
  // The parser is an optional dependency, so its absence skips the test instead of failing it.
  if (!fs::is_directory(site / "yaml"))
    GTEST_SKIP() << "PyYAML is not installed in deps/python-packages: run scripts/install-deps";
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path() / "repo/rust/my-port";
  fs::create_directories(scratch.path() / "repo/.git");
  // The order here is the order of the blocks in the expected output below.
  const Workflow workflows[] = {
      wheels_workflow("my-pkg", "1.2.0", "mypkg.core", crate / "package"),
      napi_npm_workflow("my-pkg", "1.2.0", "my-port", crate, crate / "package"),
      cli_npm_workflow("my-pkg", "1.2.0", "tool", crate, crate / "package"),
  };
  // With `-c`, the file names appended below arrive as `sys.argv[1:]`. PyYAML follows YAML 1.1,
  // where a bare `on` is a boolean, so the trigger section is found under the key `True`. A job
  // without a matrix falls back to one empty entry and prints `1 []`.
  std::vector<std::string> args = {
      "python3", "-c",
      "import sys, yaml\n"
      "for name in sys.argv[1:]:\n"
      "    doc = yaml.safe_load(open(name))\n"
      "    print(doc['name'], doc[True]['push']['tags'], "
      "doc['defaults']['run']['working-directory'])\n"
      "    for job, body in doc['jobs'].items():\n"
      "        matrix = body.get('strategy', {}).get('matrix', {}).get('include', [{}])\n"
      "        steps = [s.get('uses') or s['run'].split()[0] + ('...' if '\\n' in s['run'].strip() "
      "else '')\n"
      "                 for s in body['steps']]\n"
      "        print(' ', job, body['runs-on'], len(matrix), sorted(matrix[0]), steps)\n"};
  // The bound must match the number of workflows in the array above.
  for (size_t i = 0; i < 3; ++i) {
    const fs::path file = scratch.path() / ("w" + std::to_string(i) + ".yml");
    testing::write_file(file, std::get<Contents>(workflows[i].file.body).bytes);
    args.push_back(file.string());
  }
  testing::BinaryOptions options;
  // Lets the interpreter import `yaml` from the dependency folder without a system-wide
  // installation.
  options.env["PYTHONPATH"] = site.string();
  // `env` finds `python3` on the PATH, which is why the interpreter's name is the first argument.
  const testing::BinaryRun parsed = testing::run_program("/usr/bin/env", args, options);
  ASSERT_EQ(parsed.exit_code, 0) << parsed.err;
  // Each job line gives the runner, the number of matrix entries, the sorted keys of the first
  // entry and the steps. A command with "..." spans several lines: `python...` is a multi-line
  // script, while `cargo` is a single line. The CLI workflow is triggered by tags that start with
  // the package name, the other two by plain `v*` tags.
  EXPECT_EQ(parsed.out,
            "my-pkg wheels ['v*'] rust/my-port/package\n"
            "  wheels ${{ matrix.os }} 5 ['check', 'os', 'target'] ['actions/checkout@v4', "
            "'actions/setup-python@v5', 'PyO3/maturin-action@v1', 'python...', "
            "'actions/upload-artifact@v4']\n"
            "  sdist ubuntu-latest 1 [] ['actions/checkout@v4', 'PyO3/maturin-action@v1', "
            "'actions/upload-artifact@v4']\n"
            "my-pkg npm packages ['v*'] rust/my-port/package\n"
            "  build ${{ matrix.os }} 5 ['check', 'key', 'lib', 'os', 'target'] "
            "['actions/checkout@v4', 'actions/setup-node@v4', 'rustup', 'cargo', 'cp', 'node', "
            "'actions/upload-artifact@v4']\n"
            "  pack ubuntu-latest 1 [] ['actions/checkout@v4', 'actions/setup-node@v4', "
            "'actions/download-artifact@v4', 'for...', 'actions/upload-artifact@v4']\n"
            "my-pkg npm packages ['my-pkg-v*'] rust/my-port/package\n"
            "  build ${{ matrix.os }} 5 ['exe', 'key', 'os', 'target'] ['actions/checkout@v4', "
            "'rustup', 'cargo', 'mkdir...', 'actions/upload-artifact@v4']\n"
            "  pack ubuntu-latest 1 [] ['actions/checkout@v4', 'actions/setup-node@v4', "
            "'actions/download-artifact@v4', 'for...', 'actions/upload-artifact@v4']\n");
}

TEST(PackageWorkflow, RelativePathBetween) {
  EXPECT_EQ(relative_path_between("/a/b", "/a/b/package"), "..");
  // The common start is /a; the one base component left, x, gives "..", and the rest of the
  // target, b/c, follows.
  EXPECT_EQ(relative_path_between("/a/b/c", "/a/x"), "../b/c");
  EXPECT_EQ(relative_path_between("/a", "/a"), ".");
  // Two empty paths are equal, so nothing remains, whereas an empty base against a non-empty
  // target below has no common start.
  EXPECT_EQ(relative_path_between("", ""), ".");
  EXPECT_EQ(relative_path_between("a", ""), std::nullopt);
  EXPECT_EQ(relative_path_between("x/y", "z/y"), std::nullopt);
}

}  // namespace
}  // namespace zelvane::packaging
