/*
 * Runs scan_python_facts over short Python sources, all under the name cli.py, and compares the
 * notes and facts it returns with exact spellings. Two helpers flatten a reading into plain lines,
 * so one expectation fixes the family, text, order and number of the results at once. The tests
 * set sources that must give a caveat beside close variants that must give none, which marks where
 * a check begins and ends.
 */
#include "languages/python/obligations/call_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "languages/python/obligations/file_reader.h"

namespace zelvane::obligations::python {
namespace {

using Lines = std::vector<std::string>;

// "family: text" per caveat, and "family name" per found item.
Lines notes(const std::string& source) {
  // Family and text alone are kept, so these expectations do not depend on the line a caveat is
  // reported at.
  Lines lines;
  for (const FamilyNote& note : scan_python_facts("cli.py", source).notes)
    lines.push_back(std::string(family_spelling(note.family)) + ": " + note.text);
  return lines;
}

// Scope and detail are not part of the line: two flags of the same name under different commands
// would look alike here.
Lines facts(const std::string& source) {
  Lines lines;
  for (const Fact& fact : scan_python_facts("cli.py", source).facts)
    lines.push_back(std::string(family_spelling(static_cast<Family>(fact.kind))) + " " + fact.name);
  return lines;
}

TEST(PythonCallChecks, EnvironmentPrefixesAndSettingsObjects) {
  const std::string prefix =
      "env: options are read from environment variables under auto_envvar_prefix; their names "
      "are not enumerated";
  // A prefix of None turns the feature off, so it must stay silent; the third case shows that the
  // keyword means nothing without the click import.
  EXPECT_EQ(notes("import click\ncli(auto_envvar_prefix=None)\n"), Lines{});
  EXPECT_EQ(notes("import click\ncli(auto_envvar_prefix='APP')\n"), Lines{prefix});
  EXPECT_EQ(notes("cli(auto_envvar_prefix='APP')\n"), Lines{});

  const std::string settings = "from pydantic_settings import CliApp, BaseSettings\n";
  EXPECT_EQ(notes(settings + "CliApp.run(Settings)\n"),
            (Lines{"flag: run parses the command line; its flags are not enumerated",
                   "command: run parses the command line; its flags are not enumerated"}));
  // The command line is not parsed when the keyword is literally False, so there is nothing to
  // warn about.
  EXPECT_EQ(notes(settings + "Settings(_cli_parse_args=False)\n"), Lines{});
  EXPECT_EQ(notes(settings + "Settings(_env_prefix='X_', _case_sensitive=True)\n"),
            (Lines{"env: settings are created with _env_prefix; the variables they read are not "
                   "enumerated",
                   "env: settings are created with _case_sensitive; the variables they read are "
                   "not enumerated"}));
}

TEST(PythonCallChecks, ConstructorsRunsAndRegistrations) {
  EXPECT_EQ(notes("import click\nclick.Option(['--x'])\n"),
            Lines{"flag: click option is built by a constructor, not a decorator"});
  EXPECT_EQ(notes("import click\nclick.Group()\nclick.CommandCollection(sources=[a])\n"),
            (Lines{"command: click command is built by a constructor, not a decorator",
                   "command: click command is built by a constructor, not a decorator"}));
  EXPECT_EQ(notes("import typer\ntyper.Option()\n"), Lines{});

  EXPECT_EQ(
      facts("import typer\ndef main(name: str, count: int = 1):\n    pass\ntyper.run(main)\n"),
      (Lines{"flag <name>", "flag --count"}));
  // The function lives in another module, so its parameters cannot be read. The typer detector
  // must still be recorded, with one note explaining the gap.
  FactsReading other = scan_python_facts("cli.py", "import typer, other\ntyper.run(other.main)\n");
  EXPECT_TRUE(other.detectors.contains({Family::Flag, "typer"}));
  ASSERT_EQ(other.notes.size(), 1u);
  EXPECT_EQ(other.notes.front().text,
            "typer.run is given a function that is not defined in this "
            "file");

  EXPECT_EQ(notes("import typer\nfrom x import imported_fn\napp = typer.Typer()\n"
                  "app.command()(imported_fn)\napp()\n"),
            Lines{"command: command is registered with a function that is not defined in this "
                  "file"});
}

TEST(PythonCallChecks, NamesHandedToAParseAreNotDirectReads) {
  const std::string head = "import argparse, sys\np = argparse.ArgumentParser()\n";
  // The two sources differ only in where argv goes: handed to parse_args it is covered by the
  // parser's own flags, printed it counts as a direct read.
  EXPECT_EQ(notes(head + "def main(argv=sys.argv):\n    p.parse_args(argv[1:])\n"), Lines{});
  EXPECT_EQ(notes(head + "def main(argv=sys.argv):\n    print(argv)\n"),
            (Lines{"flag: sys.argv is read directly", "command: sys.argv is read directly"}));
}

}  // namespace
}  // namespace zelvane::obligations::python
