/*
 * Runs `new_app` on scratch folders and reads written files back, then covers the naming rules and
 * the refusals. Errors are compared by their outermost message, so a change of wording in the code
 * needs the same change here.
 */
#include "setup/new_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "base/scratch.h"
#include "json/write.h"
#include "paths/file_io.h"

namespace zelvane::setup {
namespace {

namespace fs = std::filesystem;

// Returns the message of a failed run. "no error" stands for success, so a call that should fail
// but does not shows up as a plain mismatch; an exception of another type is not caught here and
// fails the test.
std::string error_of(const fs::path& dir, const std::optional<std::string>& name) {
  try {
    new_app(dir, name);
  } catch (const Error& error) {
    return error.outermost();
  }
  return "no error";
}

TEST(NewApp, WritesTheEightFilesWithTheNameFilledIn) {
  ScratchDir scratch("new-app");
  // Neither `deep` nor `tool` exists yet, so the missing parents must be created as well.
  const fs::path dir = scratch.path() / "deep" / "tool";
  const NewOutcome outcome = new_app(dir, std::string("calc"));
  EXPECT_EQ(outcome.name, "calc");
  EXPECT_EQ(outcome.files,
            (std::vector<std::string>{"Cargo.toml", "src/main.rs", ".gitignore", "spec/SPEC.md",
                                      "spec/RULES.md", "spec/cases/zelvane.json",
                                      "spec/cases/hello.toml", "spec/cases/hello.stdout"}));
  EXPECT_EQ(paths::read_file_bytes(dir / "spec/cases/zelvane.json"),
            "{\n  \"schema\": \"zelvane/app-cases@1\",\n  \"name\": \"calc\",\n  \"run\": [],\n"
            "  \"timeout_secs\": 30\n}\n");
  EXPECT_EQ(paths::read_file_bytes(dir / "Cargo.toml"),
            "[package]\nname = \"calc\"\nversion = \"0.1.0\"\nedition = \"2024\"\n\n"
            "[dependencies]\n");
  EXPECT_EQ(paths::read_file_bytes(dir / "src/main.rs"),
            "fn main() {\n    eprintln!(\"calc: not written yet, see spec/SPEC.md\");\n"
            "    std::process::exit(1);\n}\n");
  EXPECT_EQ(paths::read_file_bytes(dir / "spec/cases/hello.toml"),
            "bin.name = \"calc\"\nargs = [\"world\"]\nstatus.code = 0\nfs.sandbox = true\n");
  const std::string spec = paths::read_file_bytes(dir / "spec/SPEC.md");
  EXPECT_TRUE(spec.starts_with("# calc\n\nWhat calc does, in a few sentences:")) << spec;
  EXPECT_TRUE(spec.ends_with("not call the app done while a question is open.\n"));

  // `{"dir":"` is 8 characters, and 22 more from the path make 30. This needs a path of at least
  // 22 characters with nothing to escape in that part.
  EXPECT_EQ(json::to_string(new_outcome_json(outcome)).substr(0, 30),
            "{\"dir\":\"" + display_path(dir).substr(0, 22));
  EXPECT_TRUE(new_outcome_text(outcome).starts_with("Made calc in " + display_path(dir) +
                                                    ":\n  Cargo.toml\n  src/main.rs\n"));

  // A second run finds the folder it just filled.
  EXPECT_EQ(
      error_of(dir, std::nullopt),
      display_path(dir) + " has files; `zelvane new` only starts an app in an empty or new folder");
}

TEST(NewApp, TakesTheNameFromTheFolderAndChecksIt) {
  ScratchDir scratch("new-app-names");
  struct Case {
    std::string dir;
    std::optional<std::string> name;
    std::string expected;  // the crate name, or the error
  };
  const std::string bad =
      " is not a crate name: use letters, digits, `-` and `_`, starting with "
      "a letter (pass --name)";
  // A given name wins over the folder's, as `x1` shows. In the last case the name is present but
  // empty, so it is refused rather than replaced by `x5`. The bytes `\xc3\xa9` are one letter in
  // UTF-8, but neither is an ASCII letter.
  const std::vector<Case> cases = {
      {"my-tool/", std::nullopt, "my-tool"},
      {"apps/calc", std::nullopt, "calc"},
      {"x1", std::string("my_tool-2"), "my_tool-2"},
      {"x2", std::string("2fast"), "`2fast`" + bad},
      {"x3", std::string("my.tool"), "`my.tool`" + bad},
      {"x4", std::string("caf\xc3\xa9"), "`caf\xc3\xa9`" + bad},
      {"x5", std::string(""), "``" + bad},
  };
  for (const Case& c : cases) {
    const fs::path dir = scratch.path() / c.dir;
    // `expected` serves both outcomes: the name on success, the message on a throw. If `2fast`
    // were accepted, the returned name would differ from the expected message and the case would
    // still fail.
    try {
      EXPECT_EQ(new_app(dir, c.name).name, c.expected) << c.dir;
    } catch (const Error& error) {
      EXPECT_EQ(error.outermost(), c.expected) << c.dir;
      EXPECT_FALSE(fs::exists(dir)) << c.dir;
    }
  }
}

TEST(NewApp, RefusesFilesAndNonEmptyFoldersBeforeTheName) {
  ScratchDir scratch("new-app-refuse");
  const fs::path hidden = scratch.path() / "hidden";
  // `.git` is the only entry, so a check that skipped hidden names would take this folder for
  // empty.
  fs::create_directories(hidden / ".git");
  EXPECT_EQ(error_of(hidden, std::nullopt),
            display_path(hidden) +
                " has files; `zelvane new` only starts an app in an empty or new folder");
  // The folder is checked before the name.
  EXPECT_EQ(error_of(hidden, std::string("2bad")),
            display_path(hidden) +
                " has files; `zelvane new` only starts an app in an empty or new folder");
  const fs::path file = scratch.path() / "file";
  paths::write_file_bytes(file, "x");
  EXPECT_EQ(error_of(file, std::nullopt), display_path(file) + " is a file");

  // `.` has no name of its own; an empty folder is used as it is.
  const fs::path empty = scratch.path() / "empty";
  fs::create_directories(empty);
  EXPECT_EQ(error_of(empty / ".", std::nullopt),
            "`` is not a crate name: use letters, digits, `-` and `_`, starting with a letter "
            "(pass --name)");
  // The refused call above wrote nothing, so the folder is still empty and this one succeeds.
  EXPECT_EQ(new_app(empty / ".", std::string("tool")).files.size(), 8U);
  EXPECT_TRUE(fs::is_regular_file(empty / "spec/cases/hello.stdout"));
}

}  // namespace
}  // namespace zelvane::setup
