#include "languages/python/obligations/imported_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "languages/python/obligations/file_reader.h"

namespace zelvane::obligations::python {
namespace {

// The reader records what `__main__.py` runs by the name it imported, and what the declaring
// file's caveat is about; an object it defines itself, or imports as a module, is no such run.
TEST(PythonImportedRuns, ReaderRecordsRunsOfImportedObjectsAndTheGroupsRunNowhere) {
  const FactsReading main = scan_python_facts("pkg/__main__.py",
                                              "from .cli import cli\n"
                                              "from . import other\n"
                                              "import pkg.tool as tool\n"
                                              "if __name__ == '__main__':\n"
                                              "    cli()\n"
                                              "    other()\n"
                                              "    tool()\n");
  // `from . import other` names a module of the package, and `tool` is a module too.
  ASSERT_EQ(main.imported_runs.size(), 1u);
  EXPECT_EQ(main.imported_runs[0].module, ".cli");
  EXPECT_EQ(main.imported_runs[0].name, "cli");
  EXPECT_EQ(main.imported_runs[0].line, 5u);

  const FactsReading cli = scan_python_facts("pkg/cli.py",
                                             "import click\n"
                                             "@click.group()\n"
                                             "def cli(): pass\n"
                                             "@cli.command()\n"
                                             "def show(): pass\n"
                                             "def make():\n"
                                             "    @click.group()\n"
                                             "    def inner(): pass\n"
                                             "    return inner\n");
  ASSERT_EQ(cli.run_elsewhere_notes.size(), 1u);
  EXPECT_EQ(cli.run_elsewhere_notes[0].name, "cli");
  EXPECT_EQ(cli.run_elsewhere_notes[0].line, 3u);
  EXPECT_EQ(cli.run_elsewhere_notes[0].families,
            (std::vector<Family>{Family::Command, Family::Flag}));
}

TEST(PythonImportedRuns, SettlesOnlyTheNoteOfTheFileAndObjectARunNames) {
  const RunElsewhereNote note{"cli", "click group cli is declared here", 3, {Family::Flag}};
  const auto settled = [&](std::vector<FileRuns> files, const std::vector<std::string>& roots) {
    std::vector<std::string> paths;
    for (const SettledRunNote& found : settled_run_notes(files, roots))
      paths.push_back(found.path);
    return paths;
  };
  using Paths = std::vector<std::string>;
  // A relative import, and an absolute one through the `src` root.
  EXPECT_EQ(
      settled({{"pkg/__main__.py", {{".cli", "cli", 5}}, {}}, {"pkg/cli.py", {}, {note}}}, {""}),
      Paths{"pkg/cli.py"});
  EXPECT_EQ(settled({{"src/pkg/__main__.py", {{"pkg.cli", "cli", 5}}, {}},
                     {"src/pkg/cli.py", {}, {note}}},
                    {"src"}),
            Paths{"src/pkg/cli.py"});
  // Another object of the module, a module that was not read, and a file that would shadow the
  // declaring one: nothing is settled.
  EXPECT_EQ(
      settled({{"pkg/__main__.py", {{".cli", "main", 5}}, {}}, {"pkg/cli.py", {}, {note}}}, {""}),
      Paths{});
  EXPECT_EQ(
      settled({{"pkg/__main__.py", {{".tool", "cli", 5}}, {}}, {"pkg/cli.py", {}, {note}}}, {""}),
      Paths{});
  EXPECT_EQ(settled({{"run.py", {{"pkg.cli", "cli", 5}}, {}},
                     {"pkg/cli.py", {}, {}},
                     {"src/pkg/cli.py", {}, {note}}},
                    {"", "src"}),
            Paths{});
  // A file does not settle its own note by importing itself.
  EXPECT_EQ(settled({{"pkg/cli.py", {{"pkg.cli", "cli", 9}}, {note}}}, {""}), Paths{});
}

}  // namespace
}  // namespace zelvane::obligations::python
