/*
 * Checks program_stem on single words and app_command_names on small repositories built in a
 * scratch directory. The expected value is the whole vector, so the tests fix the order of the
 * names and the absence of duplicates along with the names themselves. Manifests and folders are
 * written before the call, because the names are read from disk during it.
 */
#include "app_compare/command_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/scratch.h"
#include "support/file_tree.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Only the last extension goes, so "archive.tar.gz" keeps ".tar". A closing "/" or "/." does not
// count as a component, hence "dir" for both, while ".." is no file name and gives an empty stem.
// "ÜBER.sh" needs lower-casing beyond ASCII.
TEST(ProgramStem, TakesTheLastComponentWithoutItsExtension) {
  struct Case {
    const char* word;
    const char* want;
  } cases[] = {
      {"mytool", "mytool"},
      {"tools/MyTool.py", "mytool"},
      {"./bin/app-cli", "app-cli"},
      {"archive.tar.gz", "archive.tar"},
      {".hidden", ".hidden"},
      {"a.", "a"},
      {"dir/", "dir"},
      {"dir/.", "dir"},
      {"", ""},
      {"/", ""},
      {"..", ""},
      {"a/..", ""},
      {"ÜBER.sh", "über"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(program_stem(c.word), c.want) << c.word;
}

TEST(AppCommandNames, GivenNameAndCommandWords) {
  ScratchDir repo("names");
  // These folders must exist for "mypkg-folder" and "dist" to drop out; "mypkg" has no folder here
  // and stays a name.
  fs::create_directories(repo.path() / "mypkg-folder");
  fs::create_directories(repo.path() / "dist");
  struct Case {
    std::optional<std::string> name;
    Names words;
    Names want;
  } cases[] = {
      {"MyApp", {}, {"myapp"}},
      {"python", {}, {}},
      {std::nullopt, {"python", "tools/mytool.py"}, {"mytool"}},
      {std::nullopt, {"./bin/app-cli"}, {"app-cli"}},
      {std::nullopt, {"-m", "mypkg"}, {"mypkg"}},
      {std::nullopt, {"-m", "mypkg-folder"}, {}},  // a folder of the repository
      {std::nullopt, {"node", "dist"}, {}},
      {"tool", {"tool.py", "Tool"}, {"tool"}},  // each name once
      // The variables `env` sets are not programs.
      {std::nullopt,
       {"env", "PYTHONPATH=/opt/venv/site-packages", "python", "-m", "mypkg"},
       {"mypkg"}},
  };
  // The message shows the last word, and the test for empty() guards back(), which is undefined on
  // the empty word lists of the first two cases.
  for (const Case& c : cases)
    EXPECT_EQ(app_command_names(repo.path(), c.words, c.name), c.want)
        << (c.words.empty() ? "" : c.words.back());
}

// A text `bin` takes the package name without its scope, "@acme/widget" giving "widget", and a
// byte order mark before the JSON changes nothing. An object gives its keys, and then the name "x"
// is not added.
TEST(AppCommandNames, PackageJsonBin) {
  struct Case {
    const char* manifest;
    Names want;
  } cases[] = {
      {R"({"name": "@acme/widget", "bin": "cli.js"})", {"widget"}},
      {"\xEF\xBB\xBF{\"name\": \"@acme/widget\", \"bin\": \"cli.js\"}", {"widget"}},
      {R"({"name": "x", "bin": {"wdg": "a.js", "widget-admin": "b.js"}})", {"wdg", "widget-admin"}},
      {R"({"bin": "cli.js"})", {}},
      {R"({"name": "x", "bin": ["cli.js"]})", {}},
      {R"({"name": "x", "bin": )", {}},  // not JSON: no names and no error
  };
  for (const Case& c : cases) {
    ScratchDir repo("names");
    testing::write_file(repo.path() / "package.json", c.manifest);
    EXPECT_EQ(app_command_names(repo.path(), {}, std::nullopt), c.want) << c.manifest;
  }
}

// "Tool" and "tool" come from two tables but count once, at the place of the first. In `cmd/` only
// folders give names, so README does not; in `bin/` the folder `lib` gives none, yet the link
// `exe/linked` counts although it leads to a folder. No "run" is expected from run.sh.
TEST(AppCommandNames, ManifestsAndExecutableFoldersInOrder) {
  ScratchDir repo("names");
  testing::write_file(repo.path() / "pyproject.toml",
                      "[project.scripts]\nTool = \"pkg:main\"\nzeta = \"pkg:z\"\n"
                      "[tool.poetry.scripts]\ntool = \"pkg:main\"\nalpha = \"pkg:a\"\n");
  testing::write_file(repo.path() / "bin/run.sh");
  testing::write_file(repo.path() / "bin/Build.ps1");
  fs::create_directories(repo.path() / "bin/lib");
  fs::create_directories(repo.path() / "cmd/server");
  fs::create_directories(repo.path() / "cmd/cli");
  testing::write_file(repo.path() / "cmd/README");
  testing::write_file(repo.path() / "exe/zed");
  fs::create_directory_symlink(repo.path() / "cmd/cli", repo.path() / "exe/linked");
  EXPECT_EQ(app_command_names(repo.path(), {}, std::nullopt),
            (Names{"tool", "zeta", "alpha", "cli", "server", "build", "linked", "zed"}));
}

// The table header is never closed, so the file is not valid TOML; the result is an empty list,
// not an exception.
TEST(AppCommandNames, BrokenPyprojectAddsNothing) {
  ScratchDir repo("names");
  testing::write_file(repo.path() / "pyproject.toml", "[project.scripts\n");
  EXPECT_EQ(app_command_names(repo.path(), {}, std::nullopt), Names{});
}

}  // namespace
}  // namespace zelvane::app_record
