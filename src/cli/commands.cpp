/*
 * Converts parsed matches, keyed by option id, into the typed struct of the matched command. An
 * entry point passes its matches and a name table to `convert_subcommand`, which takes the
 * subcommand, finds its converter and hands it the nested matches. The converter copies values
 * field by field, and its return wraps the struct in the variant. `app`, `spec` and `obligations`
 * go through the same lookup a second time, one level deeper. Defaults, ranges and spelling are
 * settled by the definition and the parser before this point, so an id or value type used here has
 * to agree with the definition.
 */
#include "cli/commands.h"

#include <array>
#include <utility>

namespace zelvane::cli {
namespace {

// Reads an optional enum option. The parser stores the position of the matched word in its
// `ValueEnum`, and the cast makes that position the enumerator's value. The word list and the C++
// enum must therefore keep the same order: swapping two words in only one of them still compiles
// but selects the wrong variant.
template <typename E>
std::optional<E> take_enum(Matches& m, std::string_view id) {
  // The index is asked for as `EnumIndex`, not as a number, so an enum option and a numeric option
  // are read through different value types.
  const std::optional<EnumIndex> index = m.take_one<EnumIndex>(id);
  if (!index) return std::nullopt;
  return static_cast<E>(index->index);
}

// For enum options that have a value even when the user gave none, because the definition supplies
// a default. A missing value leaves as the ConversionError thrown by `take_required`.
template <typename E>
E take_required_enum(Matches& m, std::string_view id) {
  return static_cast<E>(m.take_required<EnumIndex>(id).index);
}

// The repeatable form: one enumerator for each value, in the order given. An option that was not
// given produces an empty vector, so callers need no separate test for absence.
template <typename E>
std::vector<E> take_enums(Matches& m, std::string_view id) {
  std::vector<E> out;
  for (const EnumIndex index : m.take_many<EnumIndex>(id))
    out.push_back(static_cast<E>(index.index));
  return out;
}

// Counts, ports and 32-bit numbers are held as 64-bit values; the parser checked their range.
template <typename T>
std::optional<T> take_number(Matches& m, std::string_view id) {
  // The value must be read as `uint64_t`, the type the parser stored, whatever `T` is. Asking for
  // `T` directly would look for a type that was not stored.
  const std::optional<uint64_t> value = m.take_one<uint64_t>(id);
  // Absence and zero stay apart: "--port 0" returns an optional holding 0, while no "--port"
  // returns nullopt.
  if (!value) return std::nullopt;
  // The cast narrows without a check. For a `uint16_t`, 65535 passes unchanged but 65536 would
  // wrap to 0, so the option's `ValueKind` has to be at least as narrow as `T`.
  return static_cast<T>(*value);
}

// Same narrowing as `take_number`, for options whose default comes from the definition. `--count`
// of `record`, for example, arrives as 200 when it is not given.
template <typename T>
T take_required_number(Matches& m, std::string_view id) {
  return static_cast<T>(m.take_required<uint64_t>(id));
}

using Strings = std::vector<std::string>;

// Finds the converter of the matched subcommand by name, in declaration order.
template <typename Result, size_t N>
Result convert_subcommand(
    Matches& matches,
    const std::array<std::pair<std::string_view, Result (*)(Matches&)>, N>& converters) {
  // The name and nested matches are moved into a local, which keeps them alive while the converter
  // works on them by reference.
  std::optional<std::pair<std::string, Matches>> sub = matches.take_subcommand();
  // Reached when the matches hold no subcommand. A command whose subcommand is optional has to
  // test for one before it calls this function, as `obligations_listing` does.
  if (!sub) throw ConversionError::missing_subcommand();
  for (const auto& [name, convert] : converters) {
    // The converter sees only the subcommand's own matches. Values given to the parent command
    // stay in `matches`, out of its reach.
    if (name == sub->first) return convert(sub->second);
  }
  // The name was matched by the parser but is absent from the table, so the definition and the
  // table are out of step.
  throw ConversionError::invalid_subcommand(sub->first);
}

// app

AppCommand app_record(Matches& m) {
  app::Record r;
  r.repo = m.take_required<Path>("repo");
  r.inputs = m.take_one<Path>("inputs");
  r.normalize = m.take_many<std::string>("normalize");
  r.name = m.take_one<std::string>("name");
  r.no_traps = m.take_flag("no_traps");
  r.timeout = m.take_one<uint64_t>("timeout");
  // Both flags of the pair are copied as they are. With neither given both stay false, so a
  // consumer can still tell "not said" from an explicit yes or no.
  r.http = m.take_flag("http");
  r.no_http = m.take_flag("no_http");
  r.port = take_number<uint16_t>(m, "port");
  r.server_args = m.take_many<std::string>("server_args");
  r.no_args = m.take_flag("no_args");
  r.fresh = m.take_many<std::string>("fresh");
  r.no_fresh = m.take_flag("no_fresh");
  r.pace = m.take_one<uint64_t>("pace");
  r.ready_timeout = m.take_one<uint64_t>("ready_timeout");
  r.ready = m.take_one<std::string>("ready");
  r.float_tolerance = m.take_one<double>("float_tolerance");
  r.allow_large_tolerance = m.take_flag("allow_large_tolerance");
  r.float_files = m.take_many<std::string>("float_files");
  // Each value is stored whole: "http,smtp" arrives as one string, and splitting it is left to the
  // consumer of the record.
  r.effects = m.take_many<std::string>("effects");
  r.effect_env = m.take_many<std::string>("effect_env");
  r.effect_response = m.take_many<std::string>("effect_response");
  r.db_reset = m.take_one<std::string>("db_reset");
  r.db_dump = m.take_one<std::string>("db_dump");
  r.sandbox = m.take_flag("sandbox");
  r.json = m.take_flag("json");
  // Holds the words after a literal "--". In "--json -- tool --json" the first "--json" sets
  // `r.json`, and the second becomes the second word of `run`.
  r.run = m.take_many<std::string>("run");
  return r;
}

AppCommand app_replay(Matches& m) {
  app::Replay r;
  r.repo = m.take_required<Path>("repo");
  r.build = m.take_one<std::string>("build");
  r.timeout = m.take_one<uint64_t>("timeout");
  r.port = take_number<uint16_t>(m, "port");
  // The id is "case", while the field carries an underscore because `case` is a C++ keyword. The
  // id string must stay without it.
  r.case_ = m.take_one<std::string>("case");
  r.redact = m.take_flag("redact");
  r.json = m.take_flag("json");
  return r;
}

AppCommand app_shadow(Matches& m) {
  app::Shadow r;
  r.repo = m.take_required<Path>("repo");
  // Required here, whereas `replay` and `drift` read the same id as optional. Without a value the
  // conversion throws instead of leaving an empty string.
  r.build = m.take_required<std::string>("build");
  r.listen = take_number<uint16_t>(m, "listen");
  r.upstream = m.take_one<std::string>("upstream");
  r.requests = take_number<size_t>(m, "requests");
  r.timeout = m.take_one<uint64_t>("timeout");
  r.keep = m.take_flag("keep");
  r.json = m.take_flag("json");
  return r;
}

AppCommand app_front_door(Matches& m) {
  app::FrontDoor r;
  r.repo = m.take_required<Path>("repo");
  r.no_check = m.take_flag("no_check");
  r.library = m.take_flag("library");
  // Values may already have been split by the parser: "--command a,b --commands c" gives three
  // entries. `app_wire` reads the same id, but there "a,b" remains one entry, since the two
  // options are defined differently.
  r.commands = m.take_many<std::string>("commands");
  r.json = m.take_flag("json");
  return r;
}

AppCommand app_wire(Matches& m) {
  app::Wire r;
  r.repo = m.take_required<Path>("repo");
  // Read after `repo`, so when both are missing the error names `repo`. The order of the
  // `take_required` calls decides which missing argument is reported.
  r.unit = m.take_required<std::string>("unit");
  r.commands = m.take_many<std::string>("commands");
  r.routes = m.take_many<std::string>("routes");
  r.skip_gate = m.take_flag("skip_gate");
  r.no_check = m.take_flag("no_check");
  r.json = m.take_flag("json");
  return r;
}

AppCommand app_lift(Matches& m) {
  // The initializers run in the order written, which C++ requires to be the order of the struct's
  // fields.
  return app::Lift{.repo = m.take_required<Path>("repo"), .json = m.take_flag("json")};
}

AppCommand app_drift(Matches& m) {
  app::Drift r;
  r.repo = m.take_required<Path>("repo");
  r.build = m.take_one<std::string>("build");
  r.timeout = m.take_one<uint64_t>("timeout");
  r.json = m.take_flag("json");
  return r;
}

// spec

SpecCommand spec_approve(Matches& m) {
  spec::Approve r;
  r.dir = m.take_required<Path>("dir");
  // A list here but a single optional value in `spec_check`: several cases can be approved in one
  // run, while a check is narrowed to one case at most.
  r.case_ = m.take_many<std::string>("case");
  r.json = m.take_flag("json");
  return r;
}

SpecCommand spec_check(Matches& m) {
  spec::Check r;
  r.dir = m.take_required<Path>("dir");
  r.case_ = m.take_one<std::string>("case");
  r.json = m.take_flag("json");
  return r;
}

// obligations

ObligationsCommand obligations_waive(Matches& m) {
  obligations::Waive r;
  // An empty list is not refused at this level. Requiring at least one item is up to the
  // definition.
  r.items = m.take_many<std::string>("items");
  r.reason = m.take_required<std::string>("reason");
  // This is the subcommand's own `--repo`. The enclosing `Obligations` record has a separate
  // `repo`, which keeps its default when the option is written after "waive".
  r.repo = m.take_required<Path>("repo");
  return r;
}

ObligationsCommand obligations_attest(Matches& m) {
  obligations::Attest r;
  // The order typed by the user is kept: "error-path env" becomes ErrorPath, then Env.
  r.families = take_enums<Family>(m, "families");
  r.reason = m.take_required<std::string>("reason");
  r.repo = m.take_required<Path>("repo");
  return r;
}

ObligationsCommand obligations_fallbacks(Matches& m) {
  obligations::Fallbacks r;
  r.journals = m.take_many<Path>("journals");
  r.repo = m.take_required<Path>("repo");
  r.write = m.take_flag("write");
  r.inputs = m.take_one<Path>("inputs");
  r.json = m.take_flag("json");
  return r;
}

// The top-level commands.

Commands analyze(Matches& m) {
  Analyze r;
  r.root = m.take_required<Path>("root");
  r.json = m.take_flag("json");
  r.out = m.take_one<Path>("out");
  r.lang = take_enum<Language>(m, "lang");
  r.whole_app = m.take_flag("whole_app");
  return r;
}

Commands bridge(Matches& m) {
  Bridge r;
  r.root = m.take_required<Path>("root");
  r.unit = m.take_required<std::string>("unit");
  r.kind = take_enum<TsBindingKind>(m, "kind");
  r.out = m.take_one<Path>("out");
  r.name = m.take_one<std::string>("name");
  r.force = m.take_flag("force");
  r.keep = m.take_many<std::string>("keep");
  r.batch = m.take_many<std::string>("batch");
  r.as_json = m.take_many<std::string>("as_json");
  // Always assigned from the matches, so the initial value in the struct does not act as the
  // default. Changing what a plain `bridge` uses means changing the definition.
  r.allocator = take_required_enum<Allocator>(m, "allocator");
  r.end_state = take_enum<EndState>(m, "end_state");
  return r;
}

Commands refresh(Matches& m) {
  return Refresh{.crate_dir = m.take_required<Path>("crate_dir"),
                 .batch = m.take_many<std::string>("batch")};
}

Commands record(Matches& m) {
  Record r;
  r.crate_dir = m.take_required<Path>("crate_dir");
  // The struct starts at 0, but the definition's default replaces it, so 0 is seen here only when
  // the user asked for it.
  r.count = take_required_number<size_t>(m, "count");
  r.inputs = m.take_one<Path>("inputs");
  r.module = m.take_one<Path>("module");
  r.resolve_from = m.take_one<Path>("resolve_from");
  r.node_args = m.take_many<std::string>("node_args");
  r.float_tolerance = m.take_one<double>("float_tolerance");
  r.allow_large_tolerance = m.take_flag("allow_large_tolerance");
  // When both flags of this pair are given, the parser has already dropped the earlier one.
  // "--no-ignore-key-order --ignore-key-order" arrives with only `ignore_key_order` set, and no
  // precedence has to be decided here.
  r.ignore_key_order = m.take_flag("ignore_key_order");
  r.no_ignore_key_order = m.take_flag("no_ignore_key_order");
  r.messages = m.take_flag("messages");
  r.no_messages = m.take_flag("no_messages");
  r.from_tests = m.take_flag("from_tests");
  r.test_command = m.take_many<std::string>("test_command");
  r.profile = take_required_enum<TargetProfile>(m, "profile");
  r.device = m.take_one<std::string>("device");
  r.pin_clock = m.take_flag("pin_clock");
  r.no_pin_clock = m.take_flag("no_pin_clock");
  r.sandbox = m.take_flag("sandbox");
  r.allow_dropped = take_number<size_t>(m, "allow_dropped");
  return r;
}

Commands build(Matches& m) {
  Build r;
  r.crate_dir = m.take_required<Path>("crate_dir");
  r.profile = take_required_enum<TargetProfile>(m, "profile");
  r.abi = m.take_many<std::string>("abi");
  // Held as 64 bits by the parser and narrowed to 32, so the option must be defined with a kind
  // limited to 4294967295.
  r.api = take_number<uint32_t>(m, "api");
  r.ndk = m.take_one<Path>("ndk");
  r.jni_libs = m.take_one<Path>("jni_libs");
  return r;
}

Commands diff(Matches& m) {
  Diff r;
  r.crate_dir = m.take_required<Path>("crate_dir");
  r.profile = take_required_enum<TargetProfile>(m, "profile");
  r.device = m.take_one<std::string>("device");
  r.jni_libs = m.take_one<Path>("jni_libs");
  r.module = m.take_one<Path>("module");
  r.ignore_key_order = m.take_flag("ignore_key_order");
  r.float_tolerance = m.take_one<double>("float_tolerance");
  r.allow_large_tolerance = m.take_flag("allow_large_tolerance");
  r.redact = m.take_flag("redact");
  r.json = m.take_flag("json");
  r.node_args = m.take_many<std::string>("node_args");
  return r;
}

Commands bench(Matches& m) {
  Bench r;
  r.crate_dir = m.take_required<Path>("crate_dir");
  r.min_ms = m.take_required<uint64_t>("min_ms");
  r.resolve_from = m.take_one<Path>("resolve_from");
  r.json = m.take_flag("json");
  r.node_args = m.take_many<std::string>("node_args");
  return r;
}

Commands fuzz(Matches& m) {
  Fuzz r;
  r.crate_dir = m.take_required<Path>("crate_dir");
  r.cases = take_required_number<size_t>(m, "cases");
  r.seed = m.take_one<uint64_t>("seed");
  r.time = m.take_one<double>("time");
  // Three outcomes: no "--keep" leaves it empty, a bare "--keep" gives the definition's
  // stand-alone value (Mismatches), and "--keep=all" gives All. In "--keep all" the word "all" is
  // not the option's value; it becomes the crate folder.
  r.keep = take_enum<CaseSelection>(m, "keep");
  r.resolve_from = m.take_one<Path>("resolve_from");
  r.sandbox = m.take_flag("sandbox");
  r.generator = m.take_one<std::string>("generator");
  r.json = m.take_flag("json");
  r.node_args = m.take_many<std::string>("node_args");
  return r;
}

Commands profile(Matches& m) {
  Profile r;
  r.root = m.take_required<Path>("root");
  r.json = m.take_flag("json");
  r.lang = take_enum<Language>(m, "lang");
  r.command = m.take_many<std::string>("command");
  return r;
}

Commands go(Matches& m) {
  Go r;
  // Optional, unlike the folders of most commands: "go -- python3 app.py" names no path, and both
  // words end up in `command`.
  r.path = m.take_one<Path>("path");
  r.root = m.take_one<Path>("root");
  r.agent = m.take_one<std::string>("agent");
  r.function = m.take_one<std::string>("function");
  r.lang = take_enum<Language>(m, "lang");
  r.count = take_required_number<size_t>(m, "count");
  r.rounds = take_number<size_t>(m, "rounds");
  // Like `count`, this has a default in the definition (20), so a plain `go` does not throw here.
  // `rounds` has none and stays empty.
  r.min_cases = take_required_number<size_t>(m, "min_cases");
  r.json = m.take_flag("json");
  r.command = m.take_many<std::string>("command");
  return r;
}

Commands enable(Matches& m) {
  Enable r;
  r.crate_dir = m.take_required<Path>("crate_dir");
  r.only = m.take_many<std::string>("only");
  r.partial = m.take_flag("partial");
  r.force = m.take_flag("force");
  r.json = m.take_flag("json");
  return r;
}

Commands disable(Matches& m) {
  return Disable{.crate_dir = m.take_required<Path>("crate_dir"),
                 .force = m.take_flag("force"),
                 .json = m.take_flag("json")};
}

Commands report(Matches& m) {
  Report r;
  r.crate_dir = m.take_required<Path>("crate_dir");
  r.out = m.take_one<Path>("out");
  r.min_ms = m.take_required<uint64_t>("min_ms");
  r.json = m.take_flag("json");
  r.node_args = m.take_many<std::string>("node_args");
  r.resolve_from = m.take_one<Path>("resolve_from");
  return r;
}

Commands clean(Matches& m) {
  Clean r;
  r.dry_run = m.take_flag("dry_run");
  r.force = m.take_flag("force");
  r.json = m.take_flag("json");
  return r;
}

Commands shadow(Matches& m) {
  return Shadow{.crate_dir = m.take_required<Path>("crate_dir"), .out = m.take_one<Path>("out")};
}

Commands gate(Matches& m) {
  Gate r;
  r.crate_dir = m.take_required<Path>("crate_dir");
  r.json = m.take_flag("json");
  r.json_events = m.take_flag("json_events");
  // Zero is a valid request and is passed on as 0; it does not mean "use the default".
  r.held_out_cases = take_required_number<size_t>(m, "held_out_cases");
  r.held_out_seed = m.take_one<uint64_t>("held_out_seed");
  r.node_args = m.take_many<std::string>("node_args");
  r.accept_known_diffs = take_number<size_t>(m, "accept_known_diffs");
  r.accept_smaller_recording = m.take_flag("accept_smaller_recording");
  // An explicit 0 is kept as a present value, so a consumer must test the optional itself and not
  // only compare the number.
  r.accept_dropped = m.take_one<uint64_t>("accept_dropped");
  r.accept_errors_only = m.take_many<std::string>("accept_errors_only");
  return r;
}

Commands selftest(Matches& m) {
  Selftest r;
  r.lang = take_enums<Language>(m, "lang");
  r.keep = m.take_flag("keep");
  r.strict = m.take_flag("strict");
  r.only = m.take_many<std::string>("only");
  r.json = m.take_flag("json");
  return r;
}

Commands package(Matches& m) {
  Package r;
  r.crate_dir = m.take_required<Path>("crate_dir");
  r.name = m.take_one<std::string>("name");
  r.version = m.take_one<std::string>("version");
  r.out = m.take_one<Path>("out");
  r.fallback = m.take_one<std::string>("fallback");
  r.bin = m.take_many<std::string>("bin");
  r.original = m.take_one<std::string>("original");
  r.dry_run = m.take_flag("dry_run");
  r.json = m.take_flag("json");
  return r;
}

// Shares its name with the namespace `app`. A name before "::" is looked up among namespaces and
// types only, so `app::Record` still finds the namespace, while the bare `app` in the table below
// finds this function. A ConversionError from the nested lookup passes through unchanged.
Commands app(Matches& m) {
  return App{app_command_from_matches(m)};
}

// Takes no values, but keeps the parameter so that its type fits the converter table.
Commands mcp(Matches&) {
  return Mcp{};
}

Commands setup(Matches& m) {
  Setup r;
  r.agents = take_enums<Agent>(m, "agents");
  r.remove = m.take_flag("remove");
  r.dry_run = m.take_flag("dry_run");
  r.no_backup = m.take_flag("no_backup");
  r.json = m.take_flag("json");
  return r;
}

Commands map(Matches& m) {
  Map r;
  r.repo = m.take_required<Path>("repo");
  r.crates = m.take_many<Path>("crates");
  r.write = m.take_flag("write");
  r.check = m.take_flag("check");
  r.json = m.take_flag("json");
  return r;
}

Commands log(Matches& m) {
  return Log{.repo = m.take_required<Path>("repo"), .json = m.take_flag("json")};
}

// The one group whose subcommand is optional: without one, the record describes the listing
// itself. `tool_keys` has no id on the command line and keeps its initial false.
Commands obligations_listing(Matches& m) {
  Obligations r;
  // Tested by name first because `obligations_command_from_matches` throws when there is no
  // subcommand. Otherwise a plain "obligations" would end in an error.
  if (obligations_has_subcommand(m.subcommand_name())) {
    r.subcommand = obligations_command_from_matches(m);
  }
  // Read even when a subcommand was found. That works because the outer `repo` has a default, so
  // "obligations waive b --repo app" gives "." here and "app" in the nested record.
  r.repo = m.take_required<Path>("repo");
  r.check = m.take_flag("check");
  r.lang = take_enum<Language>(m, "lang");
  r.write = m.take_flag("write");
  r.json = m.take_flag("json");
  r.evidence = m.take_flag("evidence");
  return r;
}

Commands doctor(Matches& m) {
  return Doctor{.json = m.take_flag("json")};
}

// Named apart from its table key "new", which is a C++ keyword and cannot name a function.
Commands new_app(Matches& m) {
  New r;
  r.dir = m.take_required<Path>("dir");
  r.name = m.take_one<std::string>("name");
  r.json = m.take_flag("json");
  return r;
}

Commands spec_group(Matches& m) {
  return Spec{spec_command_from_matches(m)};
}

Commands rules(Matches& m) {
  Rules r;
  r.root = m.take_required<Path>("root");
  r.add = m.take_many<std::string>("add");
  r.json = m.take_flag("json");
  return r;
}

using CommandConverter = Commands (*)(Matches&);

// Keys are the names as typed by the user. Lookup goes by name, so the order mirrors the
// `Commands` variant only for the reader. The size must equal the number of entries: more entries
// than that fail to compile, but fewer would leave pairs with an empty name and a null function
// pointer.
constexpr std::array<std::pair<std::string_view, CommandConverter>, 28> kCommandConverters{{
    {"analyze", analyze}, {"bridge", bridge},     {"refresh", refresh},
    {"record", record},   {"build", build},       {"diff", diff},
    {"bench", bench},     {"fuzz", fuzz},         {"profile", profile},
    {"go", go},           {"enable", enable},     {"disable", disable},
    {"report", report},   {"clean", clean},       {"shadow", shadow},
    {"gate", gate},       {"selftest", selftest}, {"package", package},
    {"app", app},         {"mcp", mcp},           {"setup", setup},
    {"map", map},         {"log", log},           {"obligations", obligations_listing},
    {"doctor", doctor},   {"new", new_app},       {"spec", spec_group},
    {"rules", rules},
}};

}  // namespace

// The result type and the table size are deduced from the table, so adding a command needs a
// converter, a table entry with the new size, and an alternative in `Commands`.
Commands commands_from_matches(Matches& matches) {
  return convert_subcommand(matches, kCommandConverters);
}

AppCommand app_command_from_matches(Matches& matches) {
  using Converter = AppCommand (*)(Matches&);
  // Keys use the command-line spelling, hence "front-door" with a dash. "record" and "shadow" also
  // exist at the top level; they do not clash because each level searches its own table.
  static constexpr std::array<std::pair<std::string_view, Converter>, 7> kConverters{{
      {"record", app_record},
      {"replay", app_replay},
      {"shadow", app_shadow},
      {"front-door", app_front_door},
      {"wire", app_wire},
      {"lift", app_lift},
      {"drift", app_drift},
  }};
  return convert_subcommand(matches, kConverters);
}

SpecCommand spec_command_from_matches(Matches& matches) {
  using Converter = SpecCommand (*)(Matches&);
  static constexpr std::array<std::pair<std::string_view, Converter>, 2> kConverters{{
      {"approve", spec_approve},
      {"check", spec_check},
  }};
  return convert_subcommand(matches, kConverters);
}

// Has to list the same names as the table in `obligations_command_from_matches`. A name only in
// the table would never be reached through `obligations_listing`, and a name only here would end
// in a ConversionError.
bool obligations_has_subcommand(std::string_view name) {
  return name == "waive" || name == "attest" || name == "fallbacks";
}

ObligationsCommand obligations_command_from_matches(Matches& matches) {
  using Converter = ObligationsCommand (*)(Matches&);
  static constexpr std::array<std::pair<std::string_view, Converter>, 3> kConverters{{
      {"waive", obligations_waive},
      {"attest", obligations_attest},
      {"fallbacks", obligations_fallbacks},
  }};
  return convert_subcommand(matches, kConverters);
}

}  // namespace zelvane::cli
