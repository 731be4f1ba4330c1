// The command record: one struct per command, its fields named by the options' ids, and the
// conversion of the parser's matches into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/matches.h"
#include "cli/value_enums.h"

namespace zelvane::cli {

using Path = std::filesystem::path;

// The subcommands of `app`. The top-level `record` and `shadow` have records of their own.
namespace app {

struct Record {
  Path repo;
  std::optional<Path> inputs;
  std::vector<std::string> normalize;
  std::optional<std::string> name;
  bool no_traps = false;
  std::optional<uint64_t> timeout;
  bool http = false;
  bool no_http = false;
  std::optional<uint16_t> port;
  std::vector<std::string> server_args;
  bool no_args = false;
  std::vector<std::string> fresh;
  bool no_fresh = false;
  std::optional<uint64_t> pace;
  std::optional<uint64_t> ready_timeout;
  std::optional<std::string> ready;
  std::optional<double> float_tolerance;
  bool allow_large_tolerance = false;
  std::vector<std::string> float_files;
  std::vector<std::string> effects;
  std::vector<std::string> effect_env;
  std::vector<std::string> effect_response;
  std::optional<std::string> db_reset;
  std::optional<std::string> db_dump;
  bool sandbox = false;
  bool json = false;
  std::vector<std::string> run;
};

struct Replay {
  Path repo;
  std::optional<std::string> build;
  std::optional<uint64_t> timeout;
  std::optional<uint16_t> port;
  std::optional<std::string> case_;  // `case`
  bool redact = false;
  bool json = false;
};

struct Shadow {
  Path repo;
  std::string build;
  std::optional<uint16_t> listen;
  std::optional<std::string> upstream;
  std::optional<size_t> requests;
  std::optional<uint64_t> timeout;
  bool keep = false;
  bool json = false;
};

struct FrontDoor {
  Path repo;
  bool no_check = false;
  bool library = false;
  std::vector<std::string> commands;
  bool json = false;
};

struct Wire {
  Path repo;
  std::string unit;
  std::vector<std::string> commands;
  std::vector<std::string> routes;
  bool skip_gate = false;
  bool no_check = false;
  bool json = false;
};

struct Lift {
  Path repo;
  bool json = false;
};

struct Drift {
  Path repo;
  std::optional<std::string> build;
  std::optional<uint64_t> timeout;
  bool json = false;
};

}  // namespace app

/// The subcommand of `app`, in declaration order.
using AppCommand = std::variant<app::Record, app::Replay, app::Shadow, app::FrontDoor, app::Wire,
                                app::Lift, app::Drift>;

// The subcommands of `spec`.
namespace spec {

struct Approve {
  Path dir;
  std::vector<std::string> case_;  // `case`
  bool json = false;
};

struct Check {
  Path dir;
  std::optional<std::string> case_;  // `case`
  bool json = false;
};

}  // namespace spec

/// The subcommand of `spec`, in declaration order.
using SpecCommand = std::variant<spec::Approve, spec::Check>;

// The subcommands of `obligations`.
namespace obligations {

struct Waive {
  std::vector<std::string> items;
  std::string reason;
  Path repo;
};

struct Attest {
  std::vector<Family> families;
  std::string reason;
  Path repo;
};

struct Fallbacks {
  std::vector<Path> journals;
  Path repo;
  bool write = false;
  std::optional<Path> inputs;
  bool json = false;
};

}  // namespace obligations

/// The subcommand of `obligations`, in declaration order.
using ObligationsCommand =
    std::variant<obligations::Waive, obligations::Attest, obligations::Fallbacks>;

struct Analyze {
  Path root;
  bool json = false;
  std::optional<Path> out;
  std::optional<Language> lang;
  bool whole_app = false;
};

struct Bridge {
  Path root;
  std::string unit;
  std::optional<TsBindingKind> kind;
  std::optional<Path> out;
  std::optional<std::string> name;
  bool force = false;
  std::vector<std::string> keep;
  std::vector<std::string> batch;
  std::vector<std::string> as_json;
  Allocator allocator = Allocator::Mimalloc;
  std::optional<EndState> end_state;
};

struct Refresh {
  Path crate_dir;
  std::vector<std::string> batch;
};

struct Record {
  Path crate_dir;
  size_t count = 0;
  std::optional<Path> inputs;
  std::optional<Path> module;
  std::optional<Path> resolve_from;
  std::vector<std::string> node_args;
  std::optional<double> float_tolerance;
  bool allow_large_tolerance = false;
  bool ignore_key_order = false;
  bool no_ignore_key_order = false;
  bool messages = false;
  bool no_messages = false;
  bool from_tests = false;
  std::vector<std::string> test_command;
  TargetProfile profile = TargetProfile::Host;
  std::optional<std::string> device;
  bool pin_clock = false;
  bool no_pin_clock = false;
  bool sandbox = false;
  std::optional<size_t> allow_dropped;
};

struct Build {
  Path crate_dir;
  TargetProfile profile = TargetProfile::Host;
  std::vector<std::string> abi;
  std::optional<uint32_t> api;
  std::optional<Path> ndk;
  std::optional<Path> jni_libs;
};

struct Diff {
  Path crate_dir;
  TargetProfile profile = TargetProfile::Host;
  std::optional<std::string> device;
  std::optional<Path> jni_libs;
  std::optional<Path> module;
  bool ignore_key_order = false;
  std::optional<double> float_tolerance;
  bool allow_large_tolerance = false;
  bool redact = false;
  bool json = false;
  std::vector<std::string> node_args;
};

struct Bench {
  Path crate_dir;
  uint64_t min_ms = 0;
  std::optional<Path> resolve_from;
  bool json = false;
  std::vector<std::string> node_args;
};

struct Fuzz {
  Path crate_dir;
  size_t cases = 0;
  std::optional<uint64_t> seed;
  std::optional<double> time;
  std::optional<CaseSelection> keep;
  std::optional<Path> resolve_from;
  bool sandbox = false;
  std::optional<std::string> generator;
  bool json = false;
  std::vector<std::string> node_args;
};

struct Profile {
  Path root;
  bool json = false;
  std::optional<Language> lang;
  std::vector<std::string> command;
};

struct Go {
  std::optional<Path> path;
  std::optional<Path> root;
  std::optional<std::string> agent;
  std::optional<std::string> function;
  std::optional<Language> lang;
  size_t count = 0;
  std::optional<size_t> rounds;
  size_t min_cases = 0;
  bool json = false;
  std::vector<std::string> command;
};

struct Enable {
  Path crate_dir;
  std::vector<std::string> only;
  bool partial = false;
  bool force = false;
  bool json = false;
  /// Not a command-line option: the MCP tool `enable` sets it, so that a refusal names the
  /// tool's arguments where the command line's would name its flags.
  bool tool_call = false;
};

struct Disable {
  Path crate_dir;
  bool force = false;
  bool json = false;
};

struct Report {
  Path crate_dir;
  std::optional<Path> out;
  uint64_t min_ms = 0;
  bool json = false;
  std::vector<std::string> node_args;
  std::optional<Path> resolve_from;
};

struct Clean {
  bool dry_run = false;
  bool force = false;
  bool json = false;
};

struct Shadow {
  Path crate_dir;
  std::optional<Path> out;
};

struct Gate {
  Path crate_dir;
  bool json = false;
  bool json_events = false;
  size_t held_out_cases = 0;
  std::optional<uint64_t> held_out_seed;
  std::vector<std::string> node_args;
  std::optional<size_t> accept_known_diffs;
  bool accept_smaller_recording = false;
  std::optional<uint64_t> accept_dropped;
  std::vector<std::string> accept_errors_only;
};

struct Selftest {
  std::vector<Language> lang;
  bool keep = false;
  bool strict = false;
  std::vector<std::string> only;
  bool json = false;
};

struct Package {
  Path crate_dir;
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<Path> out;
  std::optional<std::string> fallback;
  std::vector<std::string> bin;
  std::optional<std::string> original;
  bool dry_run = false;
  bool json = false;
};

struct App {
  AppCommand command;
};

struct Mcp {};

struct Setup {
  std::vector<Agent> agents;
  bool remove = false;
  bool dry_run = false;
  bool no_backup = false;
  bool json = false;
};

struct Map {
  Path repo;
  std::vector<Path> crates;
  bool write = false;
  bool check = false;
  bool json = false;
};

struct Log {
  Path repo;
  bool json = false;
};

struct Obligations {
  std::optional<ObligationsCommand> subcommand;
  Path repo;
  bool check = false;
  std::optional<Language> lang;
  bool write = false;
  bool json = false;
  bool evidence = false;
  /// Not a command-line option: the MCP tool `obligations_check` sets it to have the standing's
  /// JSON end with `clear`, `lift_blockers` and `closed_by_binding`.
  bool tool_keys = false;
};

struct Doctor {
  bool json = false;
};

struct New {
  Path dir;
  std::optional<std::string> name;
  bool json = false;
};

struct Spec {
  SpecCommand command;
};

struct Rules {
  Path root;
  std::vector<std::string> add;
  bool json = false;
};

/// The command to run: one variant per command, in the order of the command table.
using Commands = std::variant<Analyze, Bridge, Refresh, Record, Build, Diff, Bench, Fuzz, Profile,
                              Go, Enable, Disable, Report, Clean, Shadow, Gate, Selftest, Package,
                              App, Mcp, Setup, Map, Log, Obligations, Doctor, New, Spec, Rules>;

/// Turns the top-level matches into the command record. Throws ConversionError when no
/// command, an unknown one or a needed value is missing (only when the definition and this
/// conversion disagree).
Commands commands_from_matches(Matches& matches);

/// The record of `app`'s subcommand, from the matches of `app`. Throws ConversionError.
AppCommand app_command_from_matches(Matches& matches);

/// The record of `spec`'s subcommand, from the matches of `spec`. Throws ConversionError.
SpecCommand spec_command_from_matches(Matches& matches);

/// True for the names of `obligations`' subcommands: "waive", "attest", "fallbacks".
bool obligations_has_subcommand(std::string_view name);

/// The record of `obligations`' subcommand, from the matches of `obligations`. Throws
/// ConversionError.
ObligationsCommand obligations_command_from_matches(Matches& matches);

}  // namespace zelvane::cli
