// The `app` group: recording a whole application and replaying builds against it.
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "cli/definition.h"
#include "cli/shared_args.h"

namespace zelvane::cli {
namespace {

using enum ValueKind;

// Used by both `front-door` and `wire`, so their `--no-check` flags read the same. A change to
// this text shows up in both commands.
constexpr std::string_view kNoCheckHelp = "Only write the files; skip the build and replay";
// Used by `replay` and `drift`, where leaving out `--timeout` means the value saved with the
// cases. `record` words its own help because it is the command that saves the value, and `shadow`
// words its own because its limit covers waiting for one answer, not killing a run. The 30 seconds
// here is only text, repeated in those two helps, so a changed default has to be edited in all
// three places.
constexpr std::string_view kSavedTimeoutHelp =
    "Seconds before a run is killed (default: the one saved by `app record`, 30 seconds unless "
    "it was changed)";

// The options of `app record` that record what leaves the process, and reset and dump the
// database.
std::vector<Arg> record_effect_args() {
  // The order here is the order in which record() splices the options in, ahead of `--sandbox`.
  // None of them sets a long name, so long_name() derives the spelling from the id: `effect_env`
  // becomes `--effect-env` and `db_reset` becomes `--db-reset`. The three effect options are
  // repeatable, while the two database commands each take a single shell command line.
  return {
      {.id = "effects",
       .repeatable = true,
       .value_name = "KINDS",
       .help = "Record what leaves the process too: `http` runs a local sink that answers "
               "every request (set as HTTP_PROXY, http_proxy and ZELVANE_HTTP_SINK), "
               "`smtp` a local mail server (SMTP_HOST, SMTP_PORT) recording decoded "
               "headers and MIME parts, and `smtp-raw` the same server recording the raw "
               "MIME DATA. Each case stores what reached them, in order, and replay "
               "compares it. Comma-separated or repeated. Saved with the cases"},
      {.id = "effect_env",
       .repeatable = true,
       .value_name = "VAR=KIND",
       .help = "Point one of the app's own settings at a sink: VAR=http-url, "
               "VAR=smtp-host, VAR=smtp-port or VAR=smtp-url (e.g. WEBHOOK_URL=http-url). "
               "Implies that effect"},
      {.id = "effect_response",
       .repeatable = true,
       .value_name = "SPEC",
       .help = "Canned response for the HTTP effect sink: `METHOD /path=STATUS "
               "[BODY|@FILE]` (e.g. `POST /v1/charges=201 @fixtures/charge.json` or `POST "
               "/hooks/*=500`). Matched in order with `*` wildcards; unmatched requests "
               "get `200 {}`. Enables the outbound HTTP effect (`--effects http`, not "
               "`--http` server mode); saved with the cases so replay sees identical "
               "replies. Repeatable"},
      {.id = "db_reset",
       .value_name = "COMMAND",
       .help = "A shell command run before each case (CLIs) or each start (servers) that "
               "resets the database to a known state. Cases then run one at a time. It "
               "runs in the folder the case runs in; a script it names by a relative path "
               "with a script extension (`reset.py`, `seed.sh`, `schema.sql`) is the "
               "repository's, other relative paths the case folder's"},
      {.id = "db_dump",
       .value_name = "COMMAND",
       .help = "A shell command that prints the database's state (e.g. `sqlite3 app.db "
               ".dump`), run after each case or request in the folder the case runs in; "
               "its output is recorded with the effects"},
  };
}

// Builds the definition in two steps: first the main argument list, then the effect and database
// options inserted into the middle of it. The repository positional comes first and the trailing
// `run` positional last, because `run` takes the rest of the command line after `--`, including
// words that look like options. A new option therefore belongs somewhere before `run`.
Command record() {
  // Held in a local, unlike the other definitions here, because its argument list is still edited
  // before it is returned. Entries in `conflicts_with` are ids, not spellings: `server_args` is
  // typed `--arg` but `no_args` names it by id, and each side of the pair lists the other.
  // Renaming an id means updating those lists too. The `no-arg` alias, in contrast, is written
  // with its hyphen, since long_name() converts underscores only in ids. `allow_hyphen_values`
  // lets `--arg` take a value such as `--verbose` that would otherwise look like an option.
  Command command{
      .name = "record",
      .about =
          "Run the original CLI or server on cases (its own examples, `--inputs`, semantic "
          "traps), twice each, and store them in `<repo>/rust/app-cases/`: trycmd files for "
          "a CLI, HTTP cases in `http/` for a server. `zelvane app record . -- python3 "
          "cli.py`",
      .args =
          {
              repo_positional(),
              {.id = "inputs",
               .kind = Path,
               .help = "Extra cases: JSONL of `{\"name\", \"args\": [...], \"stdin\", \"env\": "
                       "{...}, \"files\": {path: text}, \"remove\": [paths]}`. `remove` deletes "
                       "paths from the `--fresh` copy before the case runs. A server's requests "
                       "go in case-name order: examples, then inputs in file order unless named, "
                       "then traps"},
              {.id = "normalize",
               .repeatable = true,
               .help = "Normalizer: `timestamps`, `uuids`, `key-order`, or `name=regex` for your "
                       "own. Repeatable; saved with the cases"},
              {.id = "name",
               .help = "The name the app is invoked by in its docs (found from the command and "
                       "manifests when omitted)"},
              {.id = "no_traps", .kind = Flag, .help = "Leave out the semantic-trap inputs"},
              {.id = "timeout",
               .kind = Unsigned64,
               .help = "Seconds before a run is killed (default 30)"},
              {.id = "http",
               .kind = Flag,
               .help = "The app is a server: the command starts it, taking its port from PORT or "
                       "`{port}`; cases are requests (curl lines in its docs, `--inputs`, traps), "
                       "kept in `http/`"},
              {.id = "no_http",
               .kind = Flag,
               .help = "Drop a saved server recording and record as a CLI again"},
              {.id = "port",
               .kind = Port,
               .help = "A port the server always listens on (implies --http); 0 removes a saved "
                       "port"},
              {.id = "server_args",
               .repeatable = true,
               .long_name = "arg",
               .value_name = "ARG",
               .allow_hyphen_values = true,
               .conflicts_with = {"no_args"},
               .help = "An argument every server start gets after its command, the original's "
                       "and every build's, so the Rust binary is started as the original is "
                       "(`--arg db.json`). Repeatable; implies --http; saved with the cases"},
              {.id = "no_args",
               .kind = Flag,
               .hidden_aliases = {"no-arg"},
               .conflicts_with = {"server_args"},
               .help = "Clear the saved `--arg` server arguments"},
              {.id = "fresh",
               .repeatable = true,
               .conflicts_with = {"no_fresh"},
               .help = "A file or folder of the repository the app reads or writes (a project "
                       "tree, a database file, a public folder): snapshotted into `files/` "
                       "(`http/files/` for a server) and copied into a fresh working directory "
                       "before every case (CLIs) or start (servers). A CLI's written files are "
                       "what differs from it afterwards, and the files it removed are compared "
                       "too. Repeatable; saved with the cases"},
              {.id = "no_fresh",
               .kind = Flag,
               .conflicts_with = {"fresh"},
               .help = "Clear the saved `--fresh` paths and remove the saved snapshot"},
              {.id = "pace",
               .kind = Unsigned64,
               .value_name = "MS",
               .help = "Milliseconds to wait after each response before the next request, for "
                       "work a server does after answering (a file watcher reloading what it just "
                       "wrote). Implies --http; saved with the cases and used by replay; 0 removes "
                       "it"},
              {.id = "ready_timeout",
               .kind = Unsigned64,
               .value_name = "SECS",
               .help = "Seconds to wait for the server to accept connections before giving up "
                       "(default 60). Implies --http; saved with the cases and used by replay and "
                       "the front door; 0 restores the default"},
              {.id = "ready",
               .value_name = "METHOD PATH",
               .help = "A request that says the server is ready once it answers 2xx, e.g. `GET "
                       "/health`, for a framework that opens its port before its routes work. "
                       "Implies --http; saved with the cases and used by replay and the front "
                       "door"},
              {.id = "float_tolerance",
               .kind = Number,
               .help = "Numbers in the output match when they differ by at most this times the "
                       "larger magnitude (absolute below 1), e.g. 1e-9 for numeric code. Saved "
                       "with the cases; 0 removes it"},
              {.id = "allow_large_tolerance", .kind = Flag, .help = kAllowLargeToleranceHelp},
              {.id = "float_files",
               .repeatable = true,
               .long_name = "float-file",
               .value_name = "PATH=FORMAT",
               .help = "A written file of raw floats, compared value by value within "
                       "--float-tolerance instead of byte for byte: `PATH=f32le` or "
                       "`PATH=f64le`. Repeatable; saved with the cases"},
              {.id = "sandbox",
               .kind = Flag,
               .help = "Run the original with no network, the repository read-only and a CPU "
                       "limit and, on Linux only, a memory limit, as `record --sandbox` does. On "
                       "macOS loopback stays open for `--http` and the effect sinks; on Linux "
                       "(bubblewrap) they do not combine with it"},
              json_flag(),
              {.id = "run",
               .positional = true,
               .trailing = true,
               .repeatable = true,
               .help = "The command that runs the original, after `--`; paths are relative to "
                       "the repository. Taken from the saved cases when omitted"},
          },
  };
  // What leaves the process and how the database is reset come before `--sandbox`.
  const auto sandbox = std::ranges::find(command.args, std::string_view("sandbox"), &Arg::id);
  // Kept in a named vector because the begin and end iterators passed to the insert must come from
  // the same object; calling record_effect_args() once for each would pair iterators of two
  // different vectors.
  std::vector<Arg> effects = record_effect_args();
  // Inserts before the element found, so the five options take indexes 19 to 23, `sandbox` moves
  // from 19 to 24 and `run` stays last, moving from 21 to 26. If no argument had the id `sandbox`,
  // the search would return the end and the options would land after the trailing `run`, so that
  // id and the search string must change together. The insertion can reallocate the vector, which
  // makes the `sandbox` iterator unusable from here on.
  command.args.insert(sandbox, std::make_move_iterator(effects.begin()),
                      std::make_move_iterator(effects.end()));
  // By now the elements of `effects` have been moved from, and only `command` holds the complete
  // list.
  return command;
}

// Describes the command that checks a build against what `record` stored. Everything besides the
// repository is optional here: with no `--build` the original itself is replayed, which shows
// whether the recording still reproduces before a port is judged by it.
Command replay() {
  // The designated initializers have to follow the order in which the members of `Command` and
  // `Arg` are declared, in this definition and the others; C++ rejects them out of order. Members
  // left out keep their defaults, so `--build` and `--case` name no kind and simply use the one
  // `Arg` starts with.
  return {
      .name = "replay",
      .about =
          "Run a build against `<repo>/rust/app-cases/`, print passed/total, write a report "
          "with a diff per failing case; exits non-zero on any mismatch",
      .args =
          {
              repo_positional(),
              {.id = "build",
               .help = "Command line of the build to test (the original, the front door, the "
                       "final binary); the original when omitted"},
              {.id = "timeout", .kind = Unsigned64, .help = kSavedTimeoutHelp},
              {.id = "port",
               .kind = Port,
               .help = "Servers: the port the build always listens on; otherwise it gets a free "
                       "one through PORT and `{port}`"},
              {.id = "case",
               .help = "Replay only this case, by the name the report gives it (a library: only "
                       "this unit). The fast, repeatable loop for fixing one mismatch"},
              {.id = "redact",
               .kind = Flag,
               .help = "Write the report and print mismatches as shapes only (no outputs, "
                       "arguments or request paths)"},
              json_flag(),
          },
  };
}

// Describes live comparison, as opposed to replaying stored cases. `--build` is required because
// without a second program there is nothing to compare with the original, whereas `replay` can
// fall back to the original. display_name() marks only positionals as required or optional, so
// `--build <BUILD>` looks the same in both commands and the required state has to be read from the
// field.
Command shadow() {
  // Adjacent string literals are joined with nothing between them, so each piece of a long text
  // carries its own trailing space; dropping one runs two words together in the help. `--upstream`
  // holds a host and a port in one value, so it does not use the `Port` kind that `--listen` does.
  return {
      .name = "shadow",
      .about =
          "Servers: put a proxy in front of the original and a build. Each request is "
          "answered by the original; the build gets the same request and its answer is "
          "compared. The build's outbound HTTP and mail go to local sinks and its files to a "
          "fresh copy, so no side effect happens twice. Mismatches are logged to "
          "rust/app-cases/shadow/mismatches.jsonl as shapes only (no values)",
      .args =
          {
              repo_positional(),
              {.id = "build",
               .required = true,
               .help = "Command line of the build to compare (the front door, the final binary)"},
              {.id = "listen",
               .kind = Port,
               .value_name = "PORT",
               .help = "Port the proxy listens on (a free one, printed, when omitted)"},
              {.id = "upstream",
               .value_name = "HOST:PORT",
               .help = "An original that is already running; otherwise the saved command starts "
                       "it"},
              {.id = "requests",
               .kind = Count,
               .value_name = "N",
               .help = "Stop after this many requests (for tests and CI); runs until Ctrl-C "
                       "otherwise"},
              {.id = "timeout",
               .kind = Unsigned64,
               .help = "Seconds to wait for each answer (default: the one saved by `app record`, "
                       "30 seconds unless it was changed)"},
              {.id = "keep",
               .kind = Flag,
               .help = "Append each mismatching request to rust/app-cases/shadow/inputs.jsonl in "
                       "`app record --inputs` format, so `app record --inputs` turns it into a "
                       "case"},
              json_flag(),
          },
  };
}

// Describes the step that creates `rust/app`, which `wire` then adds units to and `lift` finally
// strips of its fallback. The `--library` flag overrides detection in one direction only; without
// it the choice between CLI, server and library is inferred.
Command front_door() {
  // The id `commands` is not itself a spelling, because `long_name` is set: the option is
  // `--command`, and `--commands` works through the visible alias. With the comma as delimiter,
  // `--command add,list` gives the same two values as `--command add --command list`.
  return {
      .name = "front-door",
      .about =
          "Scaffold `<repo>/rust/app`, the Rust entry point for a CLI, server or library. A "
          "CLI gets a clap parser for the recorded commands and flags, every command running "
          "the original until a unit is wired; a server gets an axum app that starts the "
          "original and proxies every route no unit answers; a library gets a crate "
          "re-exporting each wired unit's port. Builds it and replays the cases (100% "
          "passed, 100% fallback)",
      .args =
          {
              repo_positional(),
              {.id = "no_check", .kind = Flag, .help = kNoCheckHelp},
              {.id = "library",
               .kind = Flag,
               .help = "Treat the repository as a library even if it has a `main`: the front "
                       "door is a Rust crate with the public API (found by default when there is "
                       "no main and no server)"},
              {.id = "commands",
               .repeatable = true,
               .long_name = "command",
               .value_delimiter = ',',
               .visible_aliases = {"commands"},
               .help = "Subcommands for the front door (skips command inference). Repeatable or "
                       "comma-separated"},
              json_flag(),
          },
  };
}

// Describes handing commands or routes over to one finished unit. The repository is spelled out
// here with `required` set instead of coming from repo_positional(), because a second required
// positional follows it: the two are told apart by position alone, so `<REPO>` has to be present
// for the next word to be read as `<UNIT>`.
Command wire() {
  // `--command` has no delimiter here, unlike in `front-door`, so several commands are given by
  // repeating the option. The id `commands` can appear in both definitions because find_arg()
  // searches the arguments of a single command. As neither list option sets a value name, the
  // placeholder comes from the plural id, as in `--route <ROUTES>`.
  return {
      .name = "wire",
      .about =
          "Hand commands to a unit's `port.rs` (after it passes gate): adds the crate to "
          "`rust/app`, a glue file to write once, the routing and a kill switch "
          "(`ZELVANE_UNIT_<NAME>=original`), then builds and replays",
      .args =
          {
              {.id = "repo", .kind = Path, .positional = true, .required = true, .help = kRepoHelp},
              {.id = "unit",
               .positional = true,
               .required = true,
               .help = "Unit crate: its folder, its name under `rust/`, or the unit id it was "
                       "bridged from"},
              {.id = "commands",
               .repeatable = true,
               .long_name = "command",
               .help = "A command the unit answers. Repeatable; kept from the last wire when "
                       "omitted"},
              {.id = "routes",
               .repeatable = true,
               .long_name = "route",
               .help = "Servers: a route the unit answers, axum syntax (`GET /users/{id}`, "
                       "`/path` for any method, `*` for everything else). Repeatable; kept from "
                       "the last wire when omitted"},
              {.id = "skip_gate",
               .kind = Flag,
               .help = "Do not run gate on the unit first (it just passed)"},
              {.id = "no_check", .kind = Flag, .help = kNoCheckHelp},
              json_flag(),
          },
  };
}

// Describes the last step, which ends the fallback to the original. It takes only the repository
// and the JSON switch, so the command line offers no way to skip the conditions listed in its
// description, nor to choose a build or a timeout.
Command lift() {
  // The description doubles as the list of reasons for a refusal, so a condition added to or
  // removed from the checks should be reflected in this text.
  return {
      .name = "lift",
      .about =
          "Make `rust/app` a pure Rust app, once replay passes with fallback rate 0 and every "
          "unit passes gate: removes the fallback and the kill switches, turns the units into "
          "plain libraries, runs the lift checklist and replays the pure binary. Checked on a "
          "copy first; the original stays in place. It also refuses while something the original "
          "offers is undecided: an obligation no recorded case exercises that nobody waived, a "
          "family that is not complete and that nobody attested (or whose attestation no longer "
          "matches), an expected output file with a `...` line that matches any number of lines, "
          "or invalid obligations files. Each line names the command that unblocks it (`zelvane "
          "obligations waive`, `zelvane obligations attest`), and `zelvane obligations <repo> "
          "--check` lists them all",
      .args = {repo_positional(), json_flag()},
  };
}

// Describes the recurring check for after a lift, which covers both sides: the original against
// its recording, and the port against the same cases. An omitted `--build` means something
// different from `replay`: here it selects `rust/app` if that exists, there the original.
Command drift() {
  // The exit status is part of the contract stated here, since a CI job relies on 1 to notice a
  // change.
  return {
      .name = "drift",
      .about =
          "Check that the recording still describes the original and the port still "
          "matches: replays the original against rust/app-cases (cases it no longer matches "
          "changed upstream), lists examples in its docs that no case records, and replays "
          "the build. Writes rust/app-cases/drift-report.md; exits 1 on any change. For CI "
          "after a lift",
      .args =
          {
              repo_positional(),
              {.id = "build",
               .help = "Build to check; defaults to rust/app, built with cargo, when it exists"},
              {.id = "timeout", .kind = Unsigned64, .help = kSavedTimeoutHelp},
              json_flag(),
          },
  };
}

}  // namespace

// Fills in the group for a caller that has already set its name and description. The command is
// taken by value, so the caller's object is left alone and the result must be used. It is the one
// function here outside the unnamed namespace; the seven builders can be reached only through it.
Command build_app_cli(Command app) {
  // Assignment replaces any subcommands the argument arrived with instead of adding to them. The
  // list follows the workflow from recording to the check after a lift, and a new builder takes
  // effect only once it is added here.
  app.subcommands = {record(), replay(), shadow(), front_door(), wire(), lift(), drift()};
  return app;
}

}  // namespace zelvane::cli
