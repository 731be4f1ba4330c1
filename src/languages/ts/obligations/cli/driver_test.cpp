/*
 * Checks the reader from source text to finished reading. Most tests hold small programs with the
 * facts and caveats expected from them; `expect_reading` scans each program, prints both lists as
 * short lines and compares them whole, so a missing entry, an extra one or a changed order fails.
 * The groups cover commander, yargs, `parseArgs`, the environment, hand-read arguments and routes.
 * The driver tests at the end cover package uses, file names and deep nesting, and compare the
 * scan over a kept node list with the scan that walks the tree.
 */
#include "languages/ts/obligations/cli/driver.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "languages/ts/obligations/named_nodes.h"
#include "obligations/big_stack.h"
#include "obligations/ledger.h"
#include "syntax/grammar.h"

namespace zelvane::obligations::ts::cli {
namespace {

// The words become part of the expected strings. A kind without a case prints as `?`, so it shows
// up as a mismatch instead of passing unnoticed.
std::string_view kind_name(std::uint8_t kind) {
  switch (kind) {
    case kFactCommand:
      return "command";
    case kFactFlag:
      return "flag";
    case kFactRoute:
      return "route";
    case kFactEnv:
      return "env";
    default:
      return "?";
  }
}

// Families that these tests do not expect share the word `other`, which appears in no expected
// line and therefore fails the comparison.
std::string_view family_name(Family family) {
  switch (family) {
    case Family::Command:
      return "command";
    case Family::Flag:
      return "flag";
    case Family::Route:
      return "route";
    case Family::Env:
      return "env";
    default:
      return "other";
  }
}

// One line per fact: "kind name [command] (detail) @line".
std::vector<std::string> facts_of(const FactsReading& reading) {
  std::vector<std::string> out;
  for (const Fact& f : reading.facts)
    out.push_back(fmt::format("{} {}{}{} @{}", kind_name(f.kind), f.name,
                              f.command ? " [" + *f.command + "]" : "",
                              f.detail ? " (" + *f.detail + ")" : "", f.line));
  return out;
}

// One line per caveat: "family: text @line".
std::vector<std::string> caveats_of(const FactsReading& reading) {
  std::vector<std::string> out;
  for (const FamilyNote& n : reading.notes)
    out.push_back(fmt::format("{}: {} @{}", family_name(n.family), n.text, n.line));
  return out;
}

using Lines = std::vector<std::string>;

// One program and all that it should yield. Both lists are complete and ordered, so an empty list
// states that nothing may be reported. Line numbers in them count from 1 at the start of `source`.
struct Case {
  std::string name;
  std::string source;
  Lines facts;
  Lines caveats;
};

// Goes through the text overload, so parsing is part of what is tested. The path selects the
// grammar and can add a route caveat by itself; the default `cli.ts` is read as TypeScript.
void expect_reading(const Case& c, std::string_view path = "cli.ts") {
  // The cases of a table fail at the same two assertions, so the name in the trace is what tells
  // them apart.
  SCOPED_TRACE(c.name);
  FactsReading reading = scan_cli_and_routes(path, c.source);
  EXPECT_EQ(facts_of(reading), c.facts);
  EXPECT_EQ(caveats_of(reading), c.caveats);
}

// In commander, `command(name)` returns the new subcommand, so the rest of the chain belongs to
// it, while `command(name, description)` declares an executable and returns the receiver. That is
// why `--force` is listed under `remote add`, but `--quiet` after `install` is listed without a
// command, together with a caveat for the flags that the other executable reads.
TEST(TsCliCommander, CommandsFlagsAndPositionals) {
  const std::vector<Case> cases = {
      {"nested commands take the full path; their positionals belong to the inner one",
       "import { program } from 'commander';\n"
       "program.command('remote').command('add <name> [url]').option('-f, --force');\n",
       {"command remote @2", "command remote add (<name> [url]) @2",
        "flag <name> [remote add] (positional) @2", "flag [url] [remote add] (positional) @2",
        "flag --force [remote add] (-f) @2"},
       {}},
      {"an executable subcommand returns its receiver, so the option is the program's",
       "import { program } from 'commander';\n"
       "program.command('install', 'install packages').option('-q --quiet');\n",
       {"command install @2", "flag --quiet (-q) @2"},
       {"flag: flags of executable subcommand install are read by another executable @2"}},
      {"flags texts",
       "const { Command } = require('commander');\n"
       "const program = new Command('tool');\n"
       "program.option('-p, --port <number>').option('--no-color').option('-d, --debug [level]')\n"
       "  .option('-x').option('<file>').option(flags).version('1.0.0');\n"
       "program.parse();\n",
       {"flag --port (-p <number>) @3", "flag --no-color @3", "flag --debug (-d [level]) @3",
        "flag -x @4", "flag --version (-V) @4"},
       {"flag: option flags contain no flag name @4",
        "flag: option flags are not a string literal @4"}},
      {"names that are not literals, empty names, unknown parents",
       "import { program } from 'commander';\n"
       "program.command('  ');\n"
       "program.command(name);\n"
       "program.command(name).command('leaf');\n"
       "program.addCommand(makeCommand());\n",
       {},
       {"command: command name is empty @2", "command: command name is not a string literal @3",
        "command: command name is not a string literal @4",
        "command: command is nested under a command whose name is not a string literal @4",
        "command: command is added from a value or under a parent whose name is unknown @5"}},
      {"a command attached later moves its subcommands and flags under its final path",
       "import { Command } from 'commander';\n"
       "const program = new Command();\n"
       "const tool = program.command('tool');\n"
       "const sub = new Command('sub');\n"
       "sub.command('leaf').option('-a, --all');\n"
       "tool.addCommand(sub);\n"
       "tool.addCommand(sub);\n"
       "program.parse();\n",
       {"command tool @3", "command tool sub leaf @5", "flag --all [tool sub leaf] (-a) @5",
        "command tool sub @6"},
       {}},
      {"aliases, listeners and undeclared arguments",
       "import { program } from 'commander';\n"
       "program.command('serve').alias('s').aliases(['sv']);\n"
       "program.alias('top');\n"
       "program.allowUnknownOption(false);\n"
       "program.allowUnknownOption();\n"
       "program.allowUnknownOption(flag);\n"
       "program.on('command:*', () => {});\n",
       {"command serve (alias s; alias sv) @2"},
       {"flag: the parser accepts arguments it does not declare, so they are read by hand @5",
        "flag: the parser accepts arguments it does not declare, so they are read by hand @6",
        "command: commands the parser does not declare are handled by a listener, so they are "
        "read by hand @7"}},
      {"a program from the application's own module: one pair of caveats per line, options "
       "still read",
       "import 'commander';\n"
       "import { program } from './program';\n"
       "program.option('-v, --verbose').option('-q, --quiet');\n",
       {"flag --verbose (-v) @3", "flag --quiet (-q) @3"},
       {"flag: the parser object comes from a parameter or another module, so the command its "
        "declarations belong to is decided elsewhere @3",
        "command: the parser object comes from a parameter or another module, so the command "
        "its declarations belong to is decided elsewhere @3"}},
      {"arguments the program does not declare, read from .args",
       "import { program } from 'commander';\n"
       "program.parse();\n"
       "const files = program.args;\n",
       {},
       {"flag: arguments the parser does not declare are read from .args by hand @3",
        "command: arguments the parser does not declare are read from .args by hand @3"}},
      {"a name bound twice is no parser object",
       "import { Command } from 'commander';\n"
       "function a() { const program = new Command(); program.command('x'); }\n"
       "function b() { const program = new Command(); program.command('y'); }\n",
       {},
       {}},
  };
  // Each case is a file of its own and the reader keeps nothing between calls, so a name such as
  // `program` does not carry over from one case to the next.
  for (const Case& c : cases)
    expect_reading(c);
}

// Unlike commander, a yargs chain stays on the same parser after `command`, so `--verbose` behind
// two commands belongs to no command. Options of a command come from its builder, here a function
// whose parameter is the command's own parser. `$0` marks the default command: `$0 <name>` alone
// yields just the positional, which takes the place of the option `name` declared before it, while
// `['serve [port]', 's', '$0']` is listed as `serve` with a note.
TEST(TsCliYargs, CommandsBuildersAndOptions) {
  // A one-letter key is spelled with one dash and a longer one with two, for aliases as well: `x`
  // with the alias `extra` prints as `-x` and `--extra`. The type has parentheses of its own, so a
  // flag with nothing but a type shows `((boolean))`. Of the usage lines only the one that starts
  // with `$0` and has real names counts: `[options]` is skipped, `<cmd> [args]` are placeholders,
  // and a variable as usage text gives no caveat. The last case shows that `yargs/helpers` is not
  // taken for the parser.
  const std::vector<Case> cases = {
      {"a builder function is read under its command, nested commands included",
       "const yargs = require('yargs');\n"
       "const { hideBin } = require('yargs/helpers');\n"
       "yargs(hideBin(process.argv))\n"
       "  .command('get <id>', 'fetch', (b) => b.option('x', { alias: 'extra', type: 'string' }))\n"
       "  .command('parent', 'p', (y) => y.command('child', 'c', {}))\n"
       "  .option('verbose', { alias: 'v', type: 'boolean' })\n"
       "  .parse();\n",
       {"command get (<id>) @4", "flag <id> [get] (positional) @4",
        "flag -x [get] (--extra (string)) @4", "command parent @5", "command parent child @5",
        "flag --verbose (-v (boolean)) @6"},
       {}},
      {"the object form, modules and names that are not literals",
       "import yargs from 'yargs';\n"
       "yargs().command({ command: 'list', aliases: ['ls'], builder: { all: { type: 'boolean' } } "
       "})\n"
       "  .command(require('./serve'))\n"
       "  .command(name, 'desc', b => b, h)\n"
       "  .command('  ', 'blank')\n"
       "  .command(['serve [port]', 's', '$0'], 'serve')\n"
       "  .command('build', 'b', builderFromElsewhere);\n",
       {"command list (alias ls) @2", "flag --all [list] ((boolean)) @2",
        "command serve (default command; [port]; alias s) @6",
        "flag [port] [serve] (positional) @6", "command build @7"},
       {"flag: command is defined by a module, so its name and flags are not visible here @3",
        "command: command is defined by a module, so its name and flags are not visible here @3",
        "command: command name is not a string literal @4", "command: command name is empty @5",
        "flag: command builder is not defined inline, so its options cannot be listed @7"}},
      {"key methods, aliases merged into one flag, a positional replaces an option",
       "import yargs from 'yargs';\n"
       "yargs(process.argv.slice(2))\n"
       "  .boolean(['dry-run', 'force'])\n"
       "  .alias('force', ['f'])\n"
       "  .option('name')\n"
       "  .command('$0 <name>', 'run')\n"
       "  .env('APP')\n"
       "  .commandDir('cmds')\n"
       "  .argv;\n",
       {"flag --dry-run @3", "flag --force (-f) @3", "flag <name> (positional) @6"},
       {"env: options are read from environment variables with a prefix, so their names cannot "
        "be listed @7",
        "flag: commands are loaded from a directory, so their names and flags cannot be listed @8",
        "command: commands are loaded from a directory, so their names and flags cannot be "
        "listed @8"}},
      {"a usage line of the default command names its positionals; placeholders and other "
       "lines do not",
       "const yargs = require('yargs');\n"
       "const argv = yargs\n"
       "  .usage('$0 [options] <source> [files...]')\n"
       "  .usage('Usage: $0 <file>')\n"
       "  .usage('$0 <cmd> [args]')\n"
       "  .usage(text)\n"
       "  .argv;\n",
       {"flag <source> (positional) @3", "flag [files...] (positional) @3"},
       {}},
      {"the module object of a require is the parser itself",
       "const yargs = require('yargs')\n"
       "  .options({ e: { default: 'oo' }, think: { type: 'boolean' } })\n"
       "  .boolean(['l'])\n"
       "  .alias('h', 'help');\n"
       "const argv = yargs.argv;\n"
       "require('yargs/helpers').option('not-a-flag');\n",
       {"flag -e @2", "flag --think ((boolean)) @2", "flag -l @3", "flag -h (--help) @4"},
       {}},
  };
  for (const Case& c : cases)
    expect_reading(c);
}

TEST(TsCliYargs, HandlersOfCommandsWhoseBuilderIsStrict) {
  expect_reading(
      {"a builder's own strict call covers its handler; another object's does not",
       "const yargs = require('yargs');\n"
       "yargs(process.argv.slice(2))\n"
       "  .command('a', 'd', (y) => y.option('port', {}).strict(), (argv) => argv.host)\n"
       "  .command('b', 'd', (y) => { other.strict(); return y; }, (argv) => argv.host)\n"
       "  .command({ command: 'c', builder: (y) => y.strictOptions(), handler: (argv) => argv.host "
       "})\n"
       "  .command({ command: 'd', handler: (argv) => argv.host })\n"
       "  .command('e', 'd', (y) => y.strict(false), (argv) => argv.host)\n"
       "  .parse();\n",
       {"command a @3", "flag --port [a] @3", "command b @4", "command c @5", "command d @6",
        "command e @7"},
       {"flag: argv.host is read but not declared @4",
        "flag: argv.host is read but not declared @6",
        "flag: argv.host is read but not declared @7"}},
      "cli.js");
}

// Runs the same reads twice, first with a parser that accepts undeclared flags and then with a
// strict one, so the difference in caveats comes from the strict call alone.
TEST(TsCliYargs, ParsedArgumentsOfAParserThatAcceptsUndeclaredFlags) {
  const std::string declared =
      "const yargs = require('yargs');\n"
      "const argv = yargs(process.argv.slice(2)).option('port', {}).option('dry-run', {})";
  const std::string reads =
      ".argv;\n"
      "argv.port; argv.verbose; argv['verbose']; 'verbose' in argv;\n"
      "f(argv); if (argv) {} argv && argv.port;\n"
      "const { port, debug } = argv; const [a] = argv; const a2 = argv;\n"
      "argv.dryRun; argv['dry-run']; argv.dry;\n";
  const std::string passed =
      "the parsed arguments object is passed on or taken apart while the parser accepts "
      "undeclared flags, so the flags read from it cannot be checked";
  expect_reading({"a parser that accepts undeclared flags",
                  declared + reads,
                  {"flag --port @2", "flag --dry-run @2"},
                  {"flag: argv.verbose is read but not declared @3",
                   "flag: argv.verbose is read but not declared @3",
                   "flag: argv.verbose is read but not declared @3", "flag: " + passed + " @4",
                   "flag: argv.debug is read but not declared @5", "flag: " + passed + " @5",
                   "flag: argv.dry is read but not declared @6"}},
                 "cli.js");
  // With undeclared flags rejected, the declared list is complete whatever the code reads later.
  // Every caveat goes away, including the two for the object being passed on or taken apart.
  expect_reading({"the same reads in strict mode",
                  declared + ".strict()" + reads,
                  {"flag --port @2", "flag --dry-run @2"},
                  {}},
                 "cli.js");
}

// The options of `parseArgs` are always long, so the key `v` prints as `--v`, where the same key
// in yargs would print as `-v`; the short form comes from `short`. Handing `process.argv.slice(2)`
// to the parser is no reading by hand and gives no caveat.
TEST(TsCliParseArgs, OptionsAndPositionals) {
  const std::vector<Case> cases = {
      {"options are spelled long with their short form and type; the vector is handed on",
       "import { parseArgs } from 'node:util';\n"
       "const { values } = parseArgs({ args: process.argv.slice(2), options: {\n"
       "  verbose: { type: 'boolean', short: 'v' },\n"
       "  v: { type: 'string' },\n"
       "} });\n",
       {"flag --verbose (-v (boolean)) @3", "flag --v ((string)) @4"},
       {}},
      {"positionals, loose mode, tokens and configurations that cannot be read",
       "import util from 'util';\n"
       "util.parseArgs({ allowPositionals: true, strict: false, tokens: true, options: opts });\n"
       "util.parseArgs(config);\n",
       {},
       {"command: positionals of parseArgs are read by hand @2",
        "flag: the parser accepts arguments it does not declare, so they are read by hand @2",
        "flag: parseArgs tokens are read by hand @2",
        "flag: parseArgs options is not an object literal @2",
        "command: positionals of parseArgs are read by hand @3",
        "flag: parseArgs configuration is not an object literal @3"}},
      {"without util imported, a function named parseArgs is someone else's",
       "function parseArgs(o) { return o; }\nparseArgs({ options: { x: {} } });\n",
       {},
       {}},
  };
  for (const Case& c : cases)
    expect_reading(c);
}

// Only reads become facts. Assigning `WRITTEN` or `SET`, deleting `TMP` and calling `Deno.env.set`
// list nothing, whereas the test `'CI' in process.env` counts as a read because the program
// depends on the answer. `MODE` on `import.meta.env` is a built-in and is left out, unlike
// `VITE_URL`.
TEST(TsCliEnvironment, ReadsAliasesAndWholeObjectUses) {
  const std::vector<Case> cases = {
      {"members, literal keys, destructuring with defaults",
       "const { HOME, API_KEY = 'x\"y' } = process.env;\n"
       "console.log(process.env.DEBUG, process.env['TOKEN'], process.env[k]);\n"
       "process.env.WRITTEN = '1';\n",
       {"env HOME @1", "env API_KEY (default \"x\\\"y\") @1", "env DEBUG @2", "env TOKEN @2"},
       {"env: environment variable name is not a string literal @2"}},
      {"tests, removals, writes and assignments",
       "if ('CI' in process.env) delete process.env.TMP;\n"
       "process.env.SET = '1';\n"
       "let e; e = process.env; e.LATER;\n"
       "({ FROM_PATTERN: x } = process.env);\n"
       "Deno.env.get('DENO_VAR'); Deno.env.set('W', '1'); Deno.env.toObject();\n",
       {"env CI @1", "env LATER @3", "env FROM_PATTERN @4", "env DENO_VAR @5"},
       {"env: the whole environment object is used (spread, iterated, copied or passed on), so "
        "the variable names cannot be listed @5"}},
      {"aliases chained in any order within the pass limit",
       "const d = c; const c = b; const b = a; const a = process.env;\n"
       "d.FOUR; c.THREE;\n",
       {"env FOUR @2", "env THREE @2"},
       {}},
      {"destructured env of the process, imports of the process module",
       "import { env as E, argv } from 'node:process';\n"
       "import * as p from 'process';\n"
       "const { env } = p;\n"
       "E.ONE; env.TWO; p.env.THREE;\n",
       {"env ONE @4", "env TWO @4", "env THREE @4"},
       {}},
      {"an environment handed on to a child process hides no names",
       "import { spawn } from 'node:child_process';\n"
       "import cp from 'child_process';\n"
       "spawn('x', [], { env: process.env });\n"
       "cp.exec('y', { env: { ...process.env, DEBUG: '1' } });\n"
       "new Worker('./w.js', { env: process.env });\n"
       "other('z', { env: process.env });\n",
       {},
       {"env: the whole environment object is used (spread, iterated, copied or passed on), so "
        "the variable names cannot be listed @6"}},
      {"the whole object, an alias bound twice, import.meta built-ins",
       "spawn('x', { env: process.env });\n"
       "const copy = { ...process.env };\n"
       "function f() { const e = process.env; return e.A; }\n"
       "function g() { const e = {}; return e.B; }\n"
       "import.meta.env.MODE; import.meta.env.VITE_URL;\n",
       {"env VITE_URL @5"},
       {"env: the whole environment object is used (spread, iterated, copied or passed on), so "
        "the variable names cannot be listed @1",
        "env: the whole environment object is used (spread, iterated, copied or passed on), so "
        "the variable names cannot be listed @2",
        "env: environment alias is bound more than once in the file, so what it reads cannot be "
        "told @3",
        "env: environment alias is bound more than once in the file, so what it reads cannot be "
        "told @4"}},
  };
  for (const Case& c : cases)
    expect_reading(c);
}

TEST(TsCliArguments, HandReadVectorsAndEvaluatedCode) {
  const std::vector<Case> cases = {
      {"indexes 0 and 1 are the runtime and the script; later ones are arguments",
       "const script = process.argv[1];\nconst first = process.argv[2];\n",
       {},
       {"flag: process.argv is read directly @2", "command: process.argv is read directly @2"}},
      {"the vector taken out of the process, copied, or imported from it",
       "import { argv as args } from 'node:process';\n"
       "const { argv } = process;\nconst a = process.argv;\nuse(args);\n",
       {},
       {"flag: process.argv is read directly @2", "command: process.argv is read directly @2",
        "flag: process.argv is read directly @3", "command: process.argv is read directly @3",
        "flag: process.argv is read directly @4", "command: process.argv is read directly @4"}},
      {"objects that leave the file",
       "const { Command } = require('commander');\n"
       "const program = new Command();\n"
       "program.option('-v');\n"
       "module.exports = program;\n"
       "helper(process);\n"
       "const env = process.env;\n"
       "export { env };\n",
       {"flag -v @3"},
       {"env: the whole environment object is used (spread, iterated, copied or passed on), so "
        "the variable names cannot be listed @7",
        "command: the parser object leaves this file (exported, passed on, stored or returned), "
        "so where its commands and flags attach is decided elsewhere @4",
        "flag: the parser object leaves this file (exported, passed on, stored or returned), so "
        "where its commands and flags attach is decided elsewhere @4",
        "env: the process object is passed on, exported or taken apart, so the environment "
        "variables and arguments read through it cannot be listed @5",
        "env: the environment object is exported, so the variables read through it elsewhere "
        "cannot be listed @7",
        "flag: the process object is passed on, exported or taken apart, so the environment "
        "variables and arguments read through it cannot be listed @5",
        "command: the process object is passed on, exported or taken apart, so the environment "
        "variables and arguments read through it cannot be listed @5"}},
      {"the variables a shell command expands are read",
       "const { exec } = require('child_process');\nexec('echo $HOME');\n",
       {"env HOME (expanded by a shell command) @2"},
       {}},
      {"code run from a string hides every family",
       "eval(src);\n",
       {},
       {"env: code is evaluated from a string, so the environment variables, arguments and "
        "routes it reads or declares cannot be listed @1",
        "command: code is evaluated from a string, so the environment variables, arguments and "
        "routes it reads or declares cannot be listed @1",
        "flag: code is evaluated from a string, so the environment variables, arguments and "
        "routes it reads or declares cannot be listed @1",
        "route: code is evaluated from a string, so the environment variables, arguments and "
        "routes it reads or declares cannot be listed @1"}},
      {"taking the process apart hands its environment on",
       "const { env, ...rest } = process;\n",
       {},
       {"env: the process object is passed on, exported or taken apart, so the environment "
        "variables and arguments read through it cannot be listed @1",
        "flag: the process object is passed on, exported or taken apart, so the environment "
        "variables and arguments read through it cannot be listed @1",
        "command: the process object is passed on, exported or taken apart, so the environment "
        "variables and arguments read through it cannot be listed @1"}},
  };
  for (const Case& c : cases)
    expect_reading(c);
}

// A route's path is complete only when its router is mounted in the same file: `/users/:id` on a
// router used under `/api` becomes `/api/users/:id`. Without a mount the path is listed as
// written, and its detail says that it is relative.
TEST(TsCliRoutes, FullPathsPrefixesAndReceiversOfUnknownOrigin) {
  const std::vector<Case> cases = {
      {"a router mounted under a prefix; a handler name is kept",
       "const express = require('express');\n"
       "const app = express();\n"
       "const api = express.Router();\n"
       "api.get('/users/:id', getUser);\n"
       "app.use('/api', api);\n",
       {"route GET /api/users/:id (getUser) @4"},
       {}},
      {"an unmounted router's routes are relative",
       "const { Router } = require('express');\n"
       "const r = Router();\n"
       "r.get('/x', listUsers);\n",
       {"route GET /x (listUsers; relative to a mount prefix that was not read) @3"},
       {}},
      {"one literal prefix of a koa router applies (the router itself is mounted nowhere); a "
       "second makes it unreadable",
       "import Router from '@koa/router';\n"
       "const a = new Router();\n"
       "a.prefix('/api/');\n"
       "a.get('/one', h1);\n"
       "const b = new Router();\n"
       "b.prefix('/v1');\n"
       "b.prefix(base);\n"
       "b.get('/two', h2);\n",
       {"route GET /api/one (h1; relative to a mount prefix that was not read) @4",
        "route GET /two (h2; relative to a mount prefix that was not read) @8"},
       {"route: routes are mounted under a prefix \"/v1\"; listed paths under it are relative @6",
        "route: routes are mounted under a prefix that is not a string literal; listed paths "
        "under it are relative @7"}},
  };
  // `app.js` selects the JavaScript grammar, and no case expects a caveat for a file-based route.
  for (const Case& c : cases)
    expect_reading(c, "app.js");
}

TEST(TsCliRoutes, RequestPathsMatchedByHand) {
  expect_reading(
      {"switch, comparisons and string methods on the request path",
       "const http = require('http');\n"
       "http.createServer((req, res) => {\n"
       "  switch (req.url) { case '/': break; }\n"
       "  if (req.url === '/health') {}\n"
       "  const { url } = req;\n"
       "  if (url.startsWith('/api')) {}\n"
       "  if (/^\\/v1/.test(req.url)) {}\n"
       "  if (req.method === 'GET') {}\n"
       "});\n",
       {},
       {"route: the path is matched by hand @3", "route: the path is matched by hand @4",
        "route: the path is matched by hand @6", "route: the path is matched by hand @7",
        "route: requests are handled by a raw http server; routes cannot be enumerated @2"}},
      "server.js");
  // Without a server framework or HTTP module imported, nothing is looked for.
  expect_reading({"no server", "if (req.url === '/health') {}\n", {}, {}}, "server.js");
}

// Sorts imports into three groups. `react`, `axios`, the built-in `fs` and the relative `./local`
// are passed over in silence. `minimist`, `convict` and `dotenv-safe` are known to read arguments
// or the environment, so they give caveats. Only `left-pad` is left as a package the reader does
// not know.
TEST(TsCliDriver, ImportsNoReaderKnowsAndPackagesWithoutDetector) {
  FactsReading reading = scan_cli_and_routes("cli.js",
                                             "import React from 'react';\n"
                                             "import axios from 'axios';\n"
                                             "import pad from 'left-pad';\n"
                                             "import fs from 'node:fs';\n"
                                             "const local = require('./local');\n"
                                             "const again = require('left-pad/lib');\n"
                                             "const minimist = require('minimist');\n"
                                             "import convict from 'convict';\n"
                                             "const config = convict({});\n"
                                             "require('dotenv-safe').config();\n");
  std::vector<std::string> unknown;
  for (const PackageUse& use : reading.packages)
    unknown.push_back(fmt::format("{} @{}", use.name, use.line));
  EXPECT_EQ(unknown, Lines{"left-pad @3"});
  EXPECT_EQ(caveats_of(reading),
            (Lines{"env: environment is read through convict, which has no detector @9",
                   "env: environment is read through dotenv-safe, which has no detector @10",
                   "flag: arguments are parsed by minimist, which has no detector @7",
                   "command: arguments are parsed by minimist, which has no detector @7"}));
}

// Covers what depends on the file rather than on one parser: the grammar and route convention
// chosen by the path, line numbers at the edges of the text, and nesting deep enough to need a
// larger stack.
TEST(TsCliDriver, FileNamesLinesAndDeepNesting) {
  // A file whose place makes it a route comes first with that caveat, even when empty.
  {
    FactsReading reading = scan_cli_and_routes("pages/api/users.ts", "");
    // Stops the test here if the count is wrong, because the lines below index the first note.
    ASSERT_EQ(reading.notes.size(), 1u);
    EXPECT_EQ(reading.notes[0].line, 1u);
    EXPECT_EQ(reading.notes[0].family, Family::Route);
    // Only the start of the text is compared, so the label in the parentheses may change without
    // breaking this test.
    EXPECT_TRUE(reading.notes[0].text.starts_with("file-based route (")) << reading.notes[0].text;
  }
  // A script without extension is read as TypeScript; the last line has no newline.
  expect_reading(
      {"no extension", "#!/usr/bin/env node\n\nprocess.env.LAST as string", {"env LAST @3"}, {}},
      "bin/tool");
  // JSX in a .jsx file.
  expect_reading({"jsx", "const a = <div>{process.env.X}</div>;\n", {"env X @1"}, {}}, "a.jsx");
  // Nesting far deeper than any stack of fixed size; the scan gives the reader a stack that grows
  // with the file.
  std::string deep =
      "const v = " + std::string(20000, '[') + "process.env.DEEP" + std::string(20000, ']') + ";\n";
  // Walking 20000 nested arrays needs a stack that grows with the text, so the length of the
  // source is passed along as the measure.
  FactsReading reading =
      run_on_big_stack(deep.size(), [&] { return scan_cli_and_routes("deep.js", deep); });
  EXPECT_EQ(facts_of(reading), Lines{"env DEEP @1"});
  // Calls nested in calls, and a builder chain of commander calls far past the follow limit:
  // the command it declares has an unknown path, which the reader says instead of guessing.
  std::string calls = "import { program } from 'commander';\nf(";
  for (int i = 0; i < 1000; ++i)
    calls += "g(";
  calls += "process.env.NESTED" + std::string(1001, ')') + ";\nprogram";
  // Each call has no description and so returns the command it creates, which makes a chain of 300
  // nested commands.
  for (int i = 0; i < 300; ++i)
    calls += ".command('c" + std::to_string(i) + "')";
  calls += ".option('-x');\n";
  reading = run_on_big_stack(calls.size(), [&] { return scan_cli_and_routes("deep.js", calls); });
  Lines facts = facts_of(reading);
  // Checked with an assertion that ends the test, since `front()` and `back()` below need at least
  // one fact.
  ASSERT_FALSE(facts.empty());
  EXPECT_EQ(facts.front(), "env NESTED @2");
  // A bare `flag -x` would claim that the option belongs to the program itself, although it was
  // declared on the last of the 300 commands.
  EXPECT_EQ(std::count(facts.begin(), facts.end(), "flag -x @3"), 0) << facts.back();
  EXPECT_NE(std::find(caveats_of(reading).begin(), caveats_of(reading).end(),
                      "flag: flag belongs to a command whose name is not a string literal @3"),
            caveats_of(reading).end());
}

// The main walk reads the parts its checks walk alone from the list of named nodes when the
// list is kept; what it finds is what the walk of the tree finds: names judged by their parents,
// parts behind wrappers and comments, calls of many arguments, broken and deep code.
TEST(TsCliDriver, TheListedWalkFindsWhatTheTreeWalkFinds) {
  // The file has lists of 200 elements, one inside a call that hands on the environment and one of
  // 200 separate variables, followed by an argument read by hand. Both walks must find the parts
  // far along such a list.
  std::string many = "import { spawn } from 'child_process';\nspawn('x', [";
  for (int i = 0; i < 200; ++i)
    many += "a" + std::to_string(i) + ", ";
  many += "], { env: { ...process.env } });\nf(";
  for (int i = 0; i < 200; ++i)
    many += "process.env.V" + std::to_string(i) + ", ";
  many += "process.argv[2]);\n";
  // Each round opens a call and a parenthesis around its argument, so the variable lies under 300
  // calls and 300 wrappers. The second loop closes both.
  std::string deep = "const v = ";
  for (int i = 0; i < 300; ++i)
    deep += "g((";
  deep += "process.env.DEEP";
  for (int i = 0; i < 300; ++i)
    deep += "))";
  deep += ";\n";
  // The path of an entry chooses its grammar through `scan_grammar`, so the sources cover
  // TypeScript, JavaScript and TSX. The last one has syntax errors on purpose: the parser still
  // gives a tree for it, and both walks have to agree on that tree too.
  struct Source {
    std::string path;
    std::string code;
  } const sources[] = {
      {"env.ts",
       "const { A, B = 'x', ...rest } = process.env; const e = process.env, { C } = e;\n"
       "if ('D' in process.env) delete process.env.E; process.env.F = (process.env /* c */).G;\n"
       "const { env: { H }, argv } = process; Deno.env.get('I'); import.meta.env.J;\n"
       "new Worker('w.js', { env: { ...process.env, K: 1 } }); (process.env as any)['L'];\n"
       "for (const k in process.env) {} Object.keys(process.env); f(process);\n"},
      {"cli.js",
       "const { program, Command } = require('commander');\nconst sub = new Command('s');\n"
       "program.command('run <file>').option('-v, --verbose').action((f, o) => o.verbose);\n"
       "program.addCommand(sub); program.parse(process.argv); program.args;\n"
       "const yargs = require('yargs');\nyargs(hideBin(process.argv)).command('a', 'b', (y) => "
       "y.option('z')).argv;\nconst { values } = parseArgs({ args: process.argv.slice(2), "
       "options: { q: { type: 'string' } } });\n"},
      {"app.ts",
       "import express from 'express';\nconst app = express(); const r = express.Router();\n"
       "r.get('/a', (req, res) => { if (req.url === '/x') res.end(); });\n"
       "app.use('/api', r); app.post(`/b`, h); const { url } = req; url.startsWith('/c');\n"
       "switch (req.path) { case '/d': break; } module.exports = r;\n"},
      {"many.js", many},
      {"deep.js", deep},
      {"broken.tsx",
       "const a = <div x={process.env.M}>{f(process.argv[3]</div>;\nlet = process.env.N(;\n"
       "function g({ O } = process.env) { return `${process.env.P}`; }\n"},
  };
  for (const Source& source : sources) {
    SCOPED_TRACE(source.path);
    // The parser gets a copy of the text, so `source.code` stays whole for its length below. One
    // tree serves both scans, which leaves the node list as the only difference between them.
    syntax::SyntaxTree tree =
        syntax::parse_source(scan_grammar(source.path), std::string(source.code));
    TsNamedNodes listed = ts_named_nodes(tree.root(), tree.source().size());
    // Without a kept list the first scan would not take the path under test, and the comparison
    // would prove nothing.
    ASSERT_TRUE(listed.kept);
    FactsReading from_list = run_on_big_stack(
        source.code.size(), [&] { return scan_cli_and_routes(source.path, tree, listed); });
    // `ts_walked_nodes` gives the scan the other kind of node list, the one that makes it walk the
    // tree.
    FactsReading from_tree = run_on_big_stack(source.code.size(), [&] {
      return scan_cli_and_routes(source.path, tree, ts_walked_nodes(tree.root()));
    });
    EXPECT_EQ(facts_of(from_list), facts_of(from_tree));
    EXPECT_EQ(caveats_of(from_list), caveats_of(from_tree));
    // Packages and module mounts are compared by number only, whereas facts, caveats and detectors
    // are compared by content.
    EXPECT_EQ(from_list.packages.size(), from_tree.packages.size());
    EXPECT_EQ(from_list.detectors, from_tree.detectors);
    EXPECT_EQ(from_list.module_mounts.size(), from_tree.module_mounts.size());
    EXPECT_EQ(from_list.exports_router, from_tree.exports_router);
    // Two empty readings would be equal as well, so each source must yield at least one fact or
    // caveat for the comparison to mean something.
    EXPECT_FALSE(facts_of(from_tree).empty() && caveats_of(from_tree).empty());
  }
}

}  // namespace
}  // namespace zelvane::obligations::ts::cli
