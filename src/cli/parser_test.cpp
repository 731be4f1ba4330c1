/*
 * Runs the parser end to end on a small made-up tool and compares the values or the printed text
 * with literal expectations. One helper builds the definition, another keeps a single copy of it
 * and parses against it, and two more unwrap the outcome, reporting the unexpected one as a test
 * failure. Values are then taken from the matches by argument id, with the C++ type that belongs
 * to the argument's kind. Many expectations quote names, defaults, help lines and their order, so
 * a change to the definition has to be carried into the tests that quote it.
 */
#include "cli/parser.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zelvane::cli {
namespace {

using Args = std::vector<std::string>;
using enum ValueKind;

// The definitions keep the address of this list, so it is a static that outlives them. A word's
// position is the EnumIndex the tests expect: red 0, green 1, blue 2. An alias shares the index of
// its word, so "grn" also gives 1.
const ValueEnum& colors() {
  static const ValueEnum values{{
      {.name = "red", .help = "Warm"},
      {.name = "green", .help = "Calm", .aliases = {"grn"}},
      {.name = "blue", .hidden = true},
  }};
  return values;
}

// A small tool of its own: `tool [OPTIONS] <INPUT> [EXTRA]... [-- <RUN>...]`, `tool sub`,
// `tool group <COMMAND>` and `tool pick` whose options exclude its subcommands.
Command tool() {
  // `group` alone is answered with its help page and exit code 2. The flag belongs to `leaf`, so
  // `group --json` is an unexpected argument while `group leaf --json` is accepted.
  Command group{
      .name = "group",
      .about = "A group",
      .subcommands = {{.name = "leaf", .about = "A leaf", .args = {{.id = "json", .kind = Flag}}}},
      .subcommand_required = true,
      .help_when_bare = true,
  };
  // The word "run" can be the subcommand or the directory here, and what came before it decides.
  // The conflict is declared on `check` alone, yet the tests expect it to be reported in either
  // order.
  Command pick{
      .name = "pick",
      .about = "Pick or run",
      .args = {{.id = "dir", .kind = Path, .positional = true, .default_value = "."},
               {.id = "check", .kind = Flag, .conflicts_with = {"write"}},
               {.id = "write", .kind = Flag}},
      .subcommands = {{.name = "run", .about = "Run"}},
      .args_exclude_subcommands = true,
  };
  // Covers the argument forms in one command. Without a long_name the option is spelled from the
  // id, with hyphens for underscores: `no_args` becomes --no-args. `tags` is typed as --tag, but
  // its id still names the value, <TAGS>. `run` is trailing, so it receives the words after "--".
  Command main{
      .name = "main",
      .about = "Main work",
      .args =
          {
              {.id = "input", .kind = Path, .positional = true, .required = true, .help = "In"},
              {.id = "extra", .positional = true, .repeatable = true, .help = "More"},
              {.id = "count", .kind = Count, .default_value = "7", .help = "How many"},
              {.id = "ratio", .kind = Number, .help = "A ratio"},
              {.id = "port", .kind = Port},
              {.id = "out", .kind = AbsolutePath, .short_name = 'o', .help = "Out"},
              {.id = "tags", .repeatable = true, .long_name = "tag"},
              {.id = "passthrough", .repeatable = true, .allow_hyphen_values = true},
              {.id = "color", .kind = Choice, .choices = &colors(), .help = "Colour"},
              {.id = "keep", .kind = Choice, .default_missing_value = "red", .choices = &colors()},
              {.id = "parts", .repeatable = true, .value_delimiter = ','},
              {.id = "verbose", .kind = Flag, .short_name = 'v', .overrides_with = {"quiet"}},
              {.id = "quiet", .kind = Flag, .short_name = 'q', .overrides_with = {"verbose"}},
              {.id = "no_args", .kind = Flag, .hidden_aliases = {"no-arg"}},
              {.id = "force", .kind = Flag},
              {.id = "run", .positional = true, .trailing = true, .repeatable = true},
          },
  };
  // The version text prints this name, "tool", while usage lines print the context's program name,
  // "tl". Keeping the two different lets the tests tell them apart.
  return {
      .name = "tool",
      .about = "A tool",
      .after_help = "After the help",
      .version = "1.2.3",
      .subcommands = {std::move(main), std::move(group), std::move(pick)},
      .subcommand_required = true,
      .help_when_bare = true,
  };
}

std::variant<Matches, ParseStop> parse_args(const Args& args) {
  // Built on the first call and shared by the later ones; being const, it cannot carry state from
  // one test to the next.
  static const Command definition = tool();
  return parse(definition, args, ParseContext{.program_name = "tl"});
}

// The matches of the subcommand the arguments chose; fails the test on a stop.
Matches sub_matches(const Args& args) {
  // Goes down one level only: for `pick run` the result is the matches of `pick`, which still hold
  // `run` as their own subcommand. A failure is recorded with ADD_FAILURE because the fatal ASSERT
  // macros need a void function. The empty matches returned then define no ids, so a later take
  // throws.
  std::variant<Matches, ParseStop> parsed = parse_args(args);
  if (auto* stop = std::get_if<ParseStop>(&parsed)) {
    ADD_FAILURE() << "stopped: " << stop->text;
    return {};
  }
  auto sub = std::get<Matches>(parsed).take_subcommand();
  if (!sub) {
    ADD_FAILURE() << "no subcommand";
    return {};
  }
  // `sub->second` is not a plain local variable, so without std::move the return would copy the
  // matches.
  return std::move(sub->second);
}

ParseStop stop_of(const Args& args) {
  // The mirror of sub_matches. If the arguments parse after all, the failure is recorded and an
  // empty stop with exit code 0 comes back, so checks on its text usually fail as well.
  std::variant<Matches, ParseStop> parsed = parse_args(args);
  if (auto* stop = std::get_if<ParseStop>(&parsed)) return *stop;
  ADD_FAILURE() << "parsed without a stop";
  return {};
}

TEST(Parser, ValuesInEveryForm) {
  // Options and positionals are interleaved: "in.txt" fills `input`, and "e1" and "e2" still reach
  // `extra` after the options. "-0.5" is accepted as a separate value because it is a negative
  // number, and "--import=tsx" because `passthrough` allows values with hyphens. After "--" even
  // "--flag" is a plain word for `run`.
  Matches m =
      sub_matches({"main",    "in.txt", "--count=+3", "--ratio", "-0.5",          "-o",
                   "rel/x",   "--tag",  "a",          "--tag=b", "--passthrough", "--import=tsx",
                   "--color", "grn",    "--parts",    "x,y",     "--parts=z",     "e1",
                   "e2",      "--",     "run",        "--flag"});
  EXPECT_EQ(m.take_required<std::filesystem::path>("input"), "in.txt");
  EXPECT_EQ(m.take_many<std::string>("extra"), (std::vector<std::string>{"e1", "e2"}));
  EXPECT_EQ(m.take_required<uint64_t>("count"), 3u);
  EXPECT_EQ(m.take_required<double>("ratio"), -0.5);
  // A relative path is joined to the current directory; "rel/x" need not exist.
  EXPECT_EQ(m.take_required<std::filesystem::path>("out"),
            std::filesystem::current_path() / "rel/x");
  EXPECT_EQ(m.take_many<std::string>("tags"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(m.take_many<std::string>("passthrough"), std::vector<std::string>{"--import=tsx"});
  EXPECT_EQ(m.take_required<EnumIndex>("color"), EnumIndex{1});
  // The first value is split at the comma and the second occurrence appends to it, in command-line
  // order.
  EXPECT_EQ(m.take_many<std::string>("parts"), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(m.take_many<std::string>("run"), (std::vector<std::string>{"run", "--flag"}));
  // Both ids are defined by the command though neither was given, so the flag reads false and the
  // option reads empty instead of throwing.
  EXPECT_FALSE(m.take_flag("force"));
  EXPECT_FALSE(m.take_one<uint64_t>("port"));
}

TEST(Parser, DefaultsAndOptionalValues) {
  Matches m = sub_matches({"main", "in", "--keep", "blue"});
  // The default is written as the text "7" in the definition and arrives converted to the type of
  // its kind.
  EXPECT_EQ(m.take_required<uint64_t>("count"), 7u);
  // A bare --keep takes its missing-value word; the next word is a positional.
  EXPECT_EQ(m.take_required<EnumIndex>("keep"), EnumIndex{0});
  EXPECT_EQ(m.take_many<std::string>("extra"), std::vector<std::string>{"blue"});
  // Only the "=" form hands --keep a value of its own. "blue" is hidden from lists but still
  // accepted, with index 2.
  EXPECT_EQ(sub_matches({"main", "in", "--keep=blue"}).take_required<EnumIndex>("keep"),
            EnumIndex{2});
}

TEST(Parser, OverridingFlagsKeepTheLaterOne) {
  // Each flag names the other in overrides_with, so giving both is no error: the later one stays
  // set and the earlier one reads false.
  Matches m = sub_matches({"main", "in", "-v", "--quiet"});
  EXPECT_TRUE(m.take_flag("quiet"));
  EXPECT_FALSE(m.take_flag("verbose"));
  Matches r = sub_matches({"main", "in", "-q", "-v"});
  EXPECT_FALSE(r.take_flag("quiet"));
  EXPECT_TRUE(r.take_flag("verbose"));
  EXPECT_TRUE(sub_matches({"main", "in", "--no-arg"}).take_flag("no_args"));
}

TEST(Parser, OptionsExcludeSubcommandsOnceGiven) {
  // Nothing precedes "run", so it selects the subcommand.
  std::variant<Matches, ParseStop> parsed = parse_args({"pick", "run"});
  auto pick = std::get<Matches>(parsed).take_subcommand();
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->second.subcommand_name(), "run");
  // Once --check is given, subcommands are out of play, so "run" becomes the directory and
  // replaces the default ".".
  Matches after_flag = sub_matches({"pick", "--check", "run"});
  EXPECT_EQ(after_flag.subcommand_name(), "");
  EXPECT_EQ(after_flag.take_required<std::filesystem::path>("dir"), "run");
  // "." already fills the only positional and rules out subcommands, which leaves no place for
  // "run".
  EXPECT_NE(stop_of({"pick", ".", "run"}).text.find("unexpected argument 'run' found"),
            std::string::npos);
}

TEST(Parser, HelpVersionAndBareInvocations) {
  const ParseStop version = stop_of({"--version"});
  EXPECT_EQ(version.text, "tool 1.2.3\n");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(stop_of({"-V"}).text, "tool 1.2.3\n");

  const ParseStop help = stop_of({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_FALSE(help.to_stderr);
  EXPECT_TRUE(help.text.starts_with("A tool\n\nUsage: tl <COMMAND>\n")) << help.text;
  EXPECT_TRUE(help.text.ends_with("\nAfter the help\n")) << help.text;

  // The same page as --help, but on standard error with exit code 2, so a caller can tell a
  // missing command from a request for help.
  const ParseStop bare = stop_of({});
  EXPECT_EQ(bare.exit_code, 2);
  EXPECT_TRUE(bare.to_stderr);
  EXPECT_EQ(bare.text, help.text);

  // The usage line carries the path of commands down to the one concerned, not just the program
  // name.
  const ParseStop group = stop_of({"group"});
  EXPECT_EQ(group.exit_code, 2);
  EXPECT_TRUE(group.text.starts_with("A group\n\nUsage: tl group <COMMAND>\n")) << group.text;

  // `help` names the command whose help to print, at any depth; -h and --help stop anywhere.
  EXPECT_EQ(stop_of({"help", "group", "leaf"}).text, stop_of({"group", "leaf", "--help"}).text);
  // Inside a group, `help` looks words up from that group, so "leaf" is enough without naming
  // "group" again.
  EXPECT_EQ(stop_of({"group", "help", "leaf"}).text, stop_of({"group", "leaf", "-h"}).text);
  // Help is answered before required arguments are checked; `main` without its input would
  // otherwise be a usage error.
  EXPECT_EQ(stop_of({"main", "-h"}).exit_code, 0);
  // After "--" nothing is help.
  EXPECT_EQ(sub_matches({"main", "in", "--", "--help"}).take_many<std::string>("run"),
            std::vector<std::string>{"--help"});
}

TEST(Parser, UsageErrors) {
  struct Case {
    Args args;
    std::string message;  // the first line of the error
  };
  // Messages name an option by its long form and value name even when the short one was typed, as
  // with `-o ""`. "-3" is first accepted as the value of --count and then refused by the unsigned
  // conversion. An empty word for a required positional counts as no value. A conflict names the
  // flag typed first before the other.
  const Case cases[] = {
      {{"mian"}, "error: unrecognized subcommand 'mian'"},
      {{"main", "in", "--forse"}, "error: unexpected argument '--forse' found"},
      {{"main"}, "error: the following required arguments were not provided:"},
      {{"main", "in", "--count", "-3"},
       "error: invalid value '-3' for '--count <COUNT>': invalid digit found in string"},
      {{"main", "in", "--count"},
       "error: a value is required for '--count <COUNT>' but none was supplied"},
      {{"main", "in", "--port", "70000"},
       "error: invalid value '70000' for '--port <PORT>': 70000 is not in 0..=65535"},
      {{"main", "in", "--ratio", "abc"},
       "error: invalid value 'abc' for '--ratio <RATIO>': invalid float literal"},
      {{"main", "in", "--force", "--force"},
       "error: the argument '--force' cannot be used multiple times"},
      {{"main", "in", "--force=yes"},
       "error: unexpected value 'yes' for '--force' found; no more were expected"},
      {{"main", "in", "-o", ""},
       "error: invalid value '' for '--out <OUT>': cannot make an empty path absolute"},
      {{"main", ""}, "error: a value is required for '<INPUT>' but none was supplied"},
      {{"main", "in", "--color", "rad"}, "error: invalid value 'rad' for '--color <COLOR>'"},
      {{"pick", "--check", "--write"},
       "error: the argument '--check' cannot be used with '--write'"},
      {{"pick", "--write", "--check"},
       "error: the argument '--write' cannot be used with '--check'"},
      {{"group", "leaf", "--json", "x"}, "error: unexpected argument 'x' found"},
      {{"group", "--json"}, "error: unexpected argument '--json' found"},
      {{"main", "in", "-x"}, "error: unexpected argument '-x' found"},
  };
  for (const Case& c : cases) {
    const ParseStop stop = stop_of(c.args);
    EXPECT_EQ(stop.exit_code, 2) << c.message;
    EXPECT_TRUE(stop.to_stderr) << c.message;
    // Only the first line is compared, since a tip, a list of values or the usage may follow.
    // Without a line break, find gives npos and substr keeps the whole text.
    EXPECT_EQ(stop.text.substr(0, stop.text.find('\n')), c.message);
    EXPECT_TRUE(stop.text.ends_with("\n\nFor more information, try '--help'.\n")) << stop.text;
  }
}

TEST(Parser, ErrorLayoutWithTipAndUsage) {
  // The blocks are separated by one blank line each. "forse" and "force" share 4 of 5 bytes in
  // order, so their similarity is (4/5 + 4/5 + 1) / 3 = 0.867, above the 0.7 a tip needs.
  EXPECT_EQ(stop_of({"main", "in", "--forse"}).text,
            "error: unexpected argument '--forse' found\n"
            "\n"
            "  tip: a similar argument exists: '--force'\n"
            "\n"
            "Usage: tl main [OPTIONS] <INPUT> [EXTRA]... [-- <RUN>...]\n"
            "\n"
            "For more information, try '--help'.\n");
  // All 4 bytes match with one swapped pair: (1 + 1 + 3/4) / 3 = 0.917.
  EXPECT_NE(stop_of({"mian"}).text.find("  tip: a similar subcommand exists: 'main'\n"),
            std::string::npos);
  // Hidden words are accepted but never listed.
  const std::string listed = stop_of({"main", "in", "--color", "rad"}).text;
  EXPECT_NE(listed.find("\n  [possible values: red, green]\n"), std::string::npos) << listed;
  // "rad" and "red" share 2 of 3 bytes: (2/3 + 2/3 + 1) / 3 = 0.778, just enough for a tip.
  EXPECT_NE(listed.find("tip: a similar value exists: 'red'"), std::string::npos) << listed;
  // A command whose options exclude its subcommands gets one usage line for each way of calling
  // it.
  EXPECT_NE(stop_of({"pick", ".", "run"})
                .text.find("Usage: tl pick [OPTIONS] [DIR]\n"
                           "       tl pick <COMMAND>\n"),
            std::string::npos);
}

TEST(Parser, ColouredErrorsAndHelp) {
  static const Command definition = tool();
  // Both streams get the same colour setting, so the helper serves errors and help alike. If the
  // arguments parsed, std::get would throw and fail the test.
  const auto run = [&](const Args& args, bool color) {
    return std::get<ParseStop>(parse(definition, args, ParseContext{"tl", color, color}));
  };
  const std::string coloured = run({"main", "in", "--forse"}, true).text;
  // The quotes stay outside the painted part, and each painted part ends with its own reset.
  EXPECT_TRUE(
      coloured.starts_with("\x1b[1m\x1b[31merror:\x1b[0m unexpected argument "
                           "'\x1b[33m--forse\x1b[0m' found"))
      << coloured;
  EXPECT_NE(run({"--help"}, true).text.find("\x1b[1m\x1b[4mUsage:\x1b[0m"), std::string::npos);
  EXPECT_EQ(run({"--help"}, false).text.find('\x1b'), std::string::npos);
}

TEST(Parser, HelpPageLayout) {
  // The longest entry, `--passthrough <PASSTHROUGH>`, sets the help column two spaces past its
  // end, although it has no help itself. Entries without help or values end right after the name,
  // with no padding. Short help puts the possible values on the option's line.
  EXPECT_EQ(stop_of({"main", "-h"}).text,
            "Main work\n"
            "\n"
            "Usage: tl main [OPTIONS] <INPUT> [EXTRA]... [-- <RUN>...]\n"
            "\n"
            "Arguments:\n"
            "  <INPUT>                          In\n"
            "  [EXTRA]...                       More\n"
            "  [RUN]...\n"
            "\n"
            "Options:\n"
            "      --count <COUNT>              How many [default: 7]\n"
            "      --ratio <RATIO>              A ratio\n"
            "      --port <PORT>\n"
            "  -o, --out <OUT>                  Out\n"
            "      --tag <TAGS>\n"
            "      --passthrough <PASSTHROUGH>\n"
            "      --color <COLOR>              Colour [possible values: red, green]\n"
            "      --keep[=<KEEP>]              [possible values: red, green]\n"
            "      --parts <PARTS>\n"
            "  -v, --verbose\n"
            "  -q, --quiet\n"
            "      --no-args\n"
            "      --force\n"
            "  -h, --help                       Print help\n");
  // Long help gives each listed value its own line, padded to the longest word, so "red:" is
  // followed by three spaces.
  const std::string long_help = stop_of({"main", "--help"}).text;
  EXPECT_NE(long_help.find("      --color <COLOR>\n"
                           "          Colour\n"
                           "\n"
                           "          Possible values:\n"
                           "          - red:   Warm\n"
                           "          - green: Calm\n"),
            std::string::npos)
      << long_help;
}

TEST(Parser, ConversionErrorsFormatAgainstTheTop) {
  const Command definition = tool();
  // The error carries only an argument id and no command, so the usage line is that of the top
  // command.
  EXPECT_EQ(format_conversion_error(definition, ConversionError::missing_argument("json"), "tl",
                                    Style(false)),
            "error: the following required argument was not provided: json\n"
            "\n"
            "Usage: tl <COMMAND>\n"
            "\n"
            "For more information, try '--help'.\n");
}

TEST(Matches, TakingValues) {
  Matches m;
  m.define("name");
  m.add("name", std::string("x"), true);
  // A wrong type and an undefined id are mistakes in the calling code and throw std::logic_error.
  // A defined id without a value is a matter of input and throws ConversionError instead.
  EXPECT_THROW(m.take_one<uint64_t>("name"), std::logic_error);
  EXPECT_THROW(m.take_one<std::string>("undefined"), std::logic_error);
  m.define("missing");
  // Caught by hand because the message is checked too; the ADD_FAILURE covers the case where
  // nothing is thrown.
  try {
    m.take_required<std::string>("missing");
    ADD_FAILURE() << "no error";
  } catch (const ConversionError& error) {
    EXPECT_EQ(error.message, "the following required argument was not provided: missing");
  }
}

}  // namespace
}  // namespace zelvane::cli
