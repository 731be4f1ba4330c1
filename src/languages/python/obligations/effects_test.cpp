/*
 * Runs small Python sources through scan_python_facts and checks which environment facts and
 * caveats come out. The read helper flattens a FactsReading into strings, which the table-driven
 * test compares in order with the expected lists of each call. A second test covers what needs
 * sources of its own: the packages recorded for runtime imports, plugin loading, and names that
 * shadow built-ins.
 */
#include "languages/python/obligations/effects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "languages/python/obligations/file_reader.h"

namespace zelvane::obligations::python {
namespace {

using Lines = std::vector<std::string>;

// "NAME (detail)" per env item and "family: text" per caveat, lines left out: every case is one
// line long.
struct Reading {
  Lines items;
  Lines notes;
  // Kept beside the strings for checks on what they leave out, such as detectors, packages and
  // line numbers.
  FactsReading raw;
};

Reading read(const std::string& source) {
  Reading result;
  result.raw = scan_python_facts("effects.py", source);
  for (const Fact& fact : result.raw.facts) {
    // Only facts are filtered by family. The notes below are taken from whichever family they
    // belong to, so an unexpected caveat makes a case fail.
    if (fact.kind != static_cast<std::uint8_t>(Family::Env)) continue;
    // The parentheses appear only when the fact has a detail, so an expected item without them
    // would mean that the detail is absent.
    result.items.push_back(fact.name + (fact.detail ? " (" + *fact.detail + ")" : ""));
  }
  for (const FamilyNote& note : result.raw.notes)
    result.notes.push_back(std::string(family_spelling(note.family)) + ": " + note.text);
  return result;
}

// Placed before each call of the table so that its callee resolves through an import. The alias
// `g` is there to show that matching goes by origin and not by the name written in the call.
const std::string kImports =
    "import os, sys, tempfile, shutil, locale, subprocess, importlib, asyncio, runpy, pathlib, "
    "ntpath\nfrom tempfile import gettempdir as g\n";

struct Case {
  const char* call;
  Lines items;
  Lines notes;
};

// Follows the order in which the caveats are pushed: command, flag, route, environment. The
// comparison is on ordered lists, so changing that order in the catalogue breaks these cases.
Lines all_families(const std::string& text) {
  return {"command: " + text, "flag: " + text, "route: " + text, "env: " + text};
}

TEST(PythonEffectCatalogue, CallsThatReadTheEnvironment) {
  const std::string computed =
      "a module is imported by a computed name; what it declares is not enumerated";
  const std::string shell_expr =
      "env: a command may be run by a shell (shell= is not a literal); the environment variables "
      "it expands are not enumerated";
  // Cases come in neighbouring pairs or groups that differ in one argument: `mkdtemp()` reads
  // three variables, `dir='/x'` reads none, and `dir=None` reads the three again. Two empty lists
  // assert that the call leaves no trace. Expected items are in the order of the variable arrays,
  // TMPDIR before TEMP before TMP.
  const Case cases[] = {
      {"tempfile.mkdtemp()",
       {"TMPDIR (read by tempfile.mkdtemp)", "TEMP (read by tempfile.mkdtemp)",
        "TMP (read by tempfile.mkdtemp)"},
       {}},
      {"tempfile.mkdtemp(dir='/x')", {}, {}},
      {"tempfile.mkdtemp('', '', '/x')", {}, {}},
      {"tempfile.mkdtemp(dir=None)",
       {"TMPDIR (read by tempfile.mkdtemp)", "TEMP (read by tempfile.mkdtemp)",
        "TMP (read by tempfile.mkdtemp)"},
       {}},
      {"shutil.which('git')",
       {"PATH (read by shutil.which)", "PATHEXT (read by shutil.which on Windows)"},
       {}},
      {"shutil.which('./git')", {}, {}},
      {"shutil.which('bin\\\\git')", {}, {}},
      {"shutil.which('git', path='/bin')", {}, {}},
      {"locale.getdefaultlocale(('LANG',))", {}, {}},
      {"g()",
       {"TMPDIR (read by tempfile.gettempdir)", "TEMP (read by tempfile.gettempdir)",
        "TMP (read by tempfile.gettempdir)"},
       {}},
      {"importlib.import_module('.sub', __package__)", {}, {}},
      {"importlib.import_module(name)", {}, all_families(computed)},
      {"__import__()", {}, all_families(computed)},
      {"subprocess.run(['ls', '-l'])", {}, {}},
      {"subprocess.run('ls $HOME')", {}, {}},
      {"subprocess.run('echo $HOME', shell=flag)", {}, {shell_expr}},
      {"subprocess.run(['echo', '$HOME'], shell=flag)", {}, {}},
      {"subprocess.run(cmd, shell=flag)", {}, {shell_expr}},
      {"subprocess.run('echo $HOME', shell=True)",
       {"HOME (expanded by the shell in subprocess.run)"},
       {}},
      {"subprocess.run(['/bin/bash', '-lc', 'echo $USER'])",
       {"USER (expanded by the shell in subprocess.run)"},
       {}},
      {"locale.setlocale(locale.LC_ALL, '')",
       {},
       {"env: the locale is taken from the environment (setlocale with \"\"): LC_ALL, the "
        "category's LC_* variable and LANG"}},
      {"locale.setlocale(locale.LC_ALL, 'C')", {}, {}},
      {"locale.setlocale(locale.LC_ALL)", {}, {}},
      {"exec(code)",
       {},
       all_families("code is run from a string or another file (exec); what it declares or "
                    "reads is not enumerated")},
      {"runpy.run_path(p)",
       {},
       all_families("code is run from a string or another file (runpy.run_path); what it "
                    "declares or reads is not enumerated")},
      {"loop.subprocess_shell(factory, 'echo $HOME')",
       {"HOME (expanded by the shell in loop.subprocess_shell)"},
       {}},
      {"asyncio.create_subprocess_shell('echo $HOME')",
       {"HOME (expanded by the shell in asyncio.create_subprocess_shell)"},
       {}},
      {"os.path.expandvars('$A/${B}')",
       {"A (expanded by os.path.expandvars)", "B (expanded by os.path.expandvars)"},
       {}},
      {"ntpath.expandvars('%APPDATA%')", {"APPDATA (expanded by ntpath.expandvars)"}, {}},
      {"os.path.expandvars(p)",
       {},
       {"env: a string whose environment variables are expanded (expandvars) is not a literal; "
        "they are not enumerated"}},
      {"os.path.expanduser('~/a')",
       {"HOME (read by os.path.expanduser)", "USERPROFILE (read by os.path.expanduser on Windows)"},
       {}},
      {"pathlib.Path('~/x').expanduser()",
       {"HOME (read by Path.expanduser)", "USERPROFILE (read by Path.expanduser on Windows)"},
       {}},
      {"p.expanduser()",
       {},
       {"env: a path is expanded with expanduser; whether it reads the home directory variable "
        "is not known"}},
      {"pathlib.Path.home()",
       {"HOME (read by pathlib.Path.home)", "USERPROFILE (read by pathlib.Path.home on Windows)"},
       {}},
      {"os.getenv('PORT', 8080)", {"PORT (default 8080)"}, {}},
  };
  for (const Case& c : cases) {
    // Names the failing call in the output, since the expectations below share the same lines for
    // each case.
    SCOPED_TRACE(c.call);
    // A fresh scan per case, so that facts and caveats cannot carry over from one call to the
    // next.
    Reading reading = read(kImports + c.call + "\n");
    EXPECT_EQ(reading.items, c.items);
    EXPECT_EQ(reading.notes, c.notes);
  }
  // The detector is not part of the flattened strings, so it is checked on the raw reading, under
  // the callee's first segment.
  EXPECT_TRUE(
      read(kImports + "tempfile.mkdtemp()\n").raw.detectors.contains({Family::Env, "tempfile"}));
}

TEST(PythonEffectCatalogue, RuntimeImportsPluginsAndShadowedBuiltins) {
  Reading imported = read("import importlib\nimportlib.import_module('pkg.sub')\n");
  ASSERT_EQ(imported.raw.packages.size(), 1u);
  EXPECT_EQ(imported.raw.packages.front().name, "pkg");
  EXPECT_EQ(imported.raw.packages.front().line, 2u);
  // Exactly two notes are expected: plugins may add commands and flags but give no caveat for
  // routes or the environment.
  EXPECT_EQ(read("import importlib.metadata\nimportlib.metadata.entry_points()\n").notes,
            (Lines{"command: commands may be loaded from installed plugins (entry points); they "
                   "are not enumerated",
                   "flag: commands may be loaded from installed plugins (entry points); they are "
                   "not enumerated"}));
  // Two ways of hiding a built-in are tried, a function defined in the file and a parameter of the
  // enclosing function. Neither may lead to a caveat about code run from strings.
  EXPECT_EQ(read("def exec(code):\n    pass\nexec(code)\n").notes, Lines{});
  EXPECT_EQ(read("def f(eval):\n    eval(x)\n").notes, Lines{});
}

}  // namespace
}  // namespace zelvane::obligations::python
