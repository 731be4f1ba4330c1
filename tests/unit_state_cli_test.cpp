// A function that reads state the kept code changes cannot move on its own: the port would keep
// a copy of that state the original's callers never see. strcase's acronym table, filled by
// `ConfigureAcronym` and read by the camel-case converters in another file, keeps them in Go.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "json/read.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(UnitStateCli, GoPackageVariableChangedByTheKeptCodeKeepsItsReadersInGo) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "strcase";
  fs::copy(source_path("tests/fixtures/go-strcase"), repo, fs::copy_options::recursive);

  const BinaryRun camel = run_zelvane({"bridge", repo.string(), "camel.go"});
  EXPECT_EQ(camel.exit_code, 2);
  EXPECT_TRUE(camel.err.ends_with(
      "every export of `camel.go` must stay in Go: ToCamel (reads app state (the package "
      "variable `uppercaseAcronym`)), ToLowerCamel (reads app state (the package variable "
      "`uppercaseAcronym`))\n"))
      << camel.err;
  EXPECT_FALSE(fs::exists(repo / "rust/camel-rs"));

  // The snake-case converters read no such variable and cross as before.
  const BinaryRun snake = run_zelvane({"bridge", repo.string(), "snake.go"});
  EXPECT_EQ(snake.exit_code, 0) << snake.err;

  const BinaryRun analyze = run_zelvane({"analyze", repo.string(), "--json"});
  ASSERT_EQ(analyze.exit_code, 0) << analyze.err;
  const json::Value report = json::parse(analyze.out);
  for (const json::Value& unit : report.as_object().at("units").as_array()) {
    const json::Object& fields = unit.as_object();
    if (fields.at("id").as_string() != "camel.go") continue;
    EXPECT_EQ(fields.at("exports").as_u64(), 2U);
    EXPECT_EQ(fields.at("bridgeable").as_u64(), 0U) << analyze.out;
    // The plan says why, as `bridge` does, and keeps the unit out of the ready ones.
    EXPECT_EQ(fields.at("status").as_string(), "caution");
    EXPECT_EQ(fields.at("notes").as_array().at(0).as_string(),
              "Nothing to bridge: every export must stay in Go: ToCamel (reads app state (the "
              "package variable `uppercaseAcronym`)), ToLowerCamel (reads app state (the package "
              "variable `uppercaseAcronym`)).");
  }
}

// The same in a Python module: a table filled in place and a mode set through `global`, each
// read by a function that would otherwise cross alone.
TEST(UnitStateCli, PythonModuleVariableChangedByTheKeptCodeKeepsItsReadersInPython) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "slugs";
  write_file(repo / "slugs.py", R"(import re

_replacements = {}
_separator = "-"


def add_replacement(old, new):
    _replacements[old] = new


def set_separator(sep):
    global _separator
    _separator = sep


def _replace(text):
    for old, new in _replacements.items():
        text = text.replace(old, new)
    return text


def slugify(text):
    return re.sub(r"[^a-z0-9]+", "-", _replace(text).lower()).strip("-")


def join_words(words):
    return _separator.join(words)


def title(text):
    return text.title()
)");
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "slugs.py"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const std::string readme = read_file(repo / "rust/slugs-rs/README.md");
  for (std::string_view line :
       {"- `slugify` (`slugs.py:22`): reads app state (the module variable `_replacements`)\n",
        "- `join_words` (`slugs.py:26`): reads app state (the module variable `_separator`)\n"})
    EXPECT_NE(readme.find(line), std::string::npos) << line << readme;
  const std::string port = read_file(repo / "rust/slugs-rs/src/port.rs");
  EXPECT_NE(port.find("pub fn title("), std::string::npos) << port;
  EXPECT_EQ(port.find("pub fn slugify("), std::string::npos) << port;
}

}  // namespace
}  // namespace zelvane::testing
