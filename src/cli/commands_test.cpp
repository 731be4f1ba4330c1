/*
 * Runs whole command lines through the real definition and parser, then checks the typed record
 * that the conversion returns. `convert` does the parsing and converting, and `convert_to` unwraps
 * the expected command, so a case fails if the definition, the parser or the converters disagree
 * about an id, a type or a default. The last test builds `Matches` by hand instead, to reach
 * errors that a matching definition does not let through.
 */
#include "cli/commands.h"

#include <gtest/gtest.h>

#include "cli/definition.h"
#include "cli/parser.h"

namespace zelvane::cli {
namespace {

using Args = std::vector<std::string>;
using Strings = std::vector<std::string>;

// Parses the words after the program name, which is passed separately in the context, so `args`
// starts with the command.
Commands convert(const Args& args) {
  std::variant<Matches, ParseStop> parsed =
      parse(cli_command(), args, ParseContext{.program_name = "zelvane"});
  if (auto* stop = std::get_if<ParseStop>(&parsed)) {
    ADD_FAILURE() << "stopped: " << stop->text;
    // `ADD_FAILURE` records the failure but does not leave the function, so some command must be
    // returned. A `convert_to` for another type then adds a second message, "another command:
    // variant 19", and the first one holds the real cause.
    return Mcp{};
  }
  return commands_from_matches(std::get<Matches>(parsed));
}

// Returns the record of the expected command. On a mismatch the test is marked as failed and goes
// on with a default-constructed record, so the expectations after it may fail as well; the first
// message is the one to read.
template <typename T>
T convert_to(const Args& args) {
  Commands command = convert(args);
  if (!std::holds_alternative<T>(command)) {
    ADD_FAILURE() << "another command: variant " << command.index();
    return T{};
  }
  return std::get<T>(std::move(command));
}

// The base for the expected crate folders, which the parser makes absolute. It is read at run
// time, so the tests do not depend on the folder they are started from.
Path cwd() {
  return std::filesystem::current_path();
}

TEST(Commands, RecordWithEveryOption) {
  // Mixes forms that are easy to break: a number with a plus sign, a value starting with dashes, a
  // negative float, both flags of a pair, and words after "--" that look like options.
  const Record r = convert_to<Record>({"record",
                                       "crate",
                                       "--count",
                                       "+5",
                                       "--inputs",
                                       "in.jsonl",
                                       "--module",
                                       "m.js",
                                       "--resolve-from",
                                       "deps",
                                       "--node-arg",
                                       "--import=tsx",
                                       "--node-arg=-r",
                                       "--float-tolerance",
                                       "-1",
                                       "--allow-large-tolerance",
                                       "--no-ignore-key-order",
                                       "--ignore-key-order",
                                       "--messages",
                                       "--no-messages",
                                       "--from-tests",
                                       "--profile",
                                       "android",
                                       "--device",
                                       "emulator-5554",
                                       "--pin-clock",
                                       "--sandbox",
                                       "--allow-dropped",
                                       "3",
                                       "--",
                                       "pytest",
                                       "-x",
                                       "tests/"});
  // Only the crate folder is made absolute. The other paths below are expected exactly as typed.
  EXPECT_EQ(r.crate_dir, cwd() / "crate");
  EXPECT_EQ(r.count, 5u);
  EXPECT_EQ(r.inputs, Path("in.jsonl"));
  EXPECT_EQ(r.module, Path("m.js"));
  EXPECT_EQ(r.resolve_from, Path("deps"));
  // The option's next word is taken as its value even though it starts with a dash, with or
  // without "=". The extra parentheses keep the commas inside the braces from splitting the
  // macro's arguments.
  EXPECT_EQ(r.node_args, (Strings{"--import=tsx", "-r"}));
  EXPECT_EQ(r.float_tolerance, -1.0);
  EXPECT_TRUE(r.allow_large_tolerance);
  // Of a pair the later flag wins and the earlier one is cleared. Here the positive flag came
  // last; for `messages` below the negative one did, so both directions are covered.
  EXPECT_TRUE(r.ignore_key_order);
  EXPECT_FALSE(r.no_ignore_key_order);
  EXPECT_FALSE(r.messages);
  EXPECT_TRUE(r.no_messages);
  EXPECT_TRUE(r.from_tests);
  // The "-x" comes after "--" and is therefore a plain word, not an unknown option.
  EXPECT_EQ(r.test_command, (Strings{"pytest", "-x", "tests/"}));
  EXPECT_EQ(r.profile, TargetProfile::Android);
  EXPECT_EQ(r.device, "emulator-5554");
  EXPECT_TRUE(r.pin_clock);
  EXPECT_FALSE(r.no_pin_clock);
  EXPECT_TRUE(r.sandbox);
  EXPECT_EQ(r.allow_dropped, 3u);
}

TEST(Commands, RecordDefaults) {
  const Record r = convert_to<Record>({"record"});
  // Paths compare by their text, so this also requires that the default folder resolves to the
  // current folder itself, without a trailing "/.".
  EXPECT_EQ(r.crate_dir, cwd());
  // The struct starts at 0, so 200 can only have come from the definition's default.
  EXPECT_EQ(r.count, 200u);
  // An optional in a condition tests for presence, not value: a tolerance of 0.0 would count as
  // given and fail this line.
  EXPECT_FALSE(r.inputs || r.module || r.resolve_from || r.float_tolerance || r.device ||
               r.allow_dropped);
  EXPECT_TRUE(r.node_args.empty() && r.test_command.empty());
  EXPECT_EQ(r.profile, TargetProfile::Host);
  EXPECT_FALSE(r.ignore_key_order || r.no_ignore_key_order || r.messages || r.no_messages ||
               r.from_tests || r.pin_clock || r.no_pin_clock || r.sandbox ||
               r.allow_large_tolerance);
}

TEST(Commands, Bridge) {
  const Bridge b =
      convert_to<Bridge>({"bridge",      ".",           "src/a",       "--kind",  "wasm",      "-o",
                          "out",         "--name",      "a-rs",        "--force", "--keep",    "a",
                          "--keep",      "b: reason",   "--batch",     "f:x",     "--as-json", "T",
                          "--allocator", "rusty-alloc", "--end-state", "scaffold"});
  // Unlike the crate folder of `record`, the root stays relative, as typed.
  EXPECT_EQ(b.root, Path("."));
  EXPECT_EQ(b.unit, "src/a");
  EXPECT_EQ(b.kind, TsBindingKind::Wasm);
  EXPECT_EQ(b.out, Path("out"));
  EXPECT_EQ(b.name, "a-rs");
  EXPECT_TRUE(b.force);
  // Text after the colon is kept; the conversion does not split a reason from the name before it.
  EXPECT_EQ(b.keep, (Strings{"a", "b: reason"}));
  EXPECT_EQ(b.batch, Strings{"f:x"});
  EXPECT_EQ(b.as_json, Strings{"T"});
  EXPECT_EQ(b.allocator, Allocator::RustyAlloc);
  EXPECT_EQ(b.end_state, EndState::Scaffold);

  // With only the two positionals given, the allocator still has a value, while the other enum
  // options stay empty.
  const Bridge plain = convert_to<Bridge>({"bridge", "repo", "u"});
  EXPECT_EQ(plain.allocator, Allocator::Mimalloc);
  EXPECT_FALSE(plain.kind || plain.end_state || plain.out || plain.name);
}

TEST(Commands, GoFuzzGateAndFriends) {
  // No word stands before "--", so `path` must stay empty and "python3" must not be taken for it.
  const Go go = convert_to<Go>({"go", "--agent", "claude", "--", "python3", "app.py"});
  EXPECT_FALSE(go.path || go.root || go.function || go.lang || go.rounds);
  EXPECT_EQ(go.agent, "claude");
  EXPECT_EQ(go.count, 200u);
  EXPECT_EQ(go.min_cases, 20u);
  EXPECT_FALSE(go.json);
  EXPECT_EQ(go.command, (Strings{"python3", "app.py"}));
  // The opposite case: a positional before "--" and a command after it are accepted together with
  // the options.
  EXPECT_EQ(convert_to<Go>({"go", "--lang", "php", "--rounds", "2", "repo", "--", "x"}).lang,
            Language::Php);

  // "--keep" takes a value only after "=". Here it gets its stand-alone value, Mismatches, and
  // "all" falls through to the crate folder, which the next two expectations check.
  const Fuzz kept = convert_to<Fuzz>({"fuzz", "--keep", "all", "--time", "-5"});
  EXPECT_EQ(kept.keep, CaseSelection::Mismatches);
  EXPECT_EQ(kept.crate_dir, cwd() / "all");
  EXPECT_EQ(kept.time, -5.0);
  EXPECT_EQ(kept.cases, 200u);
  // With "=", the same word is the option's value.
  EXPECT_EQ(convert_to<Fuzz>({"fuzz", "--keep=all"}).keep, CaseSelection::All);
  EXPECT_FALSE(convert_to<Fuzz>({"fuzz"}).keep);

  // The zeros are deliberate: `held_out_cases` must keep 0 over its default, and `accept_dropped`
  // must be present and 0. An empty optional does not compare equal to a value, so the check below
  // tells the two apart.
  const Gate gate = convert_to<Gate>({"gate", "--held-out-cases", "0", "--held-out-seed", "9",
                                      "--accept-known-diffs", "2", "--accept-dropped", "0",
                                      "--accept-smaller-recording", "--json-events"});
  EXPECT_EQ(gate.crate_dir, cwd());
  EXPECT_EQ(gate.held_out_cases, 0u);
  EXPECT_EQ(gate.held_out_seed, 9u);
  EXPECT_EQ(gate.accept_known_diffs, 2u);
  EXPECT_EQ(gate.accept_dropped, 0u);
  EXPECT_TRUE(gate.accept_smaller_recording && gate.json_events && !gate.json);

  EXPECT_EQ(convert_to<Selftest>({"selftest", "--lang", "go", "--lang", "ts"}).lang,
            (std::vector<Language>{Language::Go, Language::Ts}));
  // Qualified because a test body is a member of a class derived from `testing::Test`, which
  // declares a member named `Setup`. The bare name would find that member first.
  EXPECT_EQ(convert_to<cli::Setup>({"setup", "--agent", "claude", "--agent", "cursor"}).agents,
            (std::vector<Agent>{Agent::Claude, Agent::Cursor}));
  EXPECT_EQ(
      convert_to<Build>({"build", "--abi", "arm64-v8a", "--abi", "x86_64", "--api", "20"}).api,
      20u);
  // Here "--version" is an option of `package` that takes a value, not a request to print the
  // program's version.
  EXPECT_EQ(convert_to<Package>({"package", "--version", "1.2.3"}).version, "1.2.3");
  EXPECT_EQ(convert_to<Report>({"report", "--node-arg", "--import=tsx"}).node_args,
            Strings{"--import=tsx"});
  EXPECT_EQ(convert_to<Enable>({"enable", "--only", "f", "--only", "g", "--force"}).only,
            (Strings{"f", "g"}));
  EXPECT_EQ(convert_to<Analyze>({"analyze", "-o", "plan.md", "--lang", "go", "repo"}).lang,
            Language::Go);
}

TEST(Commands, AppRecord) {
  // "--json" appears on both sides of "--", and "--db" is the value of "--arg" though it looks
  // like an option.
  const App app = convert_to<App>({"app",
                                   "record",
                                   "--arg",
                                   "--db",
                                   "--arg",
                                   "db.json",
                                   "--normalize",
                                   "uuids",
                                   "--normalize",
                                   "timestamps",
                                   "--port",
                                   "0",
                                   "--float-tolerance",
                                   "1e-9",
                                   "--effects",
                                   "http,smtp",
                                   "--ready",
                                   "GET /health",
                                   "--json",
                                   "--",
                                   "tool",
                                   "--json"});
  const auto& r = std::get<app::Record>(app.command);
  EXPECT_EQ(r.repo, Path("."));
  EXPECT_EQ(r.server_args, (Strings{"--db", "db.json"}));
  EXPECT_EQ(r.normalize, (Strings{"uuids", "timestamps"}));
  // Zero is a given port. Had it been treated as absent, the optional would be empty and this
  // comparison would fail.
  EXPECT_EQ(r.port, 0u);
  EXPECT_EQ(r.float_tolerance, 1e-9);
  // The comma does not split this option; the value stays one string.
  EXPECT_EQ(r.effects, Strings{"http,smtp"});
  EXPECT_EQ(r.ready, "GET /health");
  EXPECT_TRUE(r.json);
  // The second "--json" belongs to the command being run and is passed along in place.
  EXPECT_EQ(r.run, (Strings{"tool", "--json"}));
  EXPECT_FALSE(r.inputs || r.name || r.timeout || r.pace || r.ready_timeout || r.db_reset ||
               r.db_dump);
  EXPECT_FALSE(r.no_traps || r.http || r.no_http || r.no_args || r.no_fresh ||
               r.allow_large_tolerance || r.sandbox);
  EXPECT_TRUE(r.fresh.empty() && r.float_files.empty() && r.effect_env.empty() &&
              r.effect_response.empty());
}

TEST(Commands, AppSubcommands) {
  const auto sub = [](const Args& args) { return convert_to<App>(args).command; };
  // Both spellings feed one list in the order typed, and a comma splits a value: "a,b" then "c"
  // gives three entries.
  EXPECT_EQ(
      std::get<app::FrontDoor>(sub({"app", "front-door", "--command", "a,b", "--commands", "c"}))
          .commands,
      (Strings{"a", "b", "c"}));
  const auto wire = std::get<app::Wire>(sub({"app", "wire", ".", "u", "--command", "a,b"}));
  EXPECT_EQ(wire.repo, Path("."));
  EXPECT_EQ(wire.unit, "u");
  // The same option name under `wire` keeps the comma, so the entry stays whole.
  EXPECT_EQ(wire.commands, Strings{"a,b"});
  const auto shadow = std::get<app::Shadow>(
      sub({"app", "shadow", "--build", "b", "--requests", "0", "--listen", "8080"}));
  EXPECT_EQ(shadow.build, "b");
  EXPECT_EQ(shadow.requests, 0u);
  EXPECT_EQ(shadow.listen, 8080u);
  // Listed in the order of the `AppCommand` variant, because the loop compares each position with
  // the variant's index. A new subcommand belongs at the same place in both.
  const char* names[] = {"record", "replay", "shadow", "front-door", "wire", "lift", "drift"};
  for (size_t i = 0; i < std::size(names); ++i) {
    Args args{"app", names[i]};
    // `shadow` and `wire` have required arguments; without them the parser would stop before there
    // is a variant to check.
    if (std::string_view(names[i]) == "shadow") args.insert(args.end(), {"--build", "b"});
    if (std::string_view(names[i]) == "wire") args.insert(args.end(), {".", "u"});
    EXPECT_EQ(sub(args).index(), i) << names[i];
  }
}

TEST(Commands, ObligationsAndSpec) {
  // Once an argument such as "--check" was given, a later word is no longer taken as a subcommand,
  // so "waive" becomes the repository path.
  const Obligations listing = convert_to<Obligations>({"obligations", "--check", "waive"});
  EXPECT_FALSE(listing.subcommand);
  EXPECT_EQ(listing.repo, Path("waive"));
  EXPECT_TRUE(listing.check);
  EXPECT_FALSE(listing.lang || listing.write || listing.json || listing.evidence);

  const Obligations waive = convert_to<Obligations>(
      {"obligations", "waive", "export:src/*", "b", "--reason", "x", "--repo", "app"});
  // A reference into `waive`, which is a named local and so outlives it.
  const auto& w = std::get<obligations::Waive>(*waive.subcommand);
  EXPECT_EQ(w.items, (Strings{"export:src/*", "b"}));
  EXPECT_EQ(w.reason, "x");
  EXPECT_EQ(w.repo, Path("app"));
  // The outer record has its own `repo`. "--repo app" came after the subcommand and belongs to
  // that one, so the outer value keeps its default.
  EXPECT_EQ(waive.repo, Path("."));

  // Stored by value, because the `Obligations` it is taken from is a temporary that ends with this
  // statement; a reference would dangle.
  const auto attest = std::get<obligations::Attest>(
      *convert_to<Obligations>({"obligations", "attest", "error-path", "env", "--reason", "r"})
           .subcommand);
  EXPECT_EQ(attest.families, (std::vector<Family>{Family::ErrorPath, Family::Env}));
  EXPECT_EQ(attest.repo, Path("."));

  const auto fallbacks = std::get<obligations::Fallbacks>(
      *convert_to<Obligations>({"obligations", "fallbacks", "a.jsonl", "b.jsonl"}).subcommand);
  EXPECT_EQ(fallbacks.journals, (std::vector<Path>{"a.jsonl", "b.jsonl"}));
  EXPECT_FALSE(fallbacks.inputs || fallbacks.write || fallbacks.json);

  const auto approve = std::get<spec::Approve>(
      convert_to<Spec>({"spec", "approve", "--case", "a", "--case", "b"}).command);
  EXPECT_EQ(approve.dir, cwd());
  EXPECT_EQ(approve.case_, (Strings{"a", "b"}));
  // The word after "check" is the folder and is made absolute, as the default was for `approve`.
  const auto check = std::get<spec::Check>(convert_to<Spec>({"spec", "check", "app"}).command);
  EXPECT_EQ(check.dir, cwd() / "app");
  EXPECT_FALSE(check.case_);
}

TEST(Commands, ConversionErrors) {
  // No subcommand is set at all, so the lookup throws before it searches the table.
  Matches none;
  try {
    commands_from_matches(none);
    // Reached only if nothing was thrown; without this line a conversion that wrongly succeeds
    // would pass the test unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const ConversionError& error) {
    EXPECT_EQ(error.kind, ConversionError::Kind::MissingSubcommand);
    EXPECT_EQ(error.message, "a subcommand is required but one was not provided");
  }
  Matches unknown;
  // The nested matches can be empty because no converter runs: the name is refused first.
  unknown.set_subcommand("nope", Matches{});
  try {
    app_command_from_matches(unknown);
    ADD_FAILURE() << "no error";
  } catch (const ConversionError& error) {
    EXPECT_EQ(error.message, "the subcommand 'nope' wasn't recognized");
  }
  Matches wire;
  Matches wire_args;
  // Declares the ids that the `wire` converter reads, then gives a value to `repo` alone. The
  // converter takes `repo` first and `unit` next, so the error must name `unit`.
  for (const char* id : {"repo", "unit", "commands", "routes", "skip_gate", "no_check", "json"})
    wire_args.define(id);
  // The value is stored as a `Path`, the type the converter asks for.
  wire_args.add("repo", Path("."), true);
  wire.set_subcommand("wire", std::move(wire_args));
  try {
    app_command_from_matches(wire);
    ADD_FAILURE() << "no error";
  } catch (const ConversionError& error) {
    EXPECT_EQ(error.message, "the following required argument was not provided: unit");
  }
  // Checks one name from the table and one outside it, since this test decides whether
  // `obligations` is treated as a listing.
  EXPECT_TRUE(obligations_has_subcommand("attest"));
  EXPECT_FALSE(obligations_has_subcommand("list"));
}

}  // namespace
}  // namespace zelvane::cli
