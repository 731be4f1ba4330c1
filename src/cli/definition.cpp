/*
 * Declares the program's command line as data: a tree of Command values whose Arg values carry
 * both the help text and the rules for accepting input. Nothing here reads argv or runs a step.
 * cli_command fills in the program's own header fields and hands them to build_cli, which attaches
 * the result of each command builder; small Arg builders supply the options that several commands
 * share. The builders here keep no state and make a fresh value on each call, so their order does
 * not matter. cli_command_for_error builds the tree again to word a conversion error against it.
 */
#include "cli/definition.h"

#include <utility>

#include "cli/parser.h"
#include "cli/shared_args.h"
#include "cli/value_enums.h"

namespace zelvane::cli {
namespace {

using enum ValueKind;

// These constants view string literals, which exist for the whole run, so a definition can still
// refer to one after the builder that used it has returned. Several are shared between commands,
// so check each use before rewording one for a single command.
constexpr std::string_view kCrateDirHelp = "Crate folder made by `bridge`";
// The example joins name and value with `=` because the value itself starts with hyphens. Keep it
// in step with the long name set in node_args_arg.
constexpr std::string_view kNodeArgHelp =
    "Extra arguments for node, e.g. `--node-arg=--import=tsx`";
// Used by analyze and obligations. The profiler commands need the stricter text below.
constexpr std::string_view kLangHelp = "Source language; detected from the repository when omitted";
// Goes with hide_names set to true in profile and go: the choices behind the option are the whole
// Language table, while this text names the five that can be profiled. Listing the table's names
// next to it would contradict it.
constexpr std::string_view kProfilerLangHelp =
    "Source language: ts, python, go, java or ruby; detected from the repository when omitted. "
    "Any other language stops with the profiler to use instead";
// Shared by record and diff, whose device options declare no default, so an omitted serial stays
// distinct from a chosen one.
constexpr std::string_view kAndroidDeviceHelp =
    "Android device serial; picked automatically when only one is connected";
// Shared by bench and report. Both also spell out the same default of "200", so a change to one
// default needs the same change in the other to keep their timings comparable.
constexpr std::string_view kMinMsHelp =
    "Minimum measured time per function and side, in milliseconds";
// Shared by bench, fuzz and report. The record command words the same option id differently,
// because there it is described for a repository with no packages installed.
constexpr std::string_view kResolveFromOriginalHelp =
    "Resolve npm packages the original imports from this folder's `node_modules`";
// Shared by profile and go, where the workload is a required trailing positional.
constexpr std::string_view kWorkloadHelp = "The workload, after `--`";
// For log and rules, which take either kind of folder. Commands that need the repository itself
// use kRepoHelp.
constexpr std::string_view kRepoOrCrateHelp = "Repository root, or a crate folder made by `bridge`";
// For record and diff, which reach a connected device. The build command passes its own text to
// profile_arg, since building for Android needs the NDK and the Rust targets, not a device.
constexpr std::string_view kDeviceProfileHelp =
    "Target: this machine, or a connected Android device (for JVM crates)";

// Comes first in the argument list of each command that uses it, and should stay there:
// positionals are told apart by order, and record adds a trailing one later in its list. With the
// default of ".", a command started inside the crate folder needs no path. The designated
// initializers here and below have to follow the order in which Arg declares its fields, or the
// code does not compile.
Arg crate_dir_arg() {
  return {.id = "crate_dir",
          .kind = AbsolutePath,
          .positional = true,
          .default_value = ".",
          .help = kCrateDirHelp};
}

// The id is plural because the values form a list, while long_name gives the singular spelling
// that users repeat, once per argument. Options for node begin with hyphens themselves, so
// allow_hyphen_values is needed for a value such as `--import=tsx` to be taken as text for node
// and not as an option of this program.
Arg node_args_arg() {
  return {.id = "node_args",
          .repeatable = true,
          .long_name = "node-arg",
          .allow_hyphen_values = true,
          .help = kNodeArgHelp};
}

// Declares no default, so leaving the option out stays distinct from naming a language, and the
// help texts can promise detection from the repository. The choices field takes an address, so
// value_enum has to return a reference to a table that outlives this call. Pass true for
// hide_names when the help text names the accepted languages itself.
Arg lang_arg(std::string_view help, bool hide_names = false) {
  return {.id = "lang",
          .kind = Choice,
          .choices = &value_enum<Language>(),
          .hide_possible_values = hide_names,
          .help = help};
}

// The default is looked up from the enum's own word table, not written as a literal. If the word
// for Host is renamed there, the default follows and remains one of the listed choices. Only the
// help differs between callers, because record, build and diff mean different things by the
// Android target.
Arg profile_arg(std::string_view help) {
  return {.id = "profile",
          .kind = Choice,
          .default_value = value_word(TargetProfile::Host).name,
          .choices = &value_enum<TargetProfile>(),
          .help = help};
}

// Has no default on purpose of meaning: for record, 0 is a real request that removes the saved
// tolerance, and for diff, omission means the saved one applies. A default of "0" would make a
// plain run look like that request. By record's help text, 1e-9 allows a difference of 1e-6
// between values near 1000, and of 1e-9 between values below 1.
Arg float_tolerance_arg(std::string_view help) {
  return {.id = "float_tolerance", .kind = Number, .help = help};
}

// The json and out options are independent: one picks the format, the other the destination, so
// `analyze . --json -o plan.json` uses both. Since out declares no default, its absence is what
// selects stdout. The digit that opens the about text is the step number in the workflow; it is
// plain text, so inserting a step means renumbering the texts of the other commands by hand.
Command analyze() {
  return {
      .name = "analyze",
      .about = "1. Map a repository and write a ranked, ordered migration plan",
      .args =
          {
              {.id = "root",
               .kind = Path,
               .positional = true,
               .default_value = ".",
               .help = kRepoHelp},
              json_flag("Print the machine-readable report (schema `zelvane/analyze@1`) instead "
                        "of Markdown"),
              {.id = "out",
               .kind = Path,
               .short_name = 'o',
               .help = "Write to this file instead of stdout"},
              lang_arg(kLangHelp),
              {.id = "whole_app",
               .kind = Flag,
               .help = "Plan a whole-app port: entry points and shape, every dependency (imported "
                       "or declared) with its crate, pieces in port order, and decisions for the "
                       "user"},
          },
  };
}

// Here root is required, although analyze defaults it to the current folder, because unit is a
// second positional: with an optional root, a single word after `bridge` could be either of the
// two. The kind and end_state options declare no default, so an omitted choice can be told from a
// stated one and, for kind, left to the plan. The allocator option does have a default, again
// taken from the enum's word table. The keep, batch and as_json options are lists, one entry for
// each time the option is given.
Command bridge() {
  Command command{
      .name = "bridge",
      .about = "2. Scaffold a Rust crate with bindings for one unit",
      .args =
          {
              {.id = "root", .kind = Path, .positional = true, .required = true, .help = kRepoHelp},
              {.id = "unit",
               .positional = true,
               .required = true,
               .help = "Unit id, as `analyze` lists it"},
              {.id = "kind",
               .kind = Choice,
               .choices = &value_enum<TsBindingKind>(),
               .help = "TS/JS units: napi or wasm; defaults to the plan's choice. Other languages "
                       "have their own bridge"},
              {.id = "out",
               .kind = Path,
               .short_name = 'o',
               .help = "Crate folder; defaults to `<root>/rust/<name>`"},
              {.id = "name", .help = "Crate name; defaults to `<unit>-rs`"},
              {.id = "force", .kind = Flag, .help = "Bridge a unit the plan marks blocked or keep"},
              {.id = "keep",
               .repeatable = true,
               .help = "Keep an export in the original language: `name` or `\"name: reason\"`. "
                       "Repeatable"},
              {.id = "batch",
               .repeatable = true,
               .help = "Add a batch class: `function:param` runs `function` over many `param` "
                       "values kept in Rust, on all cores (what `profile` recommends for leaves "
                       "called in loops)"},
              {.id = "as_json",
               .repeatable = true,
               .value_name = "TYPE_PARAM",
               .help = "Bridge a type parameter as JSON values (`--as-json T`) when the app only "
                       "fills it with data, instead of keeping the generic export in TS. "
                       "Repeatable"},
              {.id = "allocator",
               .kind = Choice,
               .default_value = value_word(Allocator::Mimalloc).name,
               .choices = &value_enum<Allocator>(),
               .help = "Global allocator for crates with batches: `mimalloc` (C; wasm keeps Rust's "
                       "default) or `rusty_alloc` (pure Rust, no C compiler; wasm too). Kept in "
                       "`zelvane.json`"},
              {.id = "end_state",
               .kind = Choice,
               .choices = &value_enum<EndState>(),
               .help = "What the bindings are for once the port is done: `replace` (the original "
                       "is deleted after cut-over), `bindings` (callers keep importing it: public "
                       "API) or `scaffold` (the bindings are deleted at cut-over). Kept in "
                       "`zelvane.json`"},
          },
  };
  return command;
}

// Repeats the batch option of bridge with the same `function:param` form, so a batch can be added
// after the crate exists. A change to that form has to be made in both definitions. It takes no
// repository or unit, as the crate folder is its one positional.
Command refresh() {
  return {
      .name = "refresh",
      .about =
          "2b. Regenerate the bindings and the language wrapper from the signatures in "
          "`port.rs`",
      .args =
          {
              crate_dir_arg(),
              {.id = "batch",
               .repeatable = true,
               .help = "Add a batch class: `function:param` runs `function` over many `param` "
                       "values kept in Rust, on all cores. Repeat for more"},
          },
  };
}

// The two paired settings, key order and messages, are saved for later runs, so each has a flag
// for both directions, and each flag names its partner in overrides_with. Leaving out both flags
// of a pair is a third state, distinct from asking for either. The clock pair uses conflicts_with
// instead, declared on pin_clock alone. The ids in these lists are plain strings, so renaming an
// option means updating its partner too. The test_command list is a trailing positional: in
// `record . --from-tests -- pytest -q`, the crate folder is "." and the command is `pytest -q`.
Command record() {
  return {
      .name = "record",
      .about = "3a. Record what the original's functions return on generated and given inputs",
      .args =
          {
              crate_dir_arg(),
              {.id = "count",
               .kind = Count,
               .default_value = "200",
               .help = "Generated cases per function"},
              {.id = "inputs",
               .kind = Path,
               .help = "Extra cases: JSONL of `{\"fn\": name, \"args\": [...]}`, plus `\"kwargs\": "
                       "{...}` for Python and Ruby arguments passed by keyword"},
              {.id = "module",
               .kind = Path,
               .help = "Import the original from this JS module (e.g. built output) instead of "
                       "the TS source"},
              {.id = "resolve_from",
               .kind = Path,
               .help = "Resolve npm packages from this folder's `node_modules` (when the repo has "
                       "none installed)"},
              node_args_arg(),
              float_tolerance_arg(
                  "Floats match when they differ by at most this times the larger magnitude "
                  "(absolute below 1), e.g. 1e-9 for numeric code. Saved with the crate for diff "
                  "and gate; 0 removes it"),
              {.id = "allow_large_tolerance", .kind = Flag, .help = kAllowLargeToleranceHelp},
              {.id = "ignore_key_order",
               .kind = Flag,
               .overrides_with = {"no_ignore_key_order"},
               .help = "Compare objects regardless of key order, now and in every later `diff`, "
                       "`gate`, `enable` and `report`. `--no-ignore-key-order` saves the opposite"},
              {.id = "no_ignore_key_order",
               .kind = Flag,
               .overrides_with = {"ignore_key_order"},
               .help = "Save \"keep the original's key order\", undoing an earlier "
                       "`--ignore-key-order`"},
              {.id = "messages",
               .kind = Flag,
               .overrides_with = {"no_messages"},
               .help = "Compare error messages as well as error classes, now and in every later "
                       "`diff` and `gate`. Off by default: a thrown error matches on its class "
                       "only. `--no-messages` saves the opposite"},
              {.id = "no_messages",
               .kind = Flag,
               .overrides_with = {"messages"},
               .help = "Save \"compare errors by class only\", undoing an earlier `--messages`"},
              {.id = "from_tests",
               .kind = Flag,
               .help = "Also record every call the original's own test suite makes to the unit's "
                       "functions: `--from-tests -- npx jest` (TS/JS, any runner) or `-- pytest` "
                       "(Python)"},
              {.id = "test_command",
               .positional = true,
               .trailing = true,
               .repeatable = true,
               .help = "The test command for `--from-tests`, after `--`; it runs in the "
                       "original's folder"},
              profile_arg(kDeviceProfileHelp),
              {.id = "device", .help = kAndroidDeviceHelp},
              {.id = "pin_clock",
               .kind = Flag,
               .conflicts_with = {"no_pin_clock"},
               .help =
                   "Pin the clock and random numbers while recording and diffing (TS/JS with "
                   "napi, Python): sets `TZ=UTC` for the original and the port (so naive "
                   "`datetime.now()`/ `today()` and `date.today()` record in UTC), and pins "
                   "`Date.now()`, `new Date()` and `Math.random` in JS, and `time.time()`, "
                   "`time.time_ns()`, `datetime.now()`/`today()`, `datetime.utcnow()`, "
                   "`date.today()` and `random` (`pinned::random()` for `random.random()`, "
                   "`pinned::randbelow()` / `getrandbits()` for `randint`, `randrange`, `choice` "
                   "and `shuffle`) in Python, saved in `pinned.json` and read by the port from "
                   "`src/port/pinned.rs`. Kept for later runs until `--no-pin-clock`"},
              {.id = "no_pin_clock",
               .kind = Flag,
               .help = "Stop pinning the clock and random numbers"},
              {.id = "sandbox",
               .kind = Flag,
               .help = "Run the original with no network, its repository read-only and a CPU "
                       "limit and, on Linux only, a memory limit (ZELVANE_SANDBOX_CPU seconds, "
                       "600 by default; ZELVANE_SANDBOX_MEMORY_MB, 4096, Linux only): bubblewrap "
                       "on Linux, sandbox-exec on macOS. Fails when the tool is missing rather "
                       "than recording unsandboxed"},
              {.id = "allow_dropped",
               .kind = Count,
               .value_name = "N",
               .help = "Let `record` leave out up to N generated inputs it could not record (the "
                       "original's result could not be encoded, or it ended the run). Without it, "
                       "`record` fails and keeps the old recording; `gate` then needs "
                       "`--accept-dropped N` for the ones that were left out"},
          },
  };
}

// The api option declares no default and carries no lower bound; 26 appears in the help alone, so
// both the default and the minimum belong to the code that reads the value. The same holds for the
// three default ABIs. The abi, api, ndk and jni_libs options concern Android, yet no rule here
// ties them to `--profile android`.
Command build() {
  return {
      .name = "build",
      .about =
          "3b. Build the crate's native module for its language (napi-rs `.node` or "
          "wasm-bindgen output for TS/JS, a PyO3 extension for Python, a shared library for "
          "the others) or, with `--profile android`, the JNI library for Android ABIs into "
          "`jniLibs/`",
      .args =
          {
              crate_dir_arg(),
              profile_arg(
                  "Target: this machine, or Android (needs the NDK and the Rust Android targets)"),
              {.id = "abi",
               .repeatable = true,
               .help = "Android ABI to build; repeatable. Defaults to arm64-v8a, armeabi-v7a and "
                       "x86_64"},
              {.id = "api",
               .kind = Unsigned32,
               .help = "Android API level the libraries target (at least 26; defaults to 26)"},
              {.id = "ndk",
               .kind = Path,
               .help = "Android NDK root; found from ANDROID_NDK_HOME or the SDK when omitted"},
              {.id = "jni_libs",
               .kind = Path,
               .help = "Where to install the Android libraries; defaults to `<crate>/jniLibs`"},
          },
  };
}

// The key order and tolerance options are for one run, unlike those of record, which are saved.
// That is why ignore_key_order has no opposite flag here. The module and jni_libs options both
// replace what is tested, the first with a JS module and the second with a folder of Android
// libraries, and no conflict is declared between them.
Command diff() {
  return {
      .name = "diff",
      .about = "3c. Replay recorded cases against the Rust module",
      .args =
          {
              crate_dir_arg(),
              profile_arg(kDeviceProfileHelp),
              {.id = "device", .help = kAndroidDeviceHelp},
              {.id = "jni_libs",
               .kind = Path,
               .help = "Android libraries folder to diff; defaults to `<crate>/jniLibs`"},
              {.id = "module",
               .kind = Path,
               .help = "Test this JS module instead of the crate's `index.cjs`"},
              {.id = "ignore_key_order",
               .kind = Flag,
               .help = "Compare objects regardless of key order"},
              float_tolerance_arg("Floats match within this tolerance for this run (the one saved "
                                  "by `record` otherwise)"),
              {.id = "allow_large_tolerance", .kind = Flag, .help = kAllowLargeToleranceHelp},
              {.id = "redact",
               .kind = Flag,
               .help = "Print mismatches as shapes only: where they differ, types, lengths and "
                       "hashes, never values or arguments; safe to paste into an issue or hand to "
                       "another agent"},
              json_flag(),
              node_args_arg(),
          },
  };
}

// Takes no input options of its own, since it times the cases that record stored. The default is
// written as text, the way a user would type it, although the kind is numeric; the numeric
// defaults in the other commands follow the same form.
Command bench() {
  return {
      .name = "bench",
      .about = "3d. Time the recorded cases on the original and on Rust, bridge included",
      .args =
          {
              crate_dir_arg(),
              {.id = "min_ms", .kind = Unsigned64, .default_value = "200", .help = kMinMsHelp},
              {.id = "resolve_from", .kind = Path, .help = kResolveFromOriginalHelp},
              json_flag(),
              node_args_arg(),
          },
  };
}

// The keep option has three states. Left out, it has no value; a bare `--keep` takes
// default_missing_value, the word for Mismatches; `--keep=all` names the other choice from the
// help. Turning default_missing_value into default_value would merge the first two, and a plain
// run would then ask to append cases. The seed and time options declare no default either: by
// their help, omission means a random seed and a single round. With `--seed 7`, later rounds use
// 8, 9 and so on.
Command fuzz() {
  return {
      .name = "fuzz",
      .about =
          "3e. Run fresh inputs from a new seed through the original and the port and "
          "report where they differ: what the recorded cases did not cover",
      .args =
          {
              crate_dir_arg(),
              {.id = "cases",
               .kind = Count,
               .default_value = "200",
               .help = "Fresh cases per function (and scenarios per class) in each round"},
              {.id = "seed",
               .kind = Unsigned64,
               .help = "Seed of the first round; random (and printed) when omitted. Later rounds "
                       "count up"},
              {.id = "time",
               .kind = Number,
               .value_name = "SECS",
               .help = "Keep running new rounds until this many seconds have passed (one round "
                       "otherwise)"},
              {.id = "keep",
               .kind = Choice,
               .default_missing_value = value_word(CaseSelection::Mismatches).name,
               .choices = &value_enum<CaseSelection>(),
               .help = "Append the mismatching cases (`--keep`) or every fresh case (`--keep=all`) "
                       "to `cases.jsonl`, so the next diff and gate check them. A fresh case that "
                       "reaches lines of the original no recorded case ran is appended either way"},
              {.id = "resolve_from", .kind = Path, .help = kResolveFromOriginalHelp},
              {.id = "sandbox",
               .kind = Flag,
               .help = "Run the original in every round as `record --sandbox` does: no network, "
                       "its repository read-only and a CPU limit and, on Linux only, a memory "
                       "limit. Fails when bubblewrap (Linux) or sandbox-exec (macOS) is missing "
                       "rather than fuzzing unsandboxed"},
              {.id = "generator",
               .value_name = "COMMAND",
               .help = "Command that prints each round's inputs in `record --inputs` format, in "
                       "place of the built-in generator. It runs with `ZELVANE_SEED` (the round's "
                       "seed) and `ZELVANE_CASES` set; a non-zero exit or a bad line fails the "
                       "run"},
              json_flag(),
              node_args_arg(),
          },
  };
}

// Both positionals are required, so the repository has to be named even when it is the current
// folder: `profile . -- node bench.mjs` gives "." as root and the remaining words as the command.
// Marking command as both trailing and repeatable lets the workload's own options, such as
// `-bench` for go test, reach it as list entries. The lang option still accepts languages outside
// the five in the help, which leaves room for the promised message about another profiler.
Command profile() {
  return {
      .name = "profile",
      .about =
          "Run a real workload under the language's profiler and say what to port: hot "
          "functions, their callers, and loops to batch. `zelvane profile <repo> -- node "
          "bench.mjs` (also `python3 x.py`, `go test -bench . ./pkg`, `java ...`, `ruby "
          "x.rb`)",
      .args =
          {
              {.id = "root", .kind = Path, .positional = true, .required = true, .help = kRepoHelp},
              json_flag(),
              lang_arg(kProfilerLangHelp, true),
              {.id = "command",
               .positional = true,
               .trailing = true,
               .required = true,
               .repeatable = true,
               .help = kWorkloadHelp},
          },
  };
}

// The repository can be given as a positional or as `--root`. Two Arg values need two ids, so the
// positional is called "path" and uses value_name to appear as ROOT, and the conflict keeps both
// from being given at once. Neither is required, so code that reads the result has to look at both
// ids and cope with finding neither. The rounds option states its default of 3 in the help alone,
// while count and min_cases declare theirs as values.
Command go() {
  return {
      .name = "go",
      .about =
          "The hot-path loop in one command: profile the workload, bridge the top portable "
          "function, record it, hand the port to an agent, then build, diff and gate it, and "
          "switch it on only when everything matches. `zelvane go --agent claude -- python3 "
          "app.py`",
      .args =
          {
              {.id = "path",
               .kind = Path,
               .positional = true,
               .value_name = "ROOT",
               .conflicts_with = {"root"},
               .help = "Repository root, as `profile` takes it"},
              {.id = "root", .kind = Path, .help = kRepoHelp},
              {.id = "agent",
               .help = "`claude`, `codex`, or any command that reads a prompt on stdin. Without "
                       "it, `go` writes the crate's TASK.md and stops; run it again once "
                       "`src/port.rs` is ported"},
              {.id = "function", .help = "Port this function instead of the profile's pick"},
              lang_arg(kProfilerLangHelp, true),
              {.id = "count",
               .kind = Count,
               .default_value = "200",
               .help = "Generated cases per function, on top of the calls the workload makes"},
              {.id = "rounds",
               .kind = Count,
               .help = "Agent turns: the port, then one more per failing diff or gate (default: "
                       "3)"},
              {.id = "min_cases",
               .kind = Count,
               .default_value = "20",
               .help = "Recorded cases that did not throw in the original, at least, before the "
                       "port goes to an agent or is switched on. Lower it for a function with few "
                       "possible inputs"},
              json_flag(),
              {.id = "command",
               .positional = true,
               .trailing = true,
               .required = true,
               .repeatable = true,
               .help = kWorkloadHelp},
          },
  };
}

// The partial flag excludes both other selectors: it derives the set of functions from the
// recorded cases, so a hand-picked list or an order to ignore mismatches would contradict it. The
// only and force options have no conflict with each other, so `enable --only f --force` is
// accepted and applies force to a chosen function.
Command enable() {
  return {
      .name = "enable",
      .about =
          "Switch a ported unit on: one marked block in the original source files rebinds "
          "its functions to the Rust module, for every caller (TS/JS, Python and "
          "PowerShell). `disable` removes it",
      .args =
          {
              crate_dir_arg(),
              {.id = "only",
               .repeatable = true,
               .help = "Switch on only these exported functions (repeatable)"},
              {.id = "partial",
               .kind = Flag,
               .conflicts_with = {"only", "force"},
               .help = "Switch on only the functions whose recorded cases all match; leave the "
                       "rest in the original"},
              {.id = "force", .kind = Flag, .help = "Switch it on even when recorded cases differ"},
              json_flag(),
          },
  };
}

// Here force concerns lines edited by hand inside the block. The same id means something different
// in bridge, enable and clean, so its help is written out in each command and not shared.
Command disable() {
  return {
      .name = "disable",
      .about = "Switch a unit off: removes exactly the lines `enable` added",
      .args = {crate_dir_arg(),
               {.id = "force",
                .kind = Flag,
                .help = "Remove the block even when its lines were changed by hand"},
               json_flag()},
  };
}

// Uses AbsolutePath for out and resolve_from, where bench, fuzz and record declare resolve_from as
// Path. Keep that in mind before moving the option into a shared builder, as the kinds would have
// to be settled first.
Command report() {
  return {
      .name = "report",
      .about =
          "Write a unit's result for a pull request or README: REPORT.md and card.svg with "
          "the recorded cases matched, the speedup from bench, the fallback rate and the "
          "machine",
      .args =
          {
              crate_dir_arg(),
              {.id = "out",
               .kind = AbsolutePath,
               .short_name = 'o',
               .help = "Output folder; defaults to `<crate>/report`"},
              {.id = "min_ms", .kind = Unsigned64, .default_value = "200", .help = kMinMsHelp},
              json_flag(),
              node_args_arg(),
              {.id = "resolve_from", .kind = AbsolutePath, .help = kResolveFromOriginalHelp},
          },
  };
}

// Has no positional, because the folder comes from the environment or the user's cache and not
// from the command line. The force flag matters when CARGO_TARGET_DIR names the folder, since
// other projects may build there. No conflict is declared between dry_run and force, so the two
// can be combined to preview a forced removal.
Command clean() {
  return {
      .name = "clean",
      .about =
          "Remove the build cache every port and bridge shares (CARGO_TARGET_DIR when set, "
          "else zelvane/target in your cache folder). Ports rebuild on their next build",
      .args =
          {
              {.id = "dry_run", .kind = Flag, .help = "Only print the folder and its size"},
              {.id = "force",
               .kind = Flag,
               .help = "Remove it even when CARGO_TARGET_DIR names it (other cargo projects may "
                       "build there)"},
              json_flag(),
          },
  };
}

// No default can be declared for out, because the path depends on the crate's name and the
// original's language, neither of which is known when this definition is built. The list of
// languages without a shadow module also appears in the after_help text of cli_command, so change
// both together when one gains support.
Command shadow() {
  return {
      .name = "shadow",
      .about = "4. Generate a drop-in module that runs the original and Rust side by side",
      .args =
          {
              crate_dir_arg(),
              {.id = "out",
               .kind = Path,
               .short_name = 'o',
               .help = "Where to write the module. The default depends on the language: "
                       "`<crate>/shadow/<name>.shadow.ts` (TypeScript; `.shadow.cjs` or "
                       "`.shadow.mjs` for a "
                       "JavaScript original, after its module form), "
                       "`<crate>/shadow/<name>_shadow.py` (Python), "
                       "`<crate>/shadow/<name>_shadow.c` (C), `<crate>/shadow/<pkg>.go` (Go), "
                       "`<crate>/ruby/<lib>_shadow.rb` (Ruby), and a folder, `<crate>/java/`, for "
                       "Java and Kotlin, whose `<Class>Shadow.java` classes compile with the "
                       "originals and `java/zelvane` (not the drop-in classes beside them, which "
                       "would take the originals' place). PHP, C#, PowerShell and Swift have no "
                       "shadow module yet and stop with an error"},
          },
  };
}

// Writes out the json option instead of calling json_flag, because it needs a conflict with
// json_events; the help constant is still the shared one. The held-out check runs by default, with
// 50 fresh inputs per function, and 0 is the value that turns it off. The accept options record
// that a person has looked at something, and the counted ones declare no default: a missing count
// and a stated 0 are different answers. The accept_errors_only option takes one export name each
// time it is given.
Command gate() {
  return {
      .name = "gate",
      .about = "5. Check the definition of done for a port",
      .args =
          {
              crate_dir_arg(),
              {.id = "json", .kind = Flag, .conflicts_with = {"json_events"}, .help = kJsonHelp},
              {.id = "json_events",
               .kind = Flag,
               .help = "Print each check as a JSON line as soon as it is known, then a `result` "
                       "line"},
              {.id = "held_out_cases",
               .kind = Count,
               .value_name = "N",
               .default_value = "50",
               .help = "Fresh inputs per function (and as many perturbed recorded ones) the "
                       "held-out check runs after `behavior` passes, from a seed taken from the "
                       "clock; 0 turns it off"},
              {.id = "held_out_seed",
               .kind = Unsigned64,
               .value_name = "SEED",
               .help = "Draw the held-out inputs from this seed, to replay a failing run (printed "
                       "with it)"},
              node_args_arg(),
              {.id = "accept_known_diffs",
               .kind = Count,
               .value_name = "N",
               .help = "You have read the entries of known-diffs.jsonl (this many): cases they "
                       "accept count as matches. Without it, entries added since the last passing "
                       "gate fail the gate"},
              {.id = "accept_smaller_recording",
               .kind = Flag,
               .help = "The recording has fewer cases than at the last passing gate, and that is "
                       "meant"},
              {.id = "accept_dropped",
               .kind = Unsigned64,
               .value_name = "N",
               .help = "`record` could not record this many generated cases, and you have looked "
                       "at them"},
              {.id = "accept_errors_only",
               .repeatable = true,
               .value_name = "NAME",
               .help = "This export only ever fails: its recorded cases all threw, and only its "
                       "errors are checked. Repeatable"},
          },
  };
}

// The lang option is written out and not taken from lang_arg because it is repeatable here:
// several languages can be tested in one run, and an empty selection means every language with its
// toolchain on PATH. The keep option is a plain flag, unlike the choice of the same id in fuzz and
// the list in bridge, so code that reads "keep" has to know which command it came from.
Command selftest() {
  return {
      .name = "selftest",
      .about =
          "Check the checking: plant deliberately wrong ports (and tamper with the "
          "recording) against a tiny built-in original in a scratch folder, and require "
          "`diff` or `gate` to refuse each one and to pass one correct port. Prints each "
          "planted bug and whether it was caught",
      .args =
          {
              {.id = "lang",
               .kind = Choice,
               .repeatable = true,
               .choices = &value_enum<Language>(),
               .help = "Languages to test; every one whose toolchain is on PATH when omitted"},
              {.id = "keep",
               .kind = Flag,
               .help = "Leave the scratch folder in place and print where it is"},
              {.id = "strict",
               .kind = Flag,
               .help = "Fail on a documented known gap too, not only on a bug that should have "
                       "been caught"},
              {.id = "only",
               .repeatable = true,
               .help = "Run only the planted bugs with these ids (`hard-coded-table`, "
                       "`delete-cases`, ...)"},
              json_flag(),
          },
  };
}

// None of the options is required, and no default_value is declared, because the fallbacks named
// in the help (crate name, original version, scope-free package name) depend on the project. The
// version option is this package's version and is unrelated to the version field that cli_command
// sets for the program. In the original option, `<name>@<version>` is a single value that is not
// split at this level.
Command package() {
  return {
      .name = "package",
      .about =
          "6. Lay out installable packages and a CI workflow for every platform; never "
          "publishes",
      .args =
          {
              crate_dir_arg(),
              {.id = "name", .help = "Package name on npm or PyPI; defaults to the crate name"},
              {.id = "version", .help = "Package version; defaults to the original package's"},
              {.id = "out",
               .kind = AbsolutePath,
               .help = "Output folder; defaults to `<crate>/package`"},
              {.id = "fallback",
               .help = "napi: the module to load where no binary fits (defaults to the original "
                       "file when it imports nothing)"},
              {.id = "bin",
               .repeatable = true,
               .help = "CLI front door: a command the package installs (repeat for more); "
                       "defaults to the package name without its scope"},
              {.id = "original",
               .help = "CLI front door: the original npm package it falls back to, as "
                       "<name>@<version>; defaults to the one in the repository's node_modules"},
              {.id = "dry_run", .kind = Flag, .help = "List the files, write nothing"},
              json_flag(),
          },
  };
}

// Passes just the header fields and lets build_app_cli return the finished Command, the same
// pattern that cli_command follows with build_cli. The two flags require a subcommand and ask for
// help when `app` is typed alone.
Command app() {
  return build_app_cli({
      .name = "app",
      .about = "Record the whole app's behavior and replay any build against it (CLIs and "
               "servers)",
      .subcommand_required = true,
      .help_when_bare = true,
  });
}

// Has no arguments, as the server talks over stdio. Anything printed to stdout in this mode would
// mix with the protocol messages.
Command mcp() {
  return {.name = "mcp", .about = "Serve every step as MCP tools over stdio"};
}

// The id is the plural "agents" while long_name makes the typed option `--agent`, so readers of
// the parsed values look up the plural. No default is declared, which keeps "all agents found"
// distinct from an explicit list. The remove flag reverses the command and has no conflict with
// dry_run, so a removal can be previewed as well.
Command setup() {
  return {
      .name = "setup",
      .about =
          "Register zelvane with your coding agents (Claude Code, Codex, Cursor, Gemini CLI, "
          "OpenCode): the MCP server and, where the agent reads skills, the workflow skill. "
          "Keeps your other settings; run it again any time",
      .args =
          {
              {.id = "agents",
               .kind = Choice,
               .repeatable = true,
               .long_name = "agent",
               .choices = &value_enum<Agent>(),
               .help = "Agents to set up (repeatable); every agent found by default"},
              {.id = "remove", .kind = Flag, .help = "Take the zelvane entries out again"},
              {.id = "dry_run", .kind = Flag, .help = "Show what would change, write nothing"},
              {.id = "no_backup",
               .kind = Flag,
               .help = "Change settings files in place without saving a `.zelvane.bak` copy "
                       "first"},
              json_flag(),
          },
  };
}

// The write flag conflicts with "json", the id of the option that json_flag adds at the end of the
// list. It is matched by string, so the conflict depends on that id staying the same. The check
// flag can be combined with either of them. The crates option adds folders to the search and does
// not replace the repository.
Command map() {
  return {
      .name = "map",
      .about =
          "Map the port: every unit of the original, the crate that ports it, its cases and "
          "last diff, its last switch from the audit log, the whole app's glue, and which "
          "recordings the original changed past since they were made. Commit the map "
          "(`--write`) to see upstream changes in it",
      .args =
          {
              repo_positional(),
              {.id = "crates",
               .kind = Path,
               .repeatable = true,
               .help = "Also look for crates in this folder (crates kept outside the repository)"},
              {.id = "write",
               .kind = Flag,
               .conflicts_with = {"json"},
               .help = "Write the map to rust/PORT_MAP.md in the repository instead of printing "
                       "it"},
              {.id = "check",
               .kind = Flag,
               .help = "Exit 1 when the original changed since any port was recorded"},
              json_flag(),
          },
  };
}

// Passes its own help to repo_positional because a crate folder is accepted here too, whereas map
// and obligations keep the helper's default text.
Command log() {
  return {
      .name = "log",
      .about =
          "The audit log (rust/audit.jsonl): every enable, disable, app wire and app lift, "
          "and each gate result, oldest first, with the time, the version and the commit",
      .args = {repo_positional(kRepoOrCrateHelp), json_flag()},
  };
}

Arg reason_arg(std::string_view help) {
  return {.id = "reason", .required = true, .help = help};
}

// Named for the same cause as reason_arg: the three subcommands of obligations use their
// positionals for items, families or journals. The parent command has no such list and takes the
// repository as a positional.
Arg repo_option() {
  return {.id = "repo", .kind = Path, .default_value = ".", .help = kRepoHelp};
}

// The three subcommands are built as named locals first, then moved into the parent at the end,
// which keeps the nesting shallow. The items of waive are free text and not a Choice, since exact
// ids and `*` patterns depend on the repository; matching them happens after parsing. Quoting a
// pattern keeps the shell from expanding the `*` before the program sees it.
Command obligations() {
  Command waive{
      .name = "waive",
      .about =
          "Waive obligations no recorded case exercises, with the reason: it writes an ADR "
          "in rust/DECISIONS.md and an entry in rust/obligations-decisions.toml. An item is "
          "an exact id or a pattern with `*`, expanded now into the ids that block today. It "
          "refuses (and writes nothing) an item that is not blocking, that is already "
          "waived, or that names a file that could not be opened, and a reason that is empty "
          "or on several lines",
      .args =
          {
              {.id = "items",
               .positional = true,
               .required = true,
               .repeatable = true,
               .help = "Obligation ids (`export:src/a.ts#f`) or patterns with `*` "
                       "(`export:src/*`)"},
              reason_arg("Why these obligations need no recorded case; it goes in the ADR"),
              repo_option(),
          },
  };
  // Unlike the ids of waive, the families are a closed set, so they use the Family table and a
  // misspelt one can be caught while parsing. The possible values are hidden because the help
  // already lists them; a family added to the enum has to be added to that text by hand.
  Command attest{
      .name = "attest",
      .about =
          "Attest families the ledger cannot prove complete, with the reason: it writes an "
          "ADR and an entry that holds the state and a fingerprint of the family, so it stops "
          "holding when the ledger of that family changes. It refuses a family that is "
          "complete, one already attested with the current ledger, and an empty reason",
      .args =
          {
              {.id = "families",
               .kind = Choice,
               .positional = true,
               .required = true,
               .repeatable = true,
               .choices = &value_enum<Family>(),
               .hide_possible_values = true,
               .help = "Families: export, command, flag, route, env or error-path"},
              reason_arg("Why a person vouches for the listed family; it goes in the ADR"),
              repo_option(),
          },
  };
  // Watch the direction of inputs: in record and in `app record` the option names a file to read,
  // while here it names a file to write, whose lines `app record --inputs` can then take. The
  // write flag has a fixed target under rust/ and so needs no path. The two are independent and
  // can be used in one run, along with json.
  Command fallbacks{
      .name = "fallbacks",
      .about =
          "Read the fallback journals a generated front door wrote (set "
          "`ZELVANE_FALLBACK_JOURNAL` to a file when running it) and sort each distinct command "
          "line or request: refused by the original (counted, not blocking), already recorded, "
          "explained by the registry, or outside the registry. A journal with a bad line is "
          "refused whole, with every fault and its file:line. `--write` stores the entries "
          "outside the registry in rust/obligations-fallbacks.jsonl, where `app lift` stops on "
          "them until a case is recorded, the registry explains them, or `waive` lifts them; "
          "that file holds command lines as typed, so review it before committing. `--inputs` "
          "writes the lines `app record --inputs` reads for the entries outside the registry and "
          "for the explained ones a case would cover; a stdin or a body is never in the journal, "
          "so such an entry is listed to be completed by hand",
      .args =
          {
              {.id = "journals",
               .kind = Path,
               .positional = true,
               .required = true,
               .repeatable = true,
               .help = "Journal files (JSON lines)"},
              repo_option(),
              {.id = "write",
               .kind = Flag,
               .help = "Store the entries outside the registry in "
                       "rust/obligations-fallbacks.jsonl"},
              {.id = "inputs",
               .kind = Path,
               .help = "Write `app record --inputs` lines to this file"},
              json_flag("Print the machine-readable report (schema `zelvane/fallbacks@1`)"),
          },
  };
  // The parent does work of its own, so subcommand_required is left unset, unlike in spec and app:
  // `obligations .` lists the ledger and `obligations waive ...` goes to the subcommand. With
  // args_exclude_subcommands the parent's arguments and a subcommand are not mixed in one call.
  // The check flag conflicts with lang, write and evidence but not with json, which then prints
  // the standing. The evidence and write flags have no conflict because together they write a
  // second file. The locals are moved from in the list, so they must not be used after this
  // statement.
  return {
      .name = "obligations",
      .about =
          "List what the original offers, read from its source: exports, commands, flags, "
          "routes, environment variables and the places where it fails on purpose. A family that "
          "could not be listed in full says so, and only exports are ever called complete: "
          "commands, flags, routes and environment variables list what the detectors recognise, "
          "for a person to attest. Inventory only: the exit code is 0, except with `--check`. "
          "`obligations waive` and `obligations attest` record the decisions that `app lift` "
          "asks for",
      .args =
          {
              repo_positional(),
              {.id = "check",
               .kind = Flag,
               .conflicts_with = {"lang", "write", "evidence"},
               .help =
                   "Say what blocks `app lift` in this repository and how to unblock it, and "
                   "exit 1 when anything does: an obligation no recorded case exercises that "
                   "nobody waived, a family that is not complete and that nobody attested (or "
                   "whose attestation no longer matches the ledger), an expected output file "
                   "with a `...` line that matches any number of lines or that cannot be opened, "
                   "and an entry of rust/obligations-fallbacks.jsonl that no recorded case, no "
                   "registry entry and no waiver covers. It is an error when "
                   "rust/obligations-bindings.toml or rust/obligations-decisions.toml is invalid. "
                   "With `--json` it prints the standing (schema `zelvane/standing@1`)"},
              lang_arg(kLangHelp),
              {.id = "write",
               .kind = Flag,
               .help = "Write the ledger to rust/OBLIGATIONS.json in the repository instead of "
                       "printing it"},
              json_flag("Print the machine-readable ledger (schema `zelvane/obligations@1`)"),
              {.id = "evidence",
               .kind = Flag,
               .help =
                   "Link each obligation to the recorded cases that exercise it, and list the "
                   "ones with no case, each with a candidate input. With `--json` it prints the "
                   "evidence (schema `zelvane/evidence@1`); with `--write` it also writes "
                   "rust/OBLIGATIONS.evidence.json. Only recorded files are read and nothing "
                   "runs. A file that does not open (a link that leaves the repository, a link to "
                   "nothing) or that is not text is listed under \"Not read\", and the exit code "
                   "stays 0, as it does when cases are missing; so is a `.toml` that is not a "
                   "regular file. It is an error when rust/obligations-bindings.toml does not "
                   "open or is invalid, or when a recorded case `.toml` that opens does not parse "
                   "as a case. A CLI case is read only when all four hold: it records exit code 0 "
                   "(a missing `status` is 0); it has no help or version spelling (`--help`, "
                   "`-h`, `--version`, `-V`), even declared; every option before `--` is declared "
                   "for its command; and, when the project declares commands, its first argument "
                   "is a declared command or alias, followed by a declared subcommand when it has "
                   "any. The others are listed in the notes with the reason; an explicit binding "
                   "still holds"},
          },
      .subcommands = {std::move(waive), std::move(attest), std::move(fallbacks)},
      .args_exclude_subcommands = true,
  };
}

// Takes no folder, because it checks the machine and the agent setup and not a crate.
Command doctor() {
  return {
      .name = "doctor",
      .about =
          "Check the language runtimes, the agent setup and the MCP server, with the command "
          "that fixes each problem. Exits 1 when something required is missing",
      .args = {json_flag()},
  };
}

// Called new_app because `new` is a keyword in C++; users type the name field, `new`. It writes
// out its own dir option instead of using app_dir_arg: the folder is required here, as a default
// of "." would aim a new app at whatever folder the user happens to be in.
Command new_app() {
  return {
      .name = "new",
      .about =
          "Start a new app in Rust, spec first: a binary crate with `spec/` (SPEC.md, cases "
          "the app must pass) and a `main` that fails them until the app is written. "
          "`zelvane new my-tool`",
      .args =
          {
              {.id = "dir",
               .kind = AbsolutePath,
               .positional = true,
               .required = true,
               .help = "Folder for the app: empty or not there yet"},
              {.id = "name", .help = "Package and binary name; defaults to the folder's name"},
              json_flag(),
          },
  };
}

// Used by both subcommands of spec, which work on an app that already exists, so the current
// folder is a sensible default.
Arg app_dir_arg() {
  return {.id = "dir",
          .kind = AbsolutePath,
          .positional = true,
          .default_value = ".",
          .help = "The app's folder"};
}

// The case option is repeatable here but takes a single value in check, so the same id holds a
// list in one subcommand and one name in the other. With no case given, all cases are approved.
// The about text doubles as a rule to keep: approval belongs to the user, so this step must not be
// added to the MCP tools.
Command spec() {
  Command approve{
      .name = "approve",
      .about =
          "The user's step: approve the cases in spec/cases (all, or those named with "
          "--case). An approved case counts toward done; editing it later fails `spec check` "
          "until it is approved again. Not an MCP tool, so the approval stays with the user",
      .args =
          {
              app_dir_arg(),
              {.id = "case",
               .repeatable = true,
               .value_name = "NAME",
               .help = "Approve only this case (repeatable)"},
              json_flag(),
          },
  };
  // Narrowing the run with case does not change what done means: the about text asks for every
  // case to be approved and passing, so a run of one case is for working on that case.
  Command check{
      .name = "check",
      .about =
          "Build the app, run every case in spec/cases against it, run fmt, clippy, tests "
          "and the unsafe audit, and say whether it is done: every case approved and "
          "passing, none changed since its approval, no open question in SPEC.md. Otherwise "
          "it names the next step",
      .args =
          {
              app_dir_arg(),
              {.id = "case", .help = "Run only this case"},
              json_flag(),
          },
  };
  // Has no arguments of its own and nothing to do without a subcommand, hence the two flags, which
  // require one and ask for help on a bare `spec`. Both locals are moved from here and must not be
  // read afterwards.
  return {
      .name = "spec",
      .about =
          "A new app's spec: the user approves its cases, and `check` says whether the app "
          "is done",
      .subcommands = {std::move(approve), std::move(check)},
      .subcommand_required = true,
      .help_when_bare = true,
  };
}

// One command both shows and adds: with no add value it shows the rules, and each `--add` supplies
// one more rule. It builds its own root positional and not a crate_dir, since the rules belong to
// the repository and a crate folder is merely accepted as a way to find it.
Command rules() {
  return {
      .name = "rules",
      .about =
          "Show the port rules every agent prompt includes (rust/RULES.md), or add one: "
          "behavior the port must keep exactly, learned from a correction",
      .args =
          {
              {.id = "root",
               .kind = Path,
               .positional = true,
               .default_value = ".",
               .help = kRepoOrCrateHelp},
              {.id = "add",
               .repeatable = true,
               .value_name = "TEXT",
               .help = "Append a rule (repeatable); an exact duplicate is skipped"},
              json_flag(),
          },
  };
}

}  // namespace

// Sets what belongs to the program itself and leaves the subcommands to build_cli. Each call
// builds the whole tree anew and returns it by value, so a caller may change its copy without
// affecting others; keep the result if it is needed repeatedly. The after_help text is one literal
// made of adjacent pieces, with a single line break between the loop per unit and the shorter
// path, so a space is needed at the end of each joined piece.
Command cli_command() {
  return build_cli({
      .name = kProgramName,
      .about = "Rewrite TypeScript/JavaScript, Python, C, Go, Ruby, Java, Kotlin, PHP, C#, "
               "PowerShell or Swift apps in Rust, one verified piece at a time",
      .after_help = "Loop per unit: analyze -> bridge -> record -> port src/port.rs -> build -> "
                    "diff -> shadow (skip for PHP, C#, PowerShell, and Swift) -> gate\n"
                    "Only the slow part: go --agent claude -- <workload>, then enable/disable and "
                    "report",
      .version = kProgramVersion,
      .subcommand_required = true,
      .help_when_bare = true,
  });
}

// Takes the header by value and fills in the subcommands, replacing any that the caller had set
// while leaving its other fields alone. A builder above has internal linkage, so a new command
// exists for users once it is added to this list. The entries follow the order of the definitions,
// which keeps the numbered steps, from 1 for analyze to 6 for package, in ascending order.
Command build_cli(Command top) {
  top.subcommands = {
      analyze(), bridge(),  refresh(),     record(),  build(),   diff(),   bench(),
      fuzz(),    profile(), go(),          enable(),  disable(), report(), clean(),
      shadow(),  gate(),    selftest(),    package(), app(),     mcp(),    setup(),
      map(),     log(),     obligations(), doctor(),  new_app(), spec(),   rules(),
  };
  // A parameter held by value is moved out on return, so the finished tree is not copied here.
  return top;
}

// For code that has a conversion error but no command tree at hand. The program name is passed
// separately from kProgramName, so the message can use another name than the one stored in the
// tree. Building all the definitions for one message costs little, as it happens on the error
// path.
std::string cli_command_for_error(const ConversionError& error, std::string_view program_name,
                                  const Style& style) {
  // The tree is a temporary that is destroyed at the end of this statement. Returning an owned
  // string matters for that reason: a view into the tree's names or help would not be a suitable
  // return type.
  return format_conversion_error(cli_command(), error, program_name, style);
}

}  // namespace zelvane::cli
