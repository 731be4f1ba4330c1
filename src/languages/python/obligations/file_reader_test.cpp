/*
 * Checks the Python reader from outside: a small Python source goes through scan_python_facts, and
 * the resulting facts and notes are turned into one text line each and compared with the expected
 * lines. Most tests are tables of cases run through one helper, grouped by argparse, click, typer
 * and file-wide caveats. The remaining tests look at package paths, the package list, the import
 * list and damaged input. Comparisons of these lists depend on order, so a change in the order of
 * the reader's passes can fail a test even when the same facts are found.
 */
#include "languages/python/obligations/file_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "languages/python/front/front_end.h"

namespace zelvane::obligations::python {
namespace {

// One line per fact: "kind name [command] (detail) @line".
std::vector<std::string> facts_of(const FactsReading& reading) {
  // Indexed by the numeric value of the fact's kind, so the order must follow that enumeration. A
  // value of 5 or more falls back to the question mark instead of reading past the array.
  static const char* kKinds[] = {"?", "command", "flag", "route", "env"};
  std::vector<std::string> lines;
  for (const Fact& fact : reading.facts) {
    std::string line = std::string(kKinds[fact.kind < 5 ? fact.kind : 0]) + " " + fact.name;
    // The command and the detail are optional. With both present a line reads `flag --help
    // [remote] (-h) @4`; a flag of the program itself has no square brackets.
    if (fact.command) line += " [" + *fact.command + "]";
    if (fact.detail) line += " (" + *fact.detail + ")";
    line += " @" + std::to_string(fact.line);
    lines.push_back(line);
  }
  return lines;
}

// One line per note: "family@line: text".
std::vector<std::string> notes_of(const FactsReading& reading) {
  std::vector<std::string> lines;
  for (const FamilyNote& note : reading.notes)
    lines.push_back(std::string(family_spelling(note.family)) + "@" + std::to_string(note.line) +
                    ": " + note.text);
  return lines;
}

using Lines = std::vector<std::string>;

// One source text with everything the reader must report for it. Both lists are complete and
// ordered, so an empty one demands that nothing of that sort is found.
struct Case {
  const char* name;
  const char* source;
  Lines facts;
  Lines notes;
};

// The default path is an ordinary module, so the re-export rule for `__init__.py` files stays out
// of these cases. Both lists are checked even if the first differs, and the trace puts the case's
// name into the failure message.
void check(const Case& c, std::string_view path = "tool.py") {
  SCOPED_TRACE(c.name);
  FactsReading reading = scan_python_facts(path, c.source);
  EXPECT_EQ(facts_of(reading), c.facts);
  EXPECT_EQ(notes_of(reading), c.notes);
}

TEST(PythonArgparseReader, ReadsParsersSubcommandsAndFlags) {
  const Case cases[] = {
      {"plain parser",
       "import argparse\n"
       "p = argparse.ArgumentParser()\n"
       "p.add_argument('-v', '--verbose')\n"
       "p.add_argument('--color', '-c', action=argparse.BooleanOptionalAction)\n"
       "p.add_argument('--rest', nargs='...')\n"
       "p.add_argument('files', nargs='+')\n"
       "p.add_argument('cmd', nargs=argparse.REMAINDER)\n"
       "p.add_argument('one', nargs=1)\n"
       "p.parse_args()\n",
       {"flag --help (-h) @2", "flag --verbose (-v) @3", "flag --color (-c, --no-color) @4",
        "flag --rest (takes the rest of the line) @5", "flag <files...> (positional) @6",
        "flag [cmd...] (positional remainder) @7", "flag <one> (positional) @8"},
       {}},
      {"subcommands with aliases, nested",
       "import argparse\n"
       "p = argparse.ArgumentParser()\n"
       "sub = p.add_subparsers()\n"
       "r = sub.add_parser('remote', aliases=['rm'])\n"
       "a = r.add_subparsers().add_parser('add')\n"
       "a.add_argument('--force')\n"
       "sub.add_parser(name)\n"
       "p.parse_known_args()\n",
       {"command remote (aliases: rm) @4", "command remote add @5", "flag --help (-h) @2",
        "flag --help [remote] (-h) @4", "flag --help [remote add] (-h) @5",
        "flag --force [remote add] @6"},
       {"command@7: command name is not a string literal",
        "flag@8: parse_known_args leaves arguments it does not declare to the program"}},
      {"files of arguments and other prefixes",
       "import argparse\n"
       "p = argparse.ArgumentParser(fromfile_prefix_chars='@#', prefix_chars='+-')\n"
       "p.add_argument('+x')\n"
       "p.parse_args()\n",
       {"flag ++help (+h) @2", "flag +x @3",
        "flag @<file> (arguments read from a file; also #) @2"},
       {"flag@2: options may be written with other prefix characters than `-`; what an argument "
        "means on the command line is not known"}},
      {"parents: flags added before the child are inherited, later or conditional ones not proven",
       "import argparse\n"
       "base = argparse.ArgumentParser(add_help=False)\n"
       "base.add_argument('--debug')\n"
       "if DEBUG:\n"
       "    base.add_argument('--trace')\n"
       "cli = argparse.ArgumentParser(parents=[base])\n"
       "base.add_argument('--late')\n"
       "cli.parse_args()\n",
       {"flag --help (-h) @6", "flag --debug @3", "flag --trace @5"},
       {"flag@6: parent parser flags may be added after this parser is created; which ones it "
        "inherits is not proven"}},
      {"a parser passed in: flags without a command, one note per function",
       "import argparse\n"
       "def setup(parser):\n"
       "    parser.add_argument('--x')\n"
       "    parser.add_argument('--y')\n"
       "    parser.frobnicate()\n",
       {"flag --x @3", "flag --y @4"},
       {"flag@3: flag is added to a parser passed as a parameter; its command is not known"}},
      {"groups stand for their parser; unknown methods are noted",
       "import argparse\n"
       "p = argparse.ArgumentParser()\n"
       "p.add_argument_group('g').add_argument('--y')\n"
       "p.set_defaults(f=1)\n"
       "p.foo()\n"
       "s = p.add_subparsers()\n"
       "s.foo()\n",
       {"flag --help (-h) @2", "flag --y @3"},
       {"flag@5: argparse method foo() is not followed; it may add options that are not enumerated",
        "flag@7: argparse method foo() is not followed; it may add options that are not enumerated",
        "command@7: argparse method foo() is not followed; it may add options that are not "
        "enumerated"}},
  };
  for (const Case& c : cases)
    check(c);
}

// The name of a group that is run here is not part of its command paths: after `cli()` the command
// is `sync`, not `cli sync`, and a command of the nested group is `db migrate`. If the group is
// never run in the file, the commands are still named from it, but a command and a flag caveat say
// so. A single command that is run, such as `main`, is the program itself, so its options carry no
// command; one that is not run keeps its name and gets the caveats.
TEST(PythonClickReader, CommandPathsFlagsAndRunState) {
  const Case cases[] = {
      {"run group with a subcommand",
       "import click\n"
       "@click.group()\n"
       "@click.option('--debug/--no-debug')\n"
       "def cli(debug): pass\n"
       "@cli.command()\n"
       "@click.option('-f', '--force', is_flag=True)\n"
       "@click.argument('files', nargs=-1, required=False)\n"
       "def sync(force, files): pass\n"
       "@cli.group()\n"
       "def db(): pass\n"
       "@db.command('migrate')\n"
       "def migrate_command(): pass\n"
       "if __name__ == '__main__':\n"
       "    cli()\n",
       {"flag --debug (--no-debug; takes no value) @3", "command sync @8",
        "flag --force [sync] (-f; takes no value) @6", "flag [files...] [sync] (positional) @7",
        "command db @10", "command db migrate @12"},
       {}},
      {"group declared but not run",
       "import click\n"
       "@click.group()\n"
       "def cli(): pass\n"
       "@cli.command()\n"
       "def sync(): pass\n",
       {"command sync @5"},
       {"command@3: click group cli is declared here but run or mounted elsewhere; its commands "
        "are named from it",
        "flag@3: click group cli is declared here but run or mounted elsewhere; its commands are "
        "named from it"}},
      {"standalone commands: run, or attached elsewhere with a suffix note",
       "import click\n"
       "@click.command()\n"
       "@click.help_option('-h', '--help')\n"
       "@click.version_option('1.2', '-V')\n"
       "def main(): pass\n"
       "@click.command()\n"
       "@click.option('--name', envvar='APP_NAME')\n"
       "def sync_data_command(name): pass\n"
       "main()\n",
       {"env APP_NAME (option envvar) @7", "flag --help (-h; takes no value) @3",
        "flag -V (takes no value) @4", "flag --name [sync-data-command] (takes a value) @7"},
       {"command@8: click command sync-data-command is declared here but attached or run "
        "elsewhere",
        "flag@8: click command sync-data-command is declared here but attached or run "
        "elsewhere"}},
      {"context settings, unknown decorators and names that are not literals",
       "import click\n"
       "CONTEXT = {'help_option_names': ['-h', '--help'], 'ignore_unknown_options': True}\n"
       "@click.group(context_settings=CONTEXT)\n"
       "@trace\n"
       "@click.option(*NAMES)\n"
       "def cli(): pass\n"
       "cli.main()\n",
       {"flag --help (-h) @6"},
       {"flag@5: option names are not string literals",
        "flag@6: context_settings may accept arguments the command does not declare",
        "flag@6: help_option_names of a group also name the help options of its subcommands; "
        "they are not listed there",
        "flag@4: decorator trace may add options that are not enumerated",
        "command@4: decorator trace may add commands that are not enumerated"}},
      {"add_command attaches a command and renames it",
       "import click\n"
       "@click.group()\n"
       "def cli(): pass\n"
       "@click.command()\n"
       "def run_cmd(): pass\n"
       "cli.add_command(run_cmd, name='run')\n"
       "cli.add_command(other, 'other')\n"
       "cli()\n",
       {"command run @5", "command other @7"},
       {}},
      {"option spellings, argument shapes, the suffix note and the nearer command decorator",
       "import click\n"
       "@click.group()\n"
       "def cli(): pass\n"
       "@click.command('outer')\n"
       "@cli.command()\n"
       "@click.option('-n', '--name', '--nom', 'name')\n"
       "@click.option('--shout/--no-shout', ' /-S')\n"
       "@click.argument('src', nargs='+')\n"
       "@click.argument('dst', default='.')\n"
       "@click.pass_context\n"
       "def sync_data_command(ctx, name, shout, src, dst): pass\n"
       "cli()\n",
       {"command sync-data-command (click 8.2 and later drop this name's suffix) @11",
        "flag --name [sync-data-command] (-n, --nom; takes a value) @6",
        "flag --shout [sync-data-command] (--no-shout, -S; takes no value) @7",
        "flag <src> [sync-data-command] (positional) @8",
        "flag [dst] [sync-data-command] (positional) @9"},
       {}},
      {"add_command above the command's decorators",
       "import click\n"
       "class Group(click.Group):\n"
       "    def __init__(self):\n"
       "        self.add_command(serve_command)\n"
       "        self.add_command(missing)\n"
       "@click.command('serve')\n"
       "@click.option('--port')\n"
       "def serve_command(port): pass\n",
       {"command serve @8", "flag --port [serve] (takes a value) @7"},
       {"command@2: class Group extends click.Group; the commands and options it supplies are "
        "not enumerated",
        "flag@2: class Group extends click.Group; the commands and options it supplies are not "
        "enumerated",
        "command@5: command added with add_command is not defined in this file",
        "command@8: click group self is not created in this file; the place of the commands "
        "added to it is not known here",
        "flag@8: click group self is not created in this file; the place of the commands added "
        "to it is not known here"}},
      // What follows an option is known only where click's rules settle it from the literal
      // declaration; a command accepting extra arguments is named in its caveat.
      {"option values and a command that accepts extra arguments",
       "import click\n"
       "@click.group()\n"
       "@click.option('-c', '--count', count=True)\n"
       "@click.option('--mode', flag_value='fast')\n"
       "@click.option('--pair', nargs=2)\n"
       "@click.option('--maybe', is_flag=False)\n"
       "@click.option('--asked', prompt=True, prompt_required=False)\n"
       "@click.option('--spread', **SETTINGS)\n"
       "@click.option('--level', type=int, multiple=True)\n"
       "def cli(**kw): pass\n"
       "@cli.command(context_settings={'ignore_unknown_options': True})\n"
       "@click.argument('words', nargs=-1)\n"
       "def run(words): pass\n"
       "cli()\n",
       {"flag --count (-c; takes no value) @3", "flag --mode (takes no value) @4",
        "flag --pair (takes 2 values) @5", "flag --maybe @6", "flag --asked @7", "flag --spread @8",
        "flag --level (takes a value) @9", "command run @13",
        "flag <words...> [run] (positional) @12"},
       {"flag@8: option names are not string literals",
        "flag@13: command `run`: context_settings may accept arguments the command does not "
        "declare"}},
  };
  for (const Case& c : cases)
    check(c);
}

// Parameters become flags by their defaults and types: `name: str` has no default and is
// positional, `count: int = 1` becomes `--count`, and `force: bool = False` also gets
// `--no-force`. The `typer.Context` parameter is not listed. In `typer.Option('a', '--ex', '-x')`
// the first argument is the default value, so the flag is `--ex` with `-x` as its other spelling.
TEST(PythonTyperReader, ApplicationsCommandsAndParameters) {
  // The number of commands decides the naming. With two commands both are named; a lone command
  // that is run here is the program itself, so `main` gives no command fact and `[path]` stands
  // without a command. A mounted application adds its name to the path, as in `users add`, and one
  // taken from another module yields its mount name `items` and a caveat.
  const Case cases[] = {
      {"two commands with their parameters",
       "import typer\n"
       "from typing import List\n"
       "app = typer.Typer()\n"
       "@app.command()\n"
       "def show_all(name: str, count: int = 1, force: bool = False):\n"
       "    pass\n"
       "@app.command('get')\n"
       "def get(ctx: typer.Context, names: List[str],\n"
       "        x: str = typer.Option('a', '--ex', '-x'),\n"
       "        debug_mode: bool = typer.Option(False)):\n"
       "    pass\n"
       "app()\n",
       {"command show-all @4", "flag <name> [show-all] (positional) @5",
        "flag --count [show-all] @5", "flag --force [show-all] (--no-force) @5", "command get @7",
        "flag <names...> [get] (positional) @8", "flag --ex [get] (-x) @9",
        "flag --debug-mode [get] (--no-debug-mode) @10"},
       {}},
      {"a single command run here is the program itself",
       "import typer\n"
       "app = typer.Typer()\n"
       "@app.command()\n"
       "def main(path: str = typer.Argument('a')):\n"
       "    pass\n"
       "if __name__ == '__main__':\n"
       "    app()\n",
       {"flag [path] (positional) @4"},
       {}},
      {"mounted sub-application, and one from elsewhere",
       "import typer\n"
       "import other\n"
       "app = typer.Typer()\n"
       "users = typer.Typer()\n"
       "@users.command()\n"
       "def add(): pass\n"
       "app.add_typer(users, name='users')\n"
       "app.add_typer(other.app, name='items')\n"
       "app()\n",
       {"command users @7", "command items @8", "command users add @5"},
       {"command@8: sub-application \"items\" commands are nested; listed commands under it are "
        "relative"}},
  };
  for (const Case& c : cases)
    check(c);
}

// Covers what concerns a file as a whole. Within each group the order of families is fixed by the
// reader: flag before command for parsers without a detector, and command, flag, route, env for a
// star import.
TEST(PythonFileReader, FileWideCaveats) {
  // Three of the four star imports stay silent: `os`, `math` and `collections.abc`, the last
  // through its root `collections`. Among the aliases of the environment, `_ENV` is private and
  // `env` is local to a function, so neither is noted, but `E2` is, although it reaches os.environ
  // only through `ENV`. A class that extends click.Option brings no caveat, in contrast to one
  // that extends click.Group.
  const Case cases[] = {
      {"parsers without a detector",
       "import os\nimport docopt\nfrom fire import Fire\n",
       {},
       {"flag@2: arguments are parsed by docopt, which has no detector",
        "command@2: arguments are parsed by docopt, which has no detector",
        "flag@3: arguments are parsed by fire, which has no detector",
        "command@3: arguments are parsed by fire, which has no detector"}},
      {"star imports",
       "from os import *\nfrom math import *\nfrom collections.abc import *\n"
       "from mypkg.tools import *\n",
       {},
       {"command@4: names are imported with * from mypkg.tools; what they declare or read is not "
        "followed",
        "flag@4: names are imported with * from mypkg.tools; what they declare or read is not "
        "followed",
        "route@4: names are imported with * from mypkg.tools; what they declare or read is not "
        "followed",
        "env@4: names are imported with * from mypkg.tools; what they declare or read is not "
        "followed"}},
      {"the environment re-exported",
       "from os import environ as env\n__all__ = ['env']\n",
       {},
       {"env@2: os.environ is exported as env; what importers read is not enumerated"}},
      {"module-level aliases of the environment",
       "import os\nENV = os.environ\n_ENV = os.environ\nE2 = ENV\n"
       "def f():\n    env = os.environ\n",
       {},
       {"env@2: module-level alias ENV of the whole environment can be read from other modules",
        "env@4: module-level alias E2 of the whole environment can be read from other modules"}},
      {"servers whose routes cannot be listed; command classes",
       "import click\nfrom http.server import BaseHTTPRequestHandler\n"
       "def app(environ, start_response): pass\n"
       "class Handler(BaseHTTPRequestHandler): pass\n"
       "class Cli(click.Group): pass\n"
       "class Opt(click.Option): pass\n",
       {},
       {"route@3: requests are handled by a raw WSGI or ASGI callable; routes cannot be enumerated",
        "route@4: requests are handled by a raw http server; routes cannot be enumerated",
        "command@5: class Cli extends click.Group; the commands and options it supplies are not "
        "enumerated",
        "flag@5: class Cli extends click.Group; the commands and options it supplies are not "
        "enumerated"}},
  };
  for (const Case& c : cases)
    check(c);
}

// Three inputs that differ in one point each. Without `__all__`, a from-import counts as a
// re-export only in an `__init__.py` and only under a public name.
TEST(PythonFileReader, PackageInitReExportsArgv) {
  EXPECT_EQ(notes_of(scan_python_facts("pkg/__init__.py", "from sys import argv\n")),
            (Lines{"flag@1: sys.argv is exported as argv; it is read elsewhere",
                   "command@1: sys.argv is exported as argv; it is read elsewhere"}));
  // The leading underscore of the alias keeps the name private to the package.
  EXPECT_TRUE(
      scan_python_facts("pkg/__init__.py", "from sys import argv as _argv\n").notes.empty());
  // The same import in an ordinary module offers nothing to importers by this rule.
  EXPECT_TRUE(scan_python_facts("pkg/mod.py", "from sys import argv\n").notes.empty());
}

TEST(PythonFileReader, UnrecognisedImportsAreSortedWithTheirFirstLine) {
  FactsReading reading =
      scan_python_facts("t.py",
                        "import requests\nimport numpy\nimport tornado\nimport zlib_tool.sub\n"
                        "import mylib.sub\nfrom . import sibling\nimport mylib\n");
  std::vector<std::string> packages;
  for (const PackageUse& use : reading.packages)
    packages.push_back(use.name + "@" + std::to_string(use.line));
  EXPECT_EQ(packages, (Lines{"mylib@5", "zlib_tool@4"}));
}

// The expected list is taken from the front end itself, so the two ways of listing imports cannot
// drift apart unnoticed. The source mixes aliases, a comment inside parentheses, a star import,
// imports within a function and an unfinished statement.
TEST(PythonFileReader, ListsTheImportsOfTheFrontEndInItsFirstWalk) {
  const std::string source =
      "import os, sys as system\nfrom .pkg import (a,  # note\n    b as c)\n"
      "def f():\n    from json import *\n    import xml.dom\nfrom broken import\n";
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Python, source);
  std::vector<model::ImportRef> imports;
  scan_python_facts("t.py", tree, &imports);
  std::vector<std::string> got, want;
  for (const model::ImportRef& ref : imports)
    got.push_back(ref.specifier + (ref.from_name ? " (name)" : ""));
  for (const model::ImportRef& ref : front_end::python_scan_imports(tree))
    want.push_back(ref.specifier + (ref.from_name ? " (name)" : ""));
  EXPECT_EQ(got, want);
  // Two empty lists would also be equal, so this makes sure that imports were really read.
  EXPECT_GE(got.size(), 7u);
}

// An empty file must give four empty lists, not an error.
TEST(PythonFileReader, EmptyAndBrokenFiles) {
  FactsReading empty = scan_python_facts("t.py", "");
  EXPECT_TRUE(empty.facts.empty() && empty.notes.empty() && empty.packages.empty() &&
              empty.detectors.empty());
  // Syntax errors do not stop the reading; a deeply nested expression does not exhaust the stack.
  std::string deep =
      "import argparse\np = argparse.ArgumentParser()\np.add_argument('--a')\n"
      "x = " +
      std::string(20000, '(') + "1" + std::string(20000, ')') +
      "\n"
      "def broken(:\np.parse_args()\n";
  // The flag declared ahead of the damage must survive it, with its line unchanged.
  EXPECT_EQ(facts_of(scan_python_facts("t.py", deep)),
            (Lines{"flag --help (-h) @2", "flag --a @3"}));
}

// The bad bytes sit in a comment between the parser and the two later names, so a reader that lost
// its place there would report `--a` or `HOME` wrongly.
TEST(PythonFileReader, BytesThatAreNotUtf8DoNotChangeTheNamesAroundThem) {
  const std::string clean =
      "import argparse, os\np = argparse.ArgumentParser()  # note\np.add_argument('--a')\n"
      "home = os.environ['HOME']\n";
  std::string broken = clean;
  // Four bytes are replaced by three, two of which can never occur in UTF-8. All later byte
  // offsets move by one while the line numbers stay the same.
  broken.replace(broken.find("note"), 4, "n\xff\xfe");
  Lines want = facts_of(scan_python_facts("t.py", clean));
  EXPECT_EQ(facts_of(scan_python_facts("t.py", broken)), want);
  // Keeps the comparison above from passing on two empty readings.
  EXPECT_EQ(want.size(), 3u);  // --help, --a and HOME
}

}  // namespace
}  // namespace zelvane::obligations::python
