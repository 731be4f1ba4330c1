/*
 * Runs the packaging reader on small files written into a scratch folder and compares the result
 * with complete strings, so order, line numbers and caveat wording are all checked at once. Tests
 * that fill a `ManifestCollector` look at what was read, before any path or module is looked up.
 * Tests that call `read_python_manifest` check the later step, where declarations become
 * repository files or caveats. The helpers below flatten both kinds of result into lists of lines.
 * The sites in those lines come from counting the line breaks in the fixture texts, so inserting a
 * line into a fixture shifts the numbers expected after it.
 */
#include "languages/python/obligations/manifest.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::obligations::python {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_file;
using Strings = std::vector<std::string>;

// Declarations and caveats as one line each: "label | site | text" and "site | reason".
Strings declared(const ManifestCollector& collector) {
  Strings out;
  for (const ScriptDeclaration& d : collector.scripts)
    out.push_back(fmt::format("{} | {} | {}", d.label, d.site, d.path));
  for (const EntryPointDeclaration& d : collector.entry_points)
    out.push_back(fmt::format("{} | {} | {}", d.label, d.site, d.text));
  return out;
}

// Checks the families here so that the expected lines need not repeat them: every caveat passed in
// must mark command, flag and env as incomplete, in that order.
Strings caveats(const std::vector<ReaderCaveat>& list) {
  Strings out;
  for (const ReaderCaveat& c : list) {
    EXPECT_EQ(c.families, (std::vector<Family>{Family::Command, Family::Flag, Family::Env}));
    out.push_back(fmt::format("{} | {}", c.site, c.reason));
  }
  return out;
}

// Stops before resolution, so the fixtures can name scripts such as `bin/a` that were never
// written without getting a caveat about a missing file.
ManifestCollector read_declarations(const fs::path& root, std::string project = "") {
  ManifestCollector collector{root, std::move(project), {}, {}, {}};
  read_project_declarations(collector);
  return collector;
}

TEST(PyManifest, SetupPyDeclarations) {
  ScratchDir repo;
  write_file(repo.path() / "setup.py",
             "from setuptools import setup\n"
             "setup(\n"
             "    name='x',\n"
             "    scripts=['bin/a', \"bin/\" \"b\"],\n"
             "    entry_points={\n"
             "        'console_scripts': ['a = pkg.cli:main'],\n"
             "        # a comment\n"
             "        'pytest11': ['x = y'],\n"
             "        'gui_scripts': GUI,\n"
             "        **more,\n"
             "    },\n"
             ")\n"
             "if True:\n"
             "    setuptools.setup(scripts='bin/tool', entry_points=EP)\n"
             "    setup(name='y', **opts)\n"
             "    setup(scripts=['c'], entry_points={}, **opts)\n"
             "    setup(scripts=SCRIPTS)\n"
             "    setup(entry_points=\"\"\"\n"
             "[console_scripts]\n"
             "Tool = pkg:Main\n"
             "[other]\n"
             "x = y\n"
             "\"\"\")\n");
  ManifestCollector collector = read_declarations(repo.path());
  // `Tool` becomes `tool` because the INI text goes through the parser that lower-cases keys,
  // while the target `pkg:Main` keeps its case. The groups `pytest11` and `other` install no
  // command, so they give neither a declaration nor a caveat.
  EXPECT_EQ(declared(collector),
            (Strings{
                "setup() `scripts` | setup.py:4 | bin/a",
                "setup() `scripts` | setup.py:4 | bin/b",
                "setup() `scripts` | setup.py:14 | bin/tool",
                "setup() `scripts` | setup.py:16 | c",
                "setup() `entry_points` `console_scripts` | setup.py:6 | a = pkg.cli:main",
                "setup() `entry_points` `console_scripts` | setup.py:20 | tool = pkg:Main",
            }));
  const std::string splat =
      "setup() takes *args or **kwargs: the scripts and entry points it declares are not known";
  const std::string not_literal =
      "setup() `entry_points` is not a literal: the commands it declares are not known";
  EXPECT_EQ(caveats(collector.caveats),
            (Strings{
                "setup.py:9 | setup() `entry_points` `gui_scripts` is not a list of string "
                "literals: the commands it declares are not known",
                "setup.py:10 | " + not_literal,
                "setup.py:14 | " + not_literal,
                "setup.py:15 | " + splat,
                "setup.py:17 | setup() `scripts` is not a list of string literals: the scripts it "
                "installs are not known",
            }));
}

TEST(PyManifest, SetupCfgDeclarations) {
  ScratchDir repo;
  write_file(repo.path() / "tools/setup.cfg",
             "[metadata]\n"
             "name = x\n"
             "[options]\n"
             "scripts = bin/a, bin/b\n"
             "[options.entry_points]\n"
             "console_scripts =\n"
             "    one = pkg.a:main\n"
             "    # between\n"
             "\n"
             "    two = pkg.b:main\n"
             "GUI_Scripts = file: gui.txt\n"
             "pytest11 = x = y\n");
  ManifestCollector collector = read_declarations(repo.path(), "tools");
  EXPECT_EQ(declared(collector),
            (Strings{
                "setup.cfg `[options] scripts` | tools/setup.cfg:4 | bin/a",
                "setup.cfg `[options] scripts` | tools/setup.cfg:4 | bin/b",
                "setup.cfg `[options.entry_points] console_scripts` | tools/setup.cfg:7 | one = "
                "pkg.a:main",
                "setup.cfg `[options.entry_points] console_scripts` | tools/setup.cfg:10 | two = "
                "pkg.b:main",
            }));
  // The key is written `GUI_Scripts` but reported in lower case. A `file:` value is reported and
  // not followed, and the `pytest11` group is passed over in silence.
  EXPECT_EQ(caveats(collector.caveats),
            (Strings{"tools/setup.cfg:11 | setup.cfg `[options.entry_points] gui_scripts` is read "
                     "from `file: gui.txt`: what it declares is not known"}));
}

TEST(PyManifest, PyprojectDeclarations) {
  ScratchDir repo;
  // Mixes good and bad values in the same tables: `bad = 3` must not cost the entry `my tool`, and
  // the number in `script-files` must not cost `bin/a`. The group `plugins` declares no command
  // and is ignored.
  write_file(repo.path() / "pyproject.toml",
             "[project]\n"
             "name = \"x\"\n"
             "gui-scripts = \"pkg:gui\"\n"
             "[project.entry-points.console_scripts]\n"
             "\"my tool\" = \"pkg.cli:main\"\n"
             "bad = 3\n"
             "[project.entry-points.gui_scripts]\n"
             "app = \"pkg:gui\"\n"
             "[project.entry-points.plugins]\n"
             "p = \"pkg:p\"\n"
             "[tool.setuptools]\n"
             "script-files = [\"bin/a\", 1]\n");
  ManifestCollector collector = read_declarations(repo.path());
  EXPECT_EQ(declared(collector),
            (Strings{
                "`[tool.setuptools] script-files` | pyproject.toml:12 | bin/a",
                "`[project.entry-points.console_scripts]` | pyproject.toml:5 | my tool = "
                "pkg.cli:main",
                "`[project.entry-points.gui_scripts]` | pyproject.toml:8 | app = pkg:gui",
            }));
  EXPECT_EQ(caveats(collector.caveats),
            (Strings{
                "pyproject.toml:12 | `[tool.setuptools] script-files` holds a value that is not a "
                "string: the scripts it installs are not known",
                "pyproject.toml:6 | `[project.entry-points.console_scripts]` entry `bad` is not a "
                "string: its target is not known",
                // The dotted name is not written in the file, so the caveat stands at line 1.
                "pyproject.toml:1 | `[project.gui-scripts]` is not a table: the commands it "
                "declares are not known",
            }));

  // An inline table counts like a `[project.gui-scripts]` section. A bare string for
  // `script-files` is refused, although `setup()` accepts one for `scripts`.
  write_file(repo.path() / "pyproject.toml",
             "[project]\ngui-scripts = { app = \"pkg:gui\" }\n[tool.setuptools]\n"
             "script-files = \"bin/a\"\n");
  collector = read_declarations(repo.path());
  EXPECT_EQ(declared(collector),
            (Strings{"`[project.gui-scripts]` | pyproject.toml:2 | app = pkg:gui"}));
  EXPECT_EQ(caveats(collector.caveats),
            (Strings{"pyproject.toml:4 | `[tool.setuptools] script-files` is not a list of "
                     "strings: the scripts it installs are not known"}));

  // The unclosed header makes the whole text invalid TOML. The reader then gives no declaration
  // and no caveat, and it must not throw.
  write_file(repo.path() / "pyproject.toml", "[project.scripts\nx = 1\n");
  collector = read_declarations(repo.path());
  EXPECT_TRUE(declared(collector).empty());
  EXPECT_TRUE(collector.caveats.empty());
}

TEST(PyManifest, RootProjectScriptsFromTheEntryPointDetection) {
  ScratchDir repo;
  write_file(repo.path() / "pyproject.toml",
             "[project]\nname = \"x\"\n\n[project.scripts]\nrun = \"pkg.cli:main\"\nodd = 1\n");
  // The second field is the target, the third the name and the fourth the evidence. An empty
  // target stands for a value that was no string, here `odd = 1`, and becomes a caveat. The
  // `package.json` entry has other evidence and must be dropped. The line numbers are looked up in
  // the file, since these entries carry none.
  std::vector<model::EntryPoint> found = {
      {"cli", "pkg.cli:main", "run", "pyproject.toml scripts"},
      {"cli", "", "odd", "pyproject.toml scripts"},
      {"cli", "bin/x", "x", "package.json bin"},
  };
  ManifestCollector root{repo.path(), "", {}, {}, {}};
  read_root_project_scripts(root, found);
  EXPECT_EQ(declared(root),
            (Strings{"`[project.scripts]` | pyproject.toml:5 | run = pkg.cli:main"}));
  EXPECT_EQ(caveats(root.caveats),
            (Strings{"pyproject.toml:6 | `[project.scripts]` entry `odd` is not a string: its "
                     "target is not known"}));

  // Same folder and same detected entries, but a project folder that is not empty: the scripts
  // belong to the root project and must not be counted again for a nested one.
  ManifestCollector nested{repo.path(), "sub", {}, {}, {}};
  read_root_project_scripts(nested, found);
  EXPECT_TRUE(nested.entry_points.empty());
}

TEST(PyManifest, ParseSetupCfg) {
  std::vector<CfgEntry> entries = parse_setup_cfg(
      "top = 1\n"
      "[ Sec ]\n"
      "Key: a\n"
      "  b\n"
      "; note\n"
      "\n"
      "\tc\n"
      "no separator\n"
      "  d\n"
      "empty =\n"
      "Key = again\n");
  // Asserted, not just expected, because the checks below index into the list. The four entries
  // are `top`, the first `Key`, `empty` and the repeated `Key`; the line without a separator makes
  // none.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].section, "");
  EXPECT_EQ(entries[0].key, "top");
  EXPECT_EQ(entries[1].section, "Sec");
  EXPECT_EQ(entries[1].key, "key");
  EXPECT_EQ(entries[1].line, 3u);
  ASSERT_EQ(entries[1].values.size(), 3u);
  EXPECT_EQ(entries[1].values[1].text, "b");
  EXPECT_EQ(entries[1].values[1].offset, 2u);
  EXPECT_EQ(entries[1].values[2].text, "c");
  EXPECT_EQ(entries[1].values[2].offset, 5u);  // blank and comment lines keep the value open
  EXPECT_TRUE(entries[2].values.empty());      // "  d" after a line without separator is dropped
  EXPECT_EQ(entries[3].values[0].text, "again");
}

TEST(PyManifest, LineOfKey) {
  const std::string text =
      "# run = in a comment\n[project.scripts]\n  \"my tool\" = \"pkg:main\"\nrunner=1\n";
  // Leading blanks and quotes around the key are allowed, and so is `runner=1` without blanks
  // around the sign.
  EXPECT_EQ(line_of_key(text, "my tool"), 3u);
  EXPECT_EQ(line_of_key(text, "runner"), 4u);
  EXPECT_EQ(line_of_key(text, "run"), 1u);  // found in the comment by the second rule
  EXPECT_EQ(line_of_key(text, "project.scripts"), 2u);
  EXPECT_EQ(line_of_key(text, "absent"), 1u);
}

TEST(PyManifest, NoPackagingNoEntries) {
  ScratchDir repo;
  write_file(repo.path() / "app.py", "print(1)\n");
  // A project without packaging files is no error, and a plain `app.py` does not become an entry
  // file just by being in the file list.
  PythonManifest manifest = read_python_manifest(repo.path(), {{"", ""}}, {"app.py"}, {});
  EXPECT_TRUE(manifest.entry_files.empty());
  EXPECT_TRUE(manifest.caveats.empty());
  EXPECT_FALSE(manifest.declares);
}

TEST(PyManifest, EntryPointsResolveToModules) {
  ScratchDir repo;
  // Covers an extras suffix, a target without attribute, a package, a module found in two places,
  // malformed paths, a missing module, a non-ASCII name and a line without `=`.
  write_file(repo.path() / "setup.cfg",
             "[options.entry_points]\n"
             "console_scripts =\n"
             "    tool = pkg.cli:main [extra]\n"
             "    same = pkg.cli\n"
             "    pack = other.cli:main\n"
             "    both = dual:main\n"
             "    bad1 = 1pkg:main\n"
             "    bad2 = pkg..cli:main\n"
             "    bad3 = :main\n"
             "    gone = missing.mod:main\n"
             "    uni = café.x:main\n"
             "    no target here\n");
  write_file(repo.path() / "pkg/cli.py");
  write_file(repo.path() / "src/other/cli/__init__.py");
  write_file(repo.path() / "dual.py");
  write_file(repo.path() / "src/dual.py");
  write_file(repo.path() / "src/café/x.py");
  PythonManifest manifest = read_python_manifest(repo.path(), {{"", "src"}}, {}, {});
  // `tool` and `same` both lead to `pkg/cli.py`, listed once. `other.cli` is a package, so its
  // `__init__.py` holds the code. `dual` exists in the project folder and under `src`, and the
  // project folder wins.
  EXPECT_EQ(manifest.entry_files,
            (Strings{"dual.py", "pkg/cli.py", "src/café/x.py", "src/other/cli/__init__.py"}));
  const std::string label = "setup.cfg `[options.entry_points] console_scripts`";
  EXPECT_EQ(
      caveats(manifest.caveats),
      (Strings{
          fmt::format("setup.cfg:7 | {} entry `bad1` points at `1pkg:main`, which is not a "
                      "module path: its target is not known",
                      label),
          fmt::format("setup.cfg:8 | {} entry `bad2` points at `pkg..cli:main`, which is not a "
                      "module path: its target is not known",
                      label),
          fmt::format("setup.cfg:9 | {} entry `bad3` points at `:main`, which is not a module "
                      "path: its target is not known",
                      label),
          fmt::format("setup.cfg:10 | {} entry `gone` points at `missing.mod:main`, whose module "
                      "`missing.mod` is not in the repository",
                      label),
          fmt::format("setup.cfg:12 | {} entry `no target here` is not `name = "
                      "module:attribute`: its target is not known",
                      label),
      }));
  // Holds although several of the entries could not be resolved.
  EXPECT_TRUE(manifest.declares);
}

TEST(PyManifest, ScriptsResolveInsideTheRepository) {
  ScratchDir repo;
  // The repository is a subfolder of the scratch folder, so that a real file can exist beside it,
  // outside the root.
  fs::path root = repo.path() / "repo";
  // Paths are relative to the project folder `tools/cli`: `../shared/run.py` stays inside as
  // `tools/shared/run.py`, while three steps up from there leave the root. An absolute path counts
  // as outside.
  write_file(root / "tools/cli/setup.py",
             "setup(scripts=['bin/tool', 'bin/shell', 'bin/none', '../shared/run.py',\n"
             "    '../../../elsewhere/tool', '/usr/bin/tool', 'bin/out'])\n");
  write_file(root / "tools/cli/bin/tool", "#!/usr/bin/env python3\nprint(1)\n");
  write_file(root / "tools/cli/bin/shell", "#!/bin/bash\necho\n");
  write_file(root / "tools/shared/run.py");
  write_file(repo.path() / "outside.py", "#!/usr/bin/python3\n");
  // The link's target is a Python script, so only its place outside the root can be the reason to
  // refuse it.
  fs::create_symlink(repo.path() / "outside.py", root / "tools/cli/bin/out");
  PythonManifest manifest =
      read_python_manifest(root, {{"", ""}, {"tools/cli", "tools/cli"}}, {}, {});
  EXPECT_EQ(manifest.entry_files, (Strings{"tools/cli/bin/tool", "tools/shared/run.py"}));
  const std::string head = "tools/cli/setup.py:1 | setup() `scripts` lists ";
  EXPECT_EQ(caveats(manifest.caveats),
            (Strings{
                head + "`tools/cli/bin/shell`, which is not Python: the commands, flags and "
                       "environment variables it reads are not read",
                head + "`tools/cli/bin/none`, which is not in the repository: the command it "
                       "installs is not read",
                head + "`../../../elsewhere/tool`, which is outside the repository: it is not read",
                head + "`/usr/bin/tool`, which is outside the repository: it is not read",
                head + "`bin/out`, which is outside the repository: it is not read",
            }));
}

TEST(PyManifest, PackagingFileLinkLeavingTheRepository) {
  ScratchDir repo;
  fs::path root = repo.path() / "repo";
  write_file(repo.path() / "elsewhere.py", "setup(scripts=['x'])\n");
  // Creates the `repo` folder, which `create_symlink` needs to exist already.
  write_file(root / "README");
  fs::create_symlink(repo.path() / "elsewhere.py", root / "setup.py");
  PythonManifest manifest = read_python_manifest(root, {{"", ""}}, {}, {});
  // Had the link been followed, the caveat would be about the script `x` instead.
  EXPECT_EQ(caveats(manifest.caveats),
            (Strings{"setup.py:1 | `setup.py` is a link that leaves the repository: the commands "
                     "it declares are not read"}));
  EXPECT_TRUE(manifest.entry_files.empty());
}

TEST(PyManifest, ShebangScripts) {
  ScratchDir repo;
  struct Case {
    std::string path;
    std::string first_line;
    // The cases vary the interpreter line first, then the place and name of the file. In
    // `bin/long` the word `python3` starts after 265 bytes, beyond the 256 that are read. The last
    // three have a good shebang and are refused for their folder or their extension.
    bool entry;
  } cases[] = {
      {"scripts/deploy", "#!/usr/bin/env python3", true},
      {"bin/run", "#! /opt/bin/python3.12 -u", true},
      {"bin/plain", "#!/usr/bin/python", true},
      {"bin/sh", "#!/bin/sh", false},
      {"bin/bare", "#!python", false},
      {"bin/long", "#!/usr/bin/env " + std::string(250, 'x') + " python3", false},
      {"docs/deploy", "#!/usr/bin/env python3", false},
      {"tests/deploy", "#!/usr/bin/env python3", false},
      {"deploy.sh", "#!/usr/bin/env python3", false},
  };
  Strings files;
  Strings want;
  for (const Case& c : cases) {
    write_file(repo.path() / c.path, c.first_line + "\nprint(1)\n");
    files.push_back(c.path);
    if (c.entry) want.push_back(c.path);
  }
  // The result is sorted, while the cases stand in table order.
  std::sort(want.begin(), want.end());
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that does not
  // check the file type first would hang this test.
  ASSERT_EQ(::mkfifo((repo.path() / "bin/fifo").c_str(), 0600), 0);
  files.push_back("bin/fifo");
  // No project is passed: shebang scripts are found without one, and they alone are enough to set
  // `declares`.
  PythonManifest manifest = read_python_manifest(repo.path(), {}, files, {});
  EXPECT_EQ(manifest.entry_files, want);
  EXPECT_TRUE(manifest.declares);
}

}  // namespace
}  // namespace zelvane::obligations::python
