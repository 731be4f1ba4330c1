/*
 * Runs small JavaScript and TypeScript sources through scan_cli_and_routes and compares the facts
 * and caveats it reports with exact expected lists. One test instead calls normalize_flag_name
 * directly. Each reading is flattened into strings by cli_facts or caveats, so a test checks text,
 * line number and order at once. The number after "@" is the one-based line within the embedded
 * source, so adding or removing a source line shifts the expectations below it.
 */
#include "languages/ts/obligations/cli/flag_context.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "languages/ts/obligations/cli/driver.h"
#include "languages/ts/obligations/cli/readers.h"

namespace zelvane::obligations::ts::cli {
namespace {

using Lines = std::vector<std::string>;

// Families without a spelling here come out as "other", so an unexpected note still appears in the
// compared list instead of vanishing.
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

// "name [command] (detail) @line" of every flag and command fact.
Lines cli_facts(const FactsReading& reading) {
  Lines out;
  for (const Fact& f : reading.facts)
    if (f.kind == kFactFlag || f.kind == kFactCommand)
      out.push_back(fmt::format("{}{}{} @{}", f.name, f.command ? " [" + *f.command + "]" : "",
                                f.detail ? " (" + *f.detail + ")" : "", f.line));
  return out;
}

// Takes notes of every family, so an expected empty list also proves that no route or environment
// note was raised.
Lines caveats(const FactsReading& reading) {
  Lines out;
  for (const FamilyNote& n : reading.notes)
    out.push_back(fmt::format("{}: {} @{}", family_name(n.family), n.text, n.line));
  return out;
}

// Already carries the "flag: " prefix that caveats() puts before a note, so a case only has to
// append " @line".
const std::string kPassedOn =
    "flag: the parsed arguments object is passed on or taken apart while the parser accepts "
    "undeclared flags, so the flags read from it cannot be checked";

TEST(TsFlagContext, FlagNamesReadAsPropertiesOfTheParsedArguments) {
  // Several rows pin edge cases: "a--b" gives "aB" because a run of dashes counts as one word
  // break, "[-x]" keeps its dash because only the brackets go, and "--x-ß" gives "xSS" because the
  // capital of that letter is two letters long.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"--dry-run", "dryRun"},
      {"--no-color", "noColor"},
      {"[files..]", "files"},
      {"-x", "x"},
      {"<source>", "source"},
      {"a--b", "aB"},
      {"trail-", "trail"},
      {"[-x]", "-x"},
      {"--über-straße", "überStraße"},
      {"--x-ß", "xSS"},
      {"---", ""},
      {"", ""},
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(normalize_flag_name(text), want) << text;
}

TEST(TsFlagContext, YargsSpellingsMergeIntoTheFirstFlagThatSharesOne) {
  FactsReading reading = scan_cli_and_routes(
      "cli.js",
      "const yargs = require('yargs');\n"
      "yargs(process.argv.slice(2))\n"
      "  .option('port', { alias: 'p' })\n"
      "  .alias('port', 'P')\n"
      "  .option('P', {})\n"
      "  .option('v', { type: 'boolean' })\n"
      "  .alias('v', ['verbose', 'v'])\n"
      "  .implies('force', ['yes', 'no-color', 'no'])\n"
      "  .command('serve <host>', 'run', (y) => y.option('host', {}).alias('host', 'H'))\n"
      "  .parse();\n");
  // Other spellings come before a type note; a key naming its command's positional records
  // nothing, and a one-word "no" is a name of its own.
  EXPECT_EQ(cli_facts(reading), (Lines{"--port (-p -P) @3", "-v (--verbose (boolean)) @6",
                                       "--force @8", "--yes @8", "--color @8", "--no @8",
                                       "serve (<host>) @9", "<host> [serve] (positional) @9"}));
  EXPECT_EQ(caveats(reading), Lines{});
}

TEST(TsFlagContext, ParsedArgumentsAreFollowedFromTheirParser) {
  struct Case {
    std::string name;
    std::string source;
    Lines caveats;
  };
  const std::vector<Case> cases = {
      {"a handler's parameter is followed in its body only, whatever it is called",
       "import yargs from 'yargs';\n"
       "yargs().command('get', 'd', {}, (args) => args.verbose).parse();\n"
       "args.other;\n",
       {"flag: argv.verbose is read but not declared @2"}},
      {"a copy written above its source is found by a later pass",
       "import yargs from 'yargs';\n"
       "function later() { const copy = argv; return copy.zzz; }\n"
       "const argv = yargs(process.argv.slice(2)).option('a', {}).argv;\n",
       {"flag: argv.zzz is read but not declared @2"}},
      {"strict mode on the imported module object covers its argv",
       "import yargs from 'yargs';\n"
       "yargs.strictOptions(flag);\n"
       "yargs.argv.zzz;\n",
       {}},
      {"strictCommands and strict(false) leave undeclared flags possible",
       "import yargs from 'yargs';\n"
       "const cli = yargs(process.argv.slice(2)).strictCommands().strict(false);\n"
       "cli.argv.zzz;\n",
       {"flag: argv.zzz is read but not declared @3"}},
      {"a parse result assigned later; an alias group declares all its names",
       "import yargs from 'yargs';\n"
       "const cli = yargs(process.argv.slice(2)).option('v', {}).alias({ v: ['loud'] });\n"
       "let argv; argv = await cli.parseAsync();\n"
       "argv.loud; argv.quiet;\n",
       {"flag: argv.quiet is read but not declared @4"}},
      {"handlers that take the arguments apart",
       "import yargs from 'yargs';\n"
       "yargs()\n"
       "  .middleware(({ port, debug }) => port)\n"
       "  .check(([first]) => first)\n"
       "  .command({ command: 'x', handler: named })\n"
       "  .parse();\n",
       {kPassedOn + " @4", "flag: argv.port is read but not declared @3",
        "flag: argv.debug is read but not declared @3"}},
      {"a name bound twice has no known parser",
       "import yargs from 'yargs';\n"
       "let cli = yargs().strict(); cli = other;\n"
       "const argv = cli.parse(); argv.zzz;\n",
       {}},
  };
  // SCOPED_TRACE adds the case name to a failure message, since all cases share one assertion
  // line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(caveats(scan_cli_and_routes("cli.js", c.source)), c.caveats);
  }
}

TEST(TsFlagContext, WebServerMiddlewareInAYargsFileIsNoParsedArguments) {
  // `app.use` and `app.middleware` of an express app hand requests, not parsed arguments.
  FactsReading reading = scan_cli_and_routes(
      "cli.js",
      "const yargs = require('yargs');\n"
      "const express = require('express');\n"
      "const app = express();\n"
      "app.middleware((req) => req.body);\n"
      "yargs(process.argv.slice(2)).middleware((argv) => argv.body).parse();\n");
  EXPECT_EQ(caveats(reading), Lines{"flag: argv.body is read but not declared @5"});
}

TEST(TsFlagContext, CommanderOptionObjectsAndCommandsBuiltWithNew) {
  struct Case {
    std::string name;
    std::string source;
    Lines facts;
    Lines caveats;
  };
  // Follows the command's name in the expected text. The name is the first word only, so `pm
  // install` is reported as "command pm".
  const std::string unattached =
      " is declared here but attached elsewhere or nowhere, so its parent command is unknown";
  const std::vector<Case> cases = {
      {"an option held by a variable bound once",
       "const { program, Option } = require('commander');\n"
       "const opt = new Option('-p, --port <n>').default(80);\n"
       "program.addOption(opt);\n",
       {"--port (-p <n>) @3"},
       {}},
      {"an option variable bound twice is not followed",
       "const { program, Option } = require('commander');\n"
       "function other() { const opt = new Option('-q'); }\n"
       "const opt = new Option('-p, --port <n>');\n"
       "program.addOption(opt);\n",
       {},
       {"flag: option is not built inline with `new Option(\"...\")` @4"}},
      {"a command built with new and never attached",
       "import { Command, program } from 'commander';\n"
       "const pm = new Command('pm install');\n"
       "const sub = new Command('sub');\n"
       "program.addCommand(sub).addCommand(new Command('inline'));\n"
       "const main = new Command('main'); main.parse();\n",
       {"sub @4", "inline @4"},
       {"flag: command pm" + unattached + " @2", "command: command pm" + unattached + " @2"}},
      {"without a commander import a Command is someone else's",
       "const pm = new Command('pm');\n",
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FactsReading reading = scan_cli_and_routes("cli.js", c.source);
    EXPECT_EQ(cli_facts(reading), c.facts);
    EXPECT_EQ(caveats(reading), c.caveats);
  }
}

TEST(TsFlagContext, DeclarationsOnObjectsOfUnknownOriginMayBelongElsewhere) {
  const std::string elsewhere =
      "the parser object comes from a parameter or another module, so the command its "
      "declarations belong to is decided elsewhere";
  // Covers four receivers whose parser is not known: a call result, an import from another module,
  // an array literal and `this`. The final line uses the imported commander `program` as a
  // contrast.
  FactsReading reading = scan_cli_and_routes("cli.ts",
                                             "import { program } from 'commander';\n"
                                             "import shared from './shared';\n"
                                             "const made = build();\n"
                                             "const list = [1];\n"
                                             "made.option('-a');\n"
                                             "shared.option('-b');\n"
                                             "list.option('-c');\n"
                                             "class K { m() { this.option('-d'); } }\n"
                                             "program.option('-e');\n");
  // `-c` is missing because an array literal cannot be a parser. The other unknown receivers still
  // have their flags recorded, each with one flag and one command caveat, while `-e` on the
  // imported program has none.
  EXPECT_EQ(cli_facts(reading), (Lines{"-a @5", "-b @6", "-d @8", "-e @9"}));
  EXPECT_EQ(caveats(reading),
            (Lines{"flag: " + elsewhere + " @5", "command: " + elsewhere + " @5",
                   "flag: " + elsewhere + " @6", "command: " + elsewhere + " @6",
                   "flag: " + elsewhere + " @8", "command: " + elsewhere + " @8"}));
}

TEST(TsFlagContext, RouterOptionsOfARouterBuiltWithNew) {
  FactsReading reading = scan_cli_and_routes("app.js",
                                             "const Router = require('@koa/router');\n"
                                             "const a = new Router({ prefix: '/a' });\n"
                                             "const b = new Router({ prefix: base });\n"
                                             "const c = new Router(options);\n");
  Lines route_caveats;
  for (const FamilyNote& n : reading.notes)
    if (n.family == Family::Route) route_caveats.push_back(fmt::format("{} @{}", n.text, n.line));
  EXPECT_EQ(route_caveats,
            (Lines{"routes are mounted under a prefix that is not a string literal; listed paths "
                   "under it are relative @3",
                   "router options are not an object literal, so a path prefix cannot be ruled "
                   "out @4"}));
}

}  // namespace
}  // namespace zelvane::obligations::ts::cli
