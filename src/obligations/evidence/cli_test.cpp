/*
 * Checks how recorded command lines are turned into evidence that commands, flags, environment
 * variables and a server's port were exercised. Small builders make obligations and put them in a
 * ledger; the tests pass that ledger and hand-written cases through `cli_evidence`, then ask a
 * rule for one obligation and compare its case references, note or candidate. The later tests
 * cover how a server's start command is split into program and arguments, and how those arguments
 * count through HTTP cases. Many assertions pick obligations by their index, so the order given to
 * `ledger_of` is part of each test.
 */
#include "obligations/evidence/cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/scratch.h"
#include "obligations/evidence/routes.h"

namespace zelvane::obligations::evidence {
namespace {

using app_record::CaseStatus;
using Args = std::vector<std::string>;

// The id carries the file as well as the name, so two commands called `run` in a.py and b.py stay
// separate obligations that share a name.
Obligation command(std::string name, std::optional<std::string> detail = std::nullopt,
                   std::string file = "cli.py") {
  return {"command:" + file + "#" + name,
          Family::Command,
          name,
          file + ":1",
          std::nullopt,
          std::move(detail)};
}

// The key may hold a command before the last slash and a suffix after a tilde. With
// `serve/--port~2` the name becomes `--port`, while the id keeps the whole key, which `flag_key`
// is later expected to split again.
Obligation flag(std::string key, std::optional<std::string> detail = std::nullopt,
                std::string file = "cli.py") {
  const std::size_t slash = key.rfind('/');
  // Without a slash the whole key is the name; this covers the program's own flags such as
  // `--version`.
  std::string name = slash == std::string::npos ? key : key.substr(slash + 1);
  const std::size_t tilde = name.find('~');
  // The cut is made at the first tilde whatever follows it, so `--a~x` gets the name `--a` here
  // even though `flag_key` is expected to keep `--a~x`.
  if (tilde != std::string::npos) name.resize(tilde);
  return {"flag:" + file + "#" + key, Family::Flag, name, file + ":2", std::nullopt,
          std::move(detail)};
}

Obligation env(std::string name) {
  return {"env:cli.py#" + name, Family::Env, name, "cli.py:3", std::nullopt, std::nullopt};
}

// Builds a ledger with a row for each member of `kFamilies`, marked Enumerated and with nothing
// unresolved. Such a ledger gives no family caveat, so a test that wants one has to change the
// ledger after this call.
Ledger ledger_of(std::vector<Obligation> obligations, Language language = Language::Python) {
  Ledger ledger;
  ledger.language = language;
  for (Family family : kFamilies) {
    // Rows follow the order of `kFamilies`; the caveat test reaches the command row as index 1 and
    // the flag row as index 2.
    ledger.families.push_back({family, Completeness::Enumerated, 0, std::nullopt, {}});
  }
  ledger.obligations = std::move(obligations);
  return ledger;
}

// The defaults describe a run that exits with 0 and sets no environment, so a test spells out just
// the part it is about.
CliCase cli_case(std::string name, Args args, CaseStatus status = CaseStatus::exit_code(0),
                 std::map<std::string, std::string> env = {}) {
  return {std::move(name), std::move(args), status, std::move(env), std::string()};
}

// Reads a single case and returns why it was refused, or nothing when it was read. The status must
// not be Skipped: skipped cases are left out of `cases`, and `front()` on an empty vector is
// undefined.
std::optional<std::string> refusal_of(const Ledger& ledger, const Args& args,
                                      CaseStatus status = CaseStatus::exit_code(0)) {
  const CliEvidence cli = cli_evidence(ledger, {cli_case("c", args, status)});
  return cli.cases.front().refusal;
}

TEST(CliCaseRule, RefusesWhatItCannotRead) {
  // `db` has a subcommand while `serve` has none, which is why `db` alone is refused and `serve`
  // alone is read. `--port` belongs to `serve`, so giving it to `db migrate` is refused as
  // undeclared.
  const Ledger commands = ledger_of({command("serve"), command("db"), command("db migrate"),
                                     flag("serve/--port", "-p"), flag("--version")});
  // With no command declared, a plain word such as `file.txt` needs no match. `--exec` swallows
  // what follows it, so `-l` is readable before it but not after.
  const Ledger plain =
      ledger_of({flag("--exec", "takes the rest of the line"), flag("-l"), flag("--verbose")});
  struct Case {
    const Ledger* ledger;
    Args args;
    CaseStatus status;
    // Nothing here means the case must be read; otherwise the text must match in full.
    std::optional<std::string> want;
  };
  // The rows mark the edges between neighbouring spellings. `--help=x` is refused like `--help`,
  // but `--help` after `--` is not treated as an option. `--port=8080` and `-p` are read, while
  // `-p8080` is refused, since the detail `-p` does not say that the flag takes a value. A status
  // written as empty braces has to behave as a success, because some of those rows expect no
  // refusal.
  const Case cases[] = {
      {&commands, {"serve"}, CaseStatus::exit_code(0), std::nullopt},
      {&commands, {"serve"}, CaseStatus::exit_code(2), "it records exit code 2"},
      {&commands, {"serve"}, {CaseStatus::Kind::Failed, 0}, "it records a failed run"},
      {&commands, {"serve"}, {CaseStatus::Kind::Interrupted, 0}, "it records an interrupted run"},
      {&commands, {"--version"}, {}, "`--version` is a help or version spelling"},
      {&commands, {"serve", "--help=x"}, {}, "`--help=x` is a help or version spelling"},
      {&commands, {"serve", "--", "--help"}, {}, std::nullopt},
      {&commands, {}, {}, "it has no arguments before `--`"},
      {&commands, {"--", "x"}, {}, "it has no arguments before `--`"},
      {&commands,
       {"-v", "serve"},
       {},
       "it puts an option before the command: `-v` is not an option of the program as a whole"},
      {&commands, {"-", "serve"}, {}, "`-` is not a declared command or alias"},
      {&commands, {"db"}, {}, "`db` is given no subcommand"},
      {&commands, {"db", "--force"}, {}, "`db` is given no subcommand"},
      {&commands, {"db", "seed"}, {}, "`seed` is not a declared subcommand of `db`"},
      {&commands, {"db", "migrate"}, {}, std::nullopt},
      {&commands, {"serve", "--port=8080"}, {}, std::nullopt},
      {&commands, {"serve", "-p"}, {}, std::nullopt},
      {&commands, {"serve", "-p8080"}, {}, "`-p8080` is not a declared option"},
      {&commands, {"db", "migrate", "--port"}, {}, "`--port` is not a declared option"},
      {&plain, {"file.txt"}, {}, std::nullopt},
      {&plain, {"--verbose"}, {}, std::nullopt},
      {&plain, {"--quiet"}, {}, "`--quiet` is not a declared option"},
      {&plain,
       {"--exec", "ls", "-l"},
       {},
       "`--exec` takes the rest of the line: `-l` after it may belong to it"},
      {&plain, {"-l", "--exec", "ls"}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The printed arguments identify the failing row, and EXPECT lets the remaining rows run.
    EXPECT_EQ(refusal_of(*c.ledger, c.args, c.status), c.want) << ::testing::PrintToString(c.args);
  }
}

// The program's own options before the command are passed over with the values their
// declarations say they take; one whose declaration does not say stops the case.
TEST(CliCaseRule, PassesOverTheProgramsOptionsBeforeTheCommand) {
  // The details supply the number of values to skip: one for `--file`, none for `--quiet`, two for
  // `--pair`, and no answer for `--color`. Indexes 3, 4 and 7, used at the end of the test, are
  // `--file`, `--quiet` and `serve/--port`.
  const Ledger ledger = ledger_of(
      {command("serve"), command("db"), command("db migrate"), flag("--file", "-f; takes a value"),
       flag("--quiet", "-q; takes no value"), flag("--pair", "takes 2 values"), flag("--color"),
       flag("serve/--port", "takes a value")});
  // A declared value is taken by position, even if it looks like an option: in `-f -x -q serve`,
  // `-x` is the value of `-f`, then `-q` takes none and `serve` is the command. An attached value
  // works as `-fx` or `--file=x`. The forms `-qx` and `--quiet=yes` contradict a flag declared
  // without a value, so the reading stops there instead of guessing.
  const std::pair<Args, std::optional<std::string>> cases[] = {
      {{"--file", "x", "serve"}, std::nullopt},
      {{"-f", "-x", "-q", "serve", "--port", "1"}, std::nullopt},
      {{"-fx", "serve"}, std::nullopt},
      {{"--file=x", "serve"}, std::nullopt},
      {{"--pair", "a", "b", "db", "migrate"}, std::nullopt},
      {{"--color", "red", "serve"},
       "it puts an option before the command: whether `--color` takes a value is not known from "
       "its declaration"},
      {{"-qx", "serve"},
       "it puts an option before the command: whether `-qx` takes a value is not known from its "
       "declaration"},
      {{"--quiet=yes", "serve"},
       "it puts an option before the command: whether `--quiet=yes` takes a value is not known "
       "from its declaration"},
      {{"--port", "1", "serve"},
       "it puts an option before the command: `--port` is not an option of the program as a "
       "whole"},
      {{"--pair", "a"}, "`--pair` is given fewer values than its declaration takes"},
      {{"-q"}, "it gives no command after the program's options"},
      {{"-q", "--", "serve"}, "it gives no command after the program's options"},
      {{"--file", "x", "nosuch"}, "`nosuch` is not a declared command or alias"},
      {{"--file", "x", "db", "seed"}, "`seed` is not a declared subcommand of `db`"},
      {{"-q", "db"}, "`db` is given no subcommand"},
  };
  for (const auto& [args, want] : cases)
    EXPECT_EQ(refusal_of(ledger, args), want) << ::testing::PrintToString(args);

  // The options passed over are the program's, given before the command; the command's own
  // flags are read after its name.
  const CliEvidence cli =
      cli_evidence(ledger, {cli_case("a", {"-f", "serve", "-q", "serve", "--port", "1"}),
                            cli_case("b", {"serve", "--file", "x"}, CaseStatus::exit_code(0))});
  // In case a the passed-over words are `-f`, its value `serve` and `-q`, which makes 3 options;
  // the second `serve` is the command and brings the words to 4. Taking the first `serve` as the
  // command would give different numbers.
  EXPECT_EQ(cli.matches[0].words, 4u);
  EXPECT_EQ(cli.matches[0].options, 3u);
  // Case b passes `--file` after the command name, so it is no evidence for the program's
  // `--file`, yet it still counts as a run of `serve` below.
  EXPECT_EQ(flag_rule(cli, ledger.obligations[3]).cases, (std::set<std::string>{"cli:a"}));
  EXPECT_EQ(flag_rule(cli, ledger.obligations[4]).cases, (std::set<std::string>{"cli:a"}));
  EXPECT_EQ(flag_rule(cli, ledger.obligations[7]).cases, (std::set<std::string>{"cli:a"}));
  EXPECT_EQ(command_rule(cli, ledger.obligations[0]).cases,
            (std::set<std::string>{"cli:a", "cli:b"}));
}

// A caveat about one command's own arguments leaves the other commands' flags and the
// program's options alone.
TEST(FlagRule, ACommandsOwnCaveatBlocksOnlyItsFlags) {
  // Index 2 is the program's `--file`, 3 is `run/--override` and 4 is `list/--format`.
  Ledger ledger =
      ledger_of({command("run"), command("list"), flag("--file", "takes a value"),
                 flag("run/--override", "takes no value"), flag("list/--format", "takes a value")});
  // The command named at the start of this text is what limits the caveat to `run`. In
  // PositionsAndNotes a flag caveat that names no command also blocks a flag of `serve`.
  ledger.unresolved.push_back(
      {Family::Flag, "cli.py:9",
       "command `run`: context_settings may accept arguments the command does not declare"});
  const CliEvidence cli =
      cli_evidence(ledger, {cli_case("r", {"--file", "x", "run", "--override", "ls"}),
                            cli_case("l", {"--file", "x", "list", "--format", "json"}),
                            cli_case("after", {"run", "echo", "--file", "y"})});
  // Case `after` is missing here because its `--file` comes after `run`, where it may be one of
  // the undeclared arguments that the caveat speaks of.
  EXPECT_EQ(flag_rule(cli, ledger.obligations[2]).cases, (std::set<std::string>{"cli:l", "cli:r"}));
  EXPECT_EQ(flag_rule(cli, ledger.obligations[4]).cases, (std::set<std::string>{"cli:l"}));
  // `--override` does appear in case r, but the caveat concerns its own command, so the rule
  // answers with a note and no match is claimed.
  EXPECT_EQ(flag_rule(cli, ledger.obligations[3]).note,
            "a flag declaration is not read (`cli.py:9`: command `run`: context_settings may "
            "accept arguments the command does not declare): what an argument means on this "
            "command line is not known: bind a case");
}

// Covers two ways a case drops out: its options become ambiguous after a remainder argument, or it
// was skipped and is not listed at all.
TEST(CliCaseRule, RemainderAndSkippedCases) {
  const Ledger ledger =
      ledger_of({command("run"), flag("run/--x"), flag("run/ARGS...", "positional remainder")});
  // Order decides. After the plain word `script`, `--x` could be part of `ARGS`; placed before it,
  // as in the next check, it can only be the flag of `run`.
  EXPECT_EQ(refusal_of(ledger, {"run", "script", "--x"}),
            "its command takes the rest of the line (`ARGS`): an option after a plain word may "
            "belong to it");
  EXPECT_EQ(refusal_of(ledger, {"run", "--x", "script"}), std::nullopt);

  const CliEvidence cli = cli_evidence(
      ledger, {cli_case("a", {"run"}), cli_case("s", {"run"}, {CaseStatus::Kind::Skipped, 0})});
  // ASSERT stops the test here when the list has the wrong size, so `front()` below is not called
  // on an empty vector.
  ASSERT_EQ(cli.cases.size(), 1u);
  EXPECT_EQ(cli.cases.front().id, "cli:a");
}

// The ledger gets worse step by step and earlier damage is left in place, so each check also shows
// which problem is reported first: a missing command family before an unread command site, and
// that before an unknown flag family.
TEST(CliCaseRule, FamilyCaveat) {
  Ledger ledger = ledger_of({});
  EXPECT_EQ(cli_evidence(ledger, {}).family_caveat, std::nullopt);
  ledger.families[2].completeness = Completeness::Unknown;
  // NoneFound on the command row is a complete answer, not a gap; the caveat expected next speaks
  // of the flag family alone.
  ledger.families[1].completeness = Completeness::NoneFound;
  EXPECT_EQ(cli_evidence(ledger, {}).family_caveat, "the flag family is unknown");
  ledger.unresolved.push_back({Family::Command, "cli.py:9", "not read"});
  EXPECT_EQ(cli_evidence(ledger, {}).family_caveat, "a command site is not read (`cli.py:9`)");
  ledger.families.erase(ledger.families.begin() + 1);
  EXPECT_EQ(cli_evidence(ledger, {}).family_caveat, "the ledger has no command family");
}

// Pins down the small parsers that the rules build on. A numeric suffix such as `~2` is dropped
// from a flag, while `~x` stays part of it.
TEST(CliShapes, KeysSpellingsAndPaths) {
  const FlagKey key = flag_key(flag("serve/--port~2"));
  EXPECT_EQ(key.command, "serve");
  EXPECT_EQ(key.flag, "--port");
  EXPECT_EQ(flag_key(flag("--a~x")).flag, "--a~x");
  // The spelling from the key comes first, followed by those in the detail in the order they are
  // written there.
  EXPECT_EQ(flag_spellings(flag("--port", "-p, --listen")),
            (std::vector<std::string>{"--port", "-p", "--listen"}));
  // An alias replaces the last word of the path, not the whole path: `up` for `db migrate` gives
  // `db up`.
  EXPECT_EQ(command_paths(command("db migrate", "alias up")),
            (std::vector<std::vector<std::string>>{{"db", "migrate"}, {"db", "up"}}));
  EXPECT_EQ(remainder_name(" ARGS... "), "ARGS");
}

TEST(CommandRule, MatchesAmbiguityAndRefusedNotes) {
  // Indexes 1 and 2 are both named `run` but come from different files. `-v` has no detail, so
  // whether it takes a value is unknown and `-v greet` cannot be read.
  const Ledger ledger = ledger_of({command("greet", "<NAME>; [--loud]"), command("run", {}, "a.py"),
                                   command("run", {}, "b.py"), flag("-v")});
  const CliEvidence cli =
      cli_evidence(ledger, {cli_case("g", {"greet", "bob"}), cli_case("r", {"run"}),
                            cli_case("x1", {"greet"}, CaseStatus::exit_code(1)),
                            cli_case("x2", {"-v", "greet"})});
  const RuleOutcome greet = command_rule(cli, ledger.obligations[0]);
  EXPECT_EQ(greet.rule, "cli-command");
  EXPECT_EQ(greet.cases, (std::set<std::string>{"cli:g"}));

  // One recorded `run` cannot be credited to either declaration, so the outcome stays unmatched
  // but still offers a candidate.
  const RuleOutcome run = command_rule(cli, ledger.obligations[1]);
  EXPECT_FALSE(run.matched());
  EXPECT_EQ(run.note, "cli:r could run it or another command of the same name: bind a case");
  EXPECT_EQ(run.candidate, R"({"args":["run"]})");

  // Without the readable case g, the reasons for refusing the other two become the note.
  const CliEvidence refused = cli_evidence(
      ledger,
      {cli_case("x1", {"greet"}, CaseStatus::exit_code(1)), cli_case("x2", {"-v", "greet"})});
  const RuleOutcome only_refused = command_rule(refused, ledger.obligations[0]);
  EXPECT_EQ(only_refused.note,
            "cli:x1 is not read: it records exit code 1; cli:x2 is not read: it puts an option "
            "before the command: whether `-v` takes a value is not known from its declaration: "
            "bind a case");
  // The usage text `<NAME>; [--loud]` is split at the semicolon into separate arguments that
  // follow the command name.
  EXPECT_EQ(only_refused.candidate, R"({"args":["greet","<NAME>","[--loud]"]})");

  // The names go in backwards, from e to a, so the expected note proves that the references are
  // sorted before the first three are quoted. The other two appear as a number.
  std::vector<CliCase> five;
  for (const char* name : {"e", "d", "c", "b", "a"}) {
    five.push_back(cli_case(name, {"greet"}, CaseStatus::exit_code(3)));
  }
  EXPECT_EQ(command_rule(cli_evidence(ledger, five), ledger.obligations[0]).note,
            "cli:a is not read: it records exit code 3; cli:b is not read: it records exit code "
            "3; cli:c is not read: it records exit code 3 (and 2 more): bind a case");
  EXPECT_EQ(command_rule(cli_evidence(ledger, {}), ledger.obligations[0]).note,
            "no recorded case runs `greet`");
}

TEST(FlagRule, PositionsAndNotes) {
  // Both the program and `serve` declare `--verbose`, at indexes 3 and 4, so the tests can ask
  // which of the two a single use counts for.
  const Ledger ledger =
      ledger_of({command("serve"), flag("serve/--port", "(int)"), flag("serve/-o", "<file>"),
                 flag("--verbose"), flag("serve/--verbose"), flag("--help"),
                 flag("serve/FILE", "positional")});
  const Obligation& port = ledger.obligations[1];
  // Builds fresh evidence for each call, so no case carries over from one check to the next.
  const auto rule = [&](const std::vector<CliCase>& cases, const Obligation& o) {
    return flag_rule(cli_evidence(ledger, cases), o);
  };
  const RuleOutcome passed = rule({cli_case("a", {"serve", "--port=8080"})}, port);
  EXPECT_EQ(passed.rule, "cli-flag");
  EXPECT_EQ(passed.cases, (std::set<std::string>{"cli:a"}));

  const RuleOutcome after = rule({cli_case("b", {"serve", "-o", "--port"})}, port);
  EXPECT_EQ(after.note,
            "`--port` of `serve` appears only right after an option that may take it as a value "
            "(cli:b)");
  // The detail `(int)` becomes the placeholder `<int>` in the candidate.
  EXPECT_EQ(after.candidate, R"({"args":["serve","--port","<int>"]})");
  EXPECT_EQ(rule({}, port).note, "no recorded case passes `--port` of `serve`");

  // The program's --verbose is hidden by the command's own in a Python ledger.
  EXPECT_EQ(rule({cli_case("v", {"serve", "--verbose"})}, ledger.obligations[3]).note,
            "no recorded case passes `--verbose`");
  EXPECT_TRUE(rule({cli_case("v", {"serve", "--verbose"})}, ledger.obligations[4]).matched());
  EXPECT_EQ(rule({}, ledger.obligations[5]).note,
            "help and version cases are not read: bind a case explicitly");
  EXPECT_EQ(rule({}, ledger.obligations[6]).note,
            "a positional argument is not linked automatically: bind a case");
  // A positional's candidate holds a placeholder, not the usage text.
  EXPECT_EQ(rule({}, ledger.obligations[6]).candidate, R"({"args":["serve","<FILE>"]})");
  // This flag is not in the ledger and its key names no command, so the candidate has no command
  // word; the brackets and dots are stripped from the name.
  EXPECT_EQ(rule({}, flag("[paths...]")).candidate, R"({"args":["<paths>"]})");

  // The same command line gives the opposite answer for TypeScript: a use after `serve` also
  // counts for the program's `--verbose`.
  Ledger ts = ledger;
  ts.language = Language::Ts;
  EXPECT_TRUE(
      flag_rule(cli_evidence(ts, {cli_case("v", {"serve", "--verbose"})}), ts.obligations[3])
          .matched());

  // A flag declaration that could not be read might change the meaning of any argument, so even
  // the plain `--port=1` is not counted. The note quotes the first site and gives the number of
  // others.
  Ledger unread = ledger;
  unread.unresolved.push_back({Family::Flag, "cli.py:7", "built at run time"});
  unread.unresolved.push_back({Family::Flag, "cli.py:8", "built at run time"});
  EXPECT_EQ(flag_rule(cli_evidence(unread, {cli_case("a", {"serve", "--port=1"})}), port).note,
            "a flag declaration is not read (`cli.py:7`: built at run time) (and 1 more): what an "
            "argument means on this command line is not known: bind a case");

  // `--a` and `--a~2` reduce to the same flag and cannot be told apart on a command line.
  // `ghost/--b` belongs to a command that has no obligation here.
  const Ledger shared = ledger_of({flag("--a"), flag("--a~2"), flag("ghost/--b")});
  EXPECT_EQ(flag_rule(cli_evidence(shared, {}), shared.obligations[0]).note,
            "2 obligations share this name; bind a case explicitly");
  EXPECT_EQ(flag_rule(cli_evidence(shared, {}), shared.obligations[2]).note,
            "its command `ghost` is not one the ledger lists: bind a case");
}

// Environment evidence comes from the variables that a case sets, so the cases here need no
// arguments. `PORT` is special in that HTTP cases can count for it too.
TEST(EnvRule, SettingEmptyRefusedAndPort) {
  const Ledger ledger = ledger_of({env("HOME"), env("PORT")});
  // Stands for a repository with no HTTP cases and no configuration, so `HOME` is judged by CLI
  // cases alone.
  const HttpEvidence no_http = http_route_evidence(ledger, {}, std::nullopt);
  const auto rule = [&](const std::vector<CliCase>& cases, const Obligation& o,
                        const HttpEvidence& http) {
    return env_rule(cli_evidence(ledger, cases), http, o);
  };
  const Obligation& home = ledger.obligations[0];
  EXPECT_EQ(rule({cli_case("a", {}, {}, {{"HOME", "/h"}})}, home, no_http).cases,
            (std::set<std::string>{"cli:a"}));
  // A value made of blanks counts as empty and is no evidence that the variable was used.
  const RuleOutcome empty = rule({cli_case("a", {}, {}, {{"HOME", "  "}})}, home, no_http);
  EXPECT_EQ(empty.note, "`HOME` set to an empty value in cli:a");
  EXPECT_EQ(empty.candidate, R"({"args":[],"env":{"HOME":"<value>"}})");
  // With an empty setting in one case and a refused case that sets a real value, the note speaks
  // of the refused case.
  EXPECT_EQ(rule({cli_case("a", {}, {}, {{"HOME", "  "}}),
                  cli_case("b", {}, CaseStatus::exit_code(1), {{"HOME", "/h"}})},
                 home, no_http)
                .note,
            "cli:b is not read: it records exit code 1: bind a case");
  // Variable names are compared with their case, so `home` does not stand for `HOME`.
  EXPECT_EQ(rule({cli_case("a", {}, {}, {{"home", "/h"}})}, home, no_http).note,
            "no recorded CLI case sets `HOME`");

  const Obligation& port = ledger.obligations[1];
  // Neither source has anything, so the note joins both reasons with a semicolon.
  EXPECT_EQ(rule({}, port, no_http).note,
            "no recorded CLI case sets `PORT`; PORT: no recorded HTTP case");
  // An HTTP section in the configuration together with one request answered with 200 is enough to
  // cover `PORT` without a CLI case.
  model::Config config;
  config.http = model::HttpConfig{};
  const HttpEvidence http = http_route_evidence(ledger, {{"h", "GET", "/", "/", {}, 200}}, config);
  EXPECT_EQ(rule({}, port, http).rule, "http-port");
  // When both sources match, their references are merged into one set and the CLI rule gives its
  // name to the outcome.
  const RuleOutcome both = rule({cli_case("a", {}, {}, {{"PORT", "80"}})}, port, http);
  EXPECT_EQ(both.rule, "cli-env");
  EXPECT_EQ(both.cases, (std::set<std::string>{"cli:a", "http:h"}));
}

TEST(ProgramLine, SkipsLaunchersAndTheirOptions) {
  // The rows separate launcher words from the program. The value of `-r` and the assignment after
  // `env` are skipped, so `dotenv/config` and `NODE_ENV=test` are not mistaken for it. Python's
  // `-m` makes the next word a module. Inline code after `-c` or `-e` gives no program, and
  // neither does `cargo run`.
  const struct {
    Args words;
    std::string program;  // empty: none
    bool module;
    Args args;
  } cases[] = {
      {{"python3", "-m", "uploadserver", "--bind", "127.0.0.1", "{port}"},
       "uploadserver",
       true,
       {"--bind", "127.0.0.1", "{port}"}},
      {{"/usr/bin/python3.12", "-u", "app.py", "--debug"}, "app.py", false, {"--debug"}},
      {{"node", "-r", "dotenv/config", "--enable-source-maps", "bin/www", "-p", "{port}"},
       "bin/www",
       false,
       {"-p", "{port}"}},
      {{"npx", "tsx", "server.ts", "--watch"}, "server.ts", false, {"--watch"}},
      {{"env", "NODE_ENV=test", "node", "server.js", "--quiet"}, "server.js", false, {"--quiet"}},
      {{"java", "-jar", "app.jar", "--x"}, "app.jar", false, {"--x"}},
      {{"./bin/serve", "--dir", "public"}, "./bin/serve", false, {"--dir", "public"}},
      {{"sh", "serve.sh"}, "serve.sh", false, {}},
      {{"cargo", "run", "--", "--port", "{port}"}, "", false, {}},
      {{"sh", "-c", "exec ./serve --port $PORT"}, "", false, {}},
      {{"node", "-e", "require('./app').listen()"}, "", false, {}},
      {{"python3", "-m"}, "", false, {}},
      {{}, "", false, {}},
  };
  for (const auto& [words, program, module, args] : cases) {
    const std::optional<ProgramLine> line = program_line(words);
    if (program.empty()) {
      EXPECT_FALSE(line) << ::testing::PrintToString(words);
      // The row ends here because the checks below read through `line`, which must hold a value.
      continue;
    }
    // ASSERT is needed because dereferencing an empty optional is undefined; it ends the whole
    // test at the first such row.
    ASSERT_TRUE(line) << ::testing::PrintToString(words);
    EXPECT_EQ(line->program, program);
    EXPECT_EQ(line->module, module) << program;
    EXPECT_EQ(line->args, args) << program;
  }
}

TEST(ProgramLine, OnlyTheRepositorysOwnProgramCounts) {
  const ScratchDir root("evidence-program");
  std::filesystem::create_directories(root.path() / "pkg");
  std::filesystem::create_directories(root.path() / "src");
  // Each stream is a temporary that closes at the end of the statement, so the files exist on disk
  // before the checks look for them.
  for (const char* file : {"server.js", "pkg/__init__.py", "src/tool.py"})
    std::ofstream(root.path() / file) << "\n";
  // The same word can give two answers: `pkg` is a directory and so not a script, but as a module
  // it is found through its `__init__.py`. `pkg.cli` counts although no such submodule was
  // created, and `tool` is found under `src`. An absolute path is rejected even though it names an
  // existing file.
  const struct {
    std::string program;
    bool module;
    bool own;
  } cases[] = {
      {"server.js", false, true},
      {"./server.js", false, true},
      {"pkg", false, false},
      {"../server.js", false, false},
      {(root.path() / "server.js").string(), false, false},
      {"uvicorn", false, false},
      {"pkg", true, true},
      {"pkg.cli", true, true},
      {"tool", true, true},
      {"uvicorn", true, false},
      {"../pkg", true, false},
  };
  for (const auto& [program, module, own] : cases) {
    EXPECT_EQ(is_repository_program(root.path(), {program, module, {}}), own)
        << program << (module ? " (module)" : "");
  }
}

// The server's fixed command line counts for the flags it gives, through every request answered
// with a success; a flag right after an option that may take it stays a value. CLI cases left
// from an earlier recording are read as they are, and the server's command is run by no case.
TEST(RecordingCliEvidence, ServerCommandLineGivesItsFlagsToEverySuccessfulRequest) {
  const ScratchDir root("evidence-server");
  // Creates the script that `node cli.js` names, so the server's program is one of the
  // repository's own files.
  std::ofstream(root.path() / "cli.js") << "\n";
  // Each call describes a server by its `run` words and its extra HTTP arguments, with the same
  // three recorded cases. Request a is answered with 200 and b with 404, so b must not appear as
  // evidence.
  const auto evidence = [&](const Ledger& ledger, Args run, Args args) {
    RecordedCaseSources sources;
    sources.root = root.path();
    sources.config.emplace();
    sources.config->run = std::move(run);
    sources.config->http = model::HttpConfig{};
    sources.config->http->args = std::move(args);
    sources.http_cases = {{"a", "GET", "/", "/", {}, 200}, {"b", "GET", "/x", "/x", {}, 404}};
    sources.cli_cases = {cli_case("old", {"--name", "x"})};
    return recording_cli_evidence(ledger, sources);
  };
  const Ledger flags = ledger_of({flag("--port", "-p", "cli.js"), flag("--name", {}, "cli.js"),
                                  flag("--verbose", {}, "cli.js")},
                                 Language::Ts);
  // The two lists are read as one line, so `--verbose` from the HTTP arguments lands right after
  // `--name` from the run words. `--name` may take it as a value, which is why `--verbose` gets a
  // note below and `--name` gets a match.
  const CliEvidence cli =
      evidence(flags, {"node", "cli.js", "--port={port}", "--name"}, {"--verbose"});
  EXPECT_EQ(flag_rule(cli, flags.obligations[0]).cases, (std::set<std::string>{"http:a"}));
  // The older CLI case and the server's line both count, each under its own kind of reference.
  EXPECT_EQ(flag_rule(cli, flags.obligations[1]).cases,
            (std::set<std::string>{"cli:old", "http:a"}));
  EXPECT_EQ(flag_rule(cli, flags.obligations[2]).note,
            "`--verbose` appears only right after an option that may take it as a value "
            "(http:a)");

  const Ledger serve =
      ledger_of({command("serve", {}, "cli.js"), flag("serve/--port", {}, "cli.js")}, Language::Ts);
  // The command stands in the run words and its flag in the HTTP arguments. `--port` is still
  // credited to `serve`, but the command itself is not.
  const CliEvidence served = evidence(serve, {"node", "cli.js", "serve"}, {"--port", "{port}"});
  EXPECT_EQ(flag_rule(served, serve.obligations[1]).cases, (std::set<std::string>{"http:a"}));
  EXPECT_EQ(command_rule(served, serve.obligations[0]).note, "no recorded case runs `serve`");
}

}  // namespace
}  // namespace zelvane::obligations::evidence
