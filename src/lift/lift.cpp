/*
 * Turns a Rust front door that may still lean on the original program into one that stands without
 * it, and refuses while a check finds something in the way. A fresh run collects blockers, stages
 * copies of the crates, runs a checklist on the copies, and copies them over rust/ when no row
 * fails. A run that finds a journal re-checks the earlier staged copy and finishes that commit
 * instead. Both paths run under the wire lock and fill one LiftOutcome, which lift_text and
 * to_json render. app_lift records the audit entry before it deletes the journal and its stage.
 */
#include "lift/lift.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "app_cases/app_cases_trycmd.h"
#include "app_cases/case_views.h"
#include "app_replay/app_replay.h"
#include "app_replay/front_door_build.h"
#include "app_replay/unit_bindings.h"
#include "base/console.h"
#include "base/error.h"
#include "base/path_text.h"
#include "base/utf8.h"
#include "cache/shared_target.h"
#include "case_files/app_outcomes_json.h"
#include "case_files/cases_folder.h"
#include "case_files/front_door_state.h"
#include "codegen/common/naming.h"
#include "front_door/cli_sources.h"
#include "front_door/scaffold.h"
#include "front_door/wire_lock.h"
#include "gate/cargo_checks.h"
#include "gate/gate_run.h"
#include "gate/ported_check.h"
#include "json/print.h"
#include "ledgers/app_audit.h"
#include "ledgers/audit_entries.h"
#include "lift/hide_original.h"
#include "lift/lift_assets.h"
#include "lift/lift_blockers.h"
#include "lift/lift_checklist.h"
#include "lift/lift_commit.h"
#include "lift/lift_journal.h"
#include "lift/lift_stage.h"
#include "lift/lift_targets.h"
#include "lift/lifted_cli.h"
#include "lift/lifted_server.h"
#include "obligations/standing/standing.h"
#include "obligations/standing/standing_inputs.h"
#include "obligations/standing/standing_text.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "process/shell_words.h"

namespace zelvane::front_door {

namespace fs = std::filesystem;

namespace {

// Puts a comma and a space between names, so "fmt" and "test" give "fmt, test"; an empty list
// gives an empty string.
std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names)
    out += (out.empty() ? "" : ", ") + name;
  return out;
}

// What stops the lift before anything is staged. `replay_out` gets the replay of the current
// front door when it was built.
// The target folder a crate's checks build in: the shared one when the crate holds its package
// names there, as for its gate, so that the dependencies the gate built are not built again in
// a folder of the crate's own. A staged copy of a crate builds where the crate itself would.
fs::path checks_target(const fs::path& crate) {
  return cache::shared_target_for(crate).path;
}

// Gathers the reasons against lifting without stopping at the first, so the user sees them
// together. A unit path that cannot be resolved is different: it throws. An Error from the build
// or replay leaves replay_out empty but also adds a blocker, so an empty result means replay_out
// is set. run_lift relies on that when it dereferences it.
std::vector<std::string> collect_blockers(const fs::path& root, const fs::path& repo,
                                          const app_record::State& state,
                                          std::optional<model::ReplayOutcome>& replay_out) {
  std::vector<std::string> blockers;
  if (state.units.empty()) blockers.push_back("no unit is wired yet: run `zelvane app wire` first");
  std::error_code ec;
  // The unit crates below are compared in canonical form, so rust/ must be canonical too; with a
  // symlinked rust/, its own units would otherwise look as if they lay outside it. The plain path
  // is the fallback when rust/ cannot be resolved.
  fs::path rust = fs::canonical(root / "rust", ec);
  if (ec) rust = root / "rust";
  const fs::path app = root / "rust/app";
  std::vector<fs::path> crates;
  for (const app_record::WiredUnit& unit : state.units) {
    const fs::path crate = with_context([&] { return paths::canonical_path(app / unit.path); },
                                        [&] { return "unit crate " + unit.path + " not found"; });
    // Stored before anything can skip the rest of the loop body, because the gate loop further
    // down pairs crates[i] with state.units[i].
    crates.push_back(crate);
    if (!paths::path_starts_with(crate, rust)) {
      blockers.push_back(unit.crate +
                         ": lift works on unit crates under rust/, and this one is at " +
                         crate.string());
    }
    if (state.kind == app_record::FrontDoorKind::Library) continue;
    const fs::path glue = app / "src/units" / (codegen::rust_module_ident(unit.name) + ".rs");
    // A glue file that cannot be read counts as empty text, so glue_pending decides whether it is
    // reported.
    const std::string text = paths::try_read_file(glue).value_or("");
    if (glue_pending(text)) {
      blockers.push_back(unit.name + ": the glue in " + glue.string() +
                         " is still the generated stub");
    } else if (scrub_rust_source(text, false).find("original::") != std::string::npos) {
      blockers.push_back(unit.name + ": the glue in " + glue.string() +
                         " still hands cases to the original (`original::`): answer them in "
                         "Rust, then lift again");
    }
  }

  // An unreadable main.rs is likewise treated as empty text rather than as an error of its own.
  if (state.kind != app_record::FrontDoorKind::Library &&
      edited_main_calls_original(paths::try_read_file(app / "src/main.rs").value_or(""),
                                 state.kind)) {
    blockers.push_back(
        "src/main.rs was changed and still calls the original: remove `mod original`, "
        "`original::report_fallbacks()` and `original::run` by hand, then lift again");
  }

  try {
    const model::ReplayOutcome replay = build_and_replay_front_door(root, state);
    if (replay.passed != replay.total) {
      blockers.push_back(std::to_string(replay.total - replay.passed) + " of " +
                         std::to_string(replay.total) + " cases fail against the front door (see " +
                         replay.report.string() + ")");
    }
    // A missing fallback report blocks by itself: a full pass count alone cannot show whether Rust
    // or the original gave the answers.
    if (!replay.fallback) {
      blockers.push_back("the front door does not report its fallbacks (src/original.rs changed?)");
    } else if (replay.fallback->cases != 0) {
      std::vector<std::string> names;
      // Keeps the message short: with 13 names, the first ten are listed and followed by "and 3
      // more".
      for (size_t i = 0; i < replay.fallback->names.size() && i < 10; ++i)
        names.push_back(replay.fallback->names[i]);
      if (replay.fallback->names.size() > 10)
        names.push_back("and " + std::to_string(replay.fallback->names.size() - 10) + " more");
      const std::string counts =
          std::to_string(replay.fallback->cases) + " of " + std::to_string(replay.fallback->total);
      blockers.push_back(state.kind == app_record::FrontDoorKind::Library
                             ? counts + " exports are still only in the original (" +
                                   join_names(names) + "): wire their units"
                             : counts + " cases still fall back to the original (" +
                                   join_names(names) + "): wire units for them");
    }
    // Handed out even when the replay itself added blockers; run_lift uses it only when the whole
    // list is empty.
    replay_out = replay;
  } catch (const Error& e) {
    blockers.push_back("the front door does not build: " + e.render());
  }

  for (size_t i = 0; i < state.units.size(); ++i) {
    const fs::path& crate = crates[i];
    // A crate that was not bridged has no recording to gate: its cargo checks and the ported
    // check stand in for the gate.
    std::vector<gate::Check> checks;
    // A crate with a zelvane.json goes through the full gate, and a passing report ends its turn
    // here.
    if (fs::exists(crate / "zelvane.json", ec)) {
      const gate::GateReport report = gate::run_gate(crate, {}, gate::GateOptions{});
      if (report.passed) continue;
      checks = report.checks;
    } else {
      checks = gate::run_cargo_checks(crate, checks_target(crate));
      checks.push_back(gate::check_ported(crate));
    }
    std::vector<std::string> failed;
    for (const gate::Check& check : checks)
      if (!check.passed) failed.push_back(check.name);
    // A crate without zelvane.json is done when no check failed. A crate with one gets here only
    // after its report failed, so it is blocked even if no single check is marked as failed, and
    // the parentheses in the message are then empty.
    if (failed.empty() && !fs::exists(crate / "zelvane.json", ec)) continue;
    blockers.push_back(state.units[i].crate + ": gate fails (" + join_names(failed) +
                       "): run `zelvane gate " + process::quote_path_for_shell(crate) + "`");
  }

  // The checks read the canonical root, while the commands shown to the user name the repository
  // as it was given, quoted for a shell.
  for (std::string& line : obligations_blockers(root, process::quote_path_for_shell(repo)))
    blockers.push_back(std::move(line));
  return blockers;
}

// What the configuration says about the lifted recorded-cases test and the "replay in CI" row.
struct CaseFacts {
  std::vector<std::string> skips;
  size_t rechecked = 0;
  size_t across_lines = 0;
  std::optional<std::string> db_reset;
};

// Without a configuration all fields keep their empty or zero defaults, which is how a library
// with no recorded cases comes through. The two counts are taken from their own lists, while skips
// is the union of those lists and the unordered names, so the counts need not add up to its size.
CaseFacts case_facts(const fs::path& root, const std::optional<model::Config>& config) {
  CaseFacts facts;
  if (!config) return facts;
  std::vector<std::string> unordered;
  for (const auto& [name, fields] : config->unordered)
    unordered.push_back(name);
  const std::vector<std::string> rechecked = app_record::recheck_app_cases(root, *config);
  const std::vector<std::string> listing = app_record::app_cases_listing(root, *config);
  facts.skips = app_record::union_names(unordered, rechecked, listing);
  facts.rechecked = rechecked.size();
  facts.across_lines = listing.size();
  if (config->effects) facts.db_reset = config->effects->db_reset;
  return facts;
}

// The rows that end a library's checklist: who in the original still uses the units' bindings,
// and whether the lifted API builds with every port as it was replayed before the lift.
void library_rows(const fs::path& root, const app_record::State& state, const Stage& stage,
                  const model::ReplayOutcome& before, std::vector<Item>& items) {
  // Users of the bindings give a warning and not a failure, since the original is kept only as
  // reference and the lifted library does not depend on their being fixed first.
  const std::vector<std::string> users = find_binding_users(root, state.units);
  if (users.empty()) {
    items.push_back({"original package", Mark::Pass,
                     "nothing in the original names the units' bindings or shadows"});
  } else {
    items.push_back({"original package", Mark::Warn,
                     "these files use the units' bindings or shadows, which the lift removes; the "
                     "original stays as reference, so point them back at its own modules: " +
                         join_names(users)});
  }
  // The build error is kept so that the row can still be added with the error as its detail; a
  // failed build does not leave this function as an exception of type Error.
  std::optional<std::string> build_error;
  try {
    app_record::cargo_build_quiet(stage.folder / "rust/app", root / "rust/app/target");
  } catch (const Error& e) {
    build_error = e.render();
  }
  std::vector<std::pair<fs::path, fs::path>> crates;
  // The pairs are turned round: stage.units holds the staged folder first, while ports_unchanged
  // is given the repository's crate first.
  for (const auto& [staged, repo] : stage.units)
    crates.emplace_back(repo, staged);
  // No case is run again here, so the row rests on three things together: the staged API builds,
  // the ports compare as unchanged, and the earlier replay was complete. A replay of 11 out of 12
  // fails the row even when the build works.
  const bool passed = !build_error && ports_unchanged(crates) && before.passed == before.total;
  items.push_back({"replay", passed ? Mark::Pass : Mark::Fail,
                   build_error
                       ? *build_error
                       : std::to_string(before.passed) + "/" + std::to_string(before.total) +
                             " recorded cases matched through the bindings before the "
                             "lift; the lift leaves every port.rs as it was, and the whole "
                             "API builds as one Rust library"});
}

// The checklist on the staged copy of the front door; for a command-line or server front door,
// the replay of the lifted binary with the original hidden when it was built. `before` is the
// replay of the front door the blockers were collected with.
std::vector<Item> run_checklist(const fs::path& root, const app_record::State& state,
                                const std::optional<model::Config>& config, const CaseFacts& facts,
                                const Stage& stage, const model::ReplayOutcome& before,
                                std::optional<model::ReplayOutcome>& replay) {
  std::vector<Item> items;
  const fs::path staged_app = stage.folder / "rust/app";
  const fs::path target = root / "rust/app/target";
  const std::vector<std::string> words = config ? config->run : std::vector<std::string>{};
  const bool library = state.kind == app_record::FrontDoorKind::Library;

  // The scan for ways back to the original covers the front door, the units and their
  // dependencies, because a process start or a path into the original could sit in any of them.
  std::vector<fs::path> crates{staged_app};
  for (const auto& [staged, repo] : stage.units)
    crates.push_back(staged);
  for (const auto& [staged, repo] : stage.dependencies)
    crates.push_back(staged);
  if (!library) {
    const LiftFindings findings = check_lift_blockers(original_footprint(root, words), crates);
    for (const std::string& message : findings.blockers)
      items.push_back({"no original", Mark::Fail, message});
    for (const std::string& message : findings.notes)
      items.push_back({"no original", Mark::Warn, message});
    // The passing row is added only when there are neither blockers nor notes, so it never stands
    // beside a row that contradicts it.
    if (findings.blockers.empty() && findings.notes.empty()) {
      items.push_back({"no original", Mark::Pass,
                       "no process is started, no interpreter is embedded and no path leads into "
                       "the original in rust/app or the units"});
    }
  }

  // Row names come from state.units[i], so stage.units must keep the order of state.units. The
  // sources checked are the staged ones, but the target folder is worked out from the repository's
  // crate, which lets the build reuse what was built there.
  for (size_t i = 0; i < stage.units.size(); ++i)
    for (const gate::Check& check :
         gate::run_cargo_checks(stage.units[i].first, checks_target(stage.units[i].second)))
      items.push_back(gate_check_item(state.units[i].crate, check));
  for (const auto& [staged, repo] : stage.dependencies)
    for (const gate::Check& check : gate::run_cargo_checks(staged, checks_target(repo)))
      items.push_back(gate_check_item(utf8_lossy(repo.filename().string()), check));
  for (const gate::Check& check : gate::run_cargo_checks(staged_app, target))
    items.push_back(gate_check_item("rust/app", check));

  ReplayInCiFacts ci;
  ci.kind = state.kind;
  // Points into the caller's config, which outlives this local; null tells the row there is no
  // configuration.
  ci.config = config ? &*config : nullptr;
  ci.skipped = facts.skips.size();
  ci.gaps = trycmd_gaps(app_record::app_cases_dir(root), ci.config);
  ci.across_lines = facts.across_lines;
  ci.rechecked = facts.rechecked;
  items.push_back(replay_in_ci_item(ci));

  for (Item& item : target_checklist(root, staged_app, target))
    items.push_back(std::move(item));
  // Assets are looked for in the sources of rust/app and the units; stage.dependencies are not
  // part of this list.
  std::vector<fs::path> sources{staged_app / "src"};
  for (const auto& [staged, repo] : stage.units)
    sources.push_back(staged / "src");
  for (Item& item : check_lift_assets(root, sources))
    items.push_back(std::move(item));

  // A library has no executable to replay, so its two closing rows take the place of the build and
  // the replay below.
  if (library) {
    library_rows(root, state, stage, before, items);
    return items;
  }
  // Built while the original is still in place, so that files are hidden for the replay alone. A
  // failed build becomes a failing row and returns before anything has been moved, as there is
  // nothing to replay.
  fs::path binary;
  try {
    binary = app_record::cargo_build_app_binary(staged_app, target);
  } catch (const Error& e) {
    items.push_back({"build", Mark::Fail, e.render()});
    return items;
  }
  // From here until restore() the repository lacks the entries the recorded command leads into, so
  // work that needs the original must not be put in between.
  HiddenOriginal hidden = hide_original(root, words);
  std::vector<std::string> moved;
  for (const HiddenOriginal::Moved& entry : hidden.moved())
    moved.push_back(ledgers::repo_relative_display(root, entry.original));
  app_record::ReplayOptions options;
  options.root = root;
  // Quoting for a POSIX shell keeps a path with spaces or quotes as one word.
  options.build = process::posix_single_quote(binary.string());
  std::optional<model::ReplayOutcome> outcome;
  // The Error is held back so that restore() runs before it is thrown on. Other exceptions leave
  // it to the end of the guard's life to put the entries back.
  std::optional<Error> failure;
  try {
    outcome = app_record::replay_and_report(options);
  } catch (const Error& e) {
    failure = e;
  }
  hidden.restore();
  if (failure) throw *failure;
  // A replay without a fallback report counts as zero fallbacks here, unlike in collect_blockers,
  // where its absence is a blocker.
  const size_t fell_back = outcome->fallback ? outcome->fallback->cases : 0;
  // Failure is tested first, so 11/12 fails whether or not something was hidden. With 12/12 and no
  // fallback, the row passes if something was moved away, and is only a warning if nothing was,
  // since the run then did not show that the binary works without the original.
  const Mark mark = fell_back != 0 || outcome->passed != outcome->total ? Mark::Fail
                    : moved.empty()                                     ? Mark::Warn
                                                                        : Mark::Pass;
  const std::string note =
      moved.empty() ? "nothing in the repository was named by the recorded command, so nothing "
                      "could be hidden"
                    : "moved away for the run: " + join_names(moved);
  items.push_back({"replay", mark,
                   std::to_string(outcome->passed) + "/" + std::to_string(outcome->total) +
                       " cases pass against the lifted binary with the original hidden (" + note +
                       "); " + std::to_string(fell_back) + " cases fell back to the original"});
  // Set only at this point, so a library or a failed build leaves the caller's replay empty.
  replay = std::move(outcome);
  return items;
}

// Builds the committed front door: the executable of a command-line or server front door, the
// library crate of a library one (no executable then).
std::optional<fs::path> build_lifted(const fs::path& root, bool library) {
  const fs::path app = root / "rust/app";
  if (library) {
    app_record::cargo_build_quiet(app, app / "target");
    return std::nullopt;
  }
  return app_record::cargo_build_app_binary(app, app / "target");
}

// Stages, checks and commits a lift for which collect_blockers found nothing. A failing row ends
// it with the staged copy kept and nothing copied over rust/; otherwise the copies are committed
// and the result is built in place.
LiftOutcome fresh_lift(const fs::path& root, app_record::State state,
                       const std::optional<model::Config>& config, const CaseFacts& facts,
                       const model::ReplayOutcome& before) {
  const bool library = state.kind == app_record::FrontDoorKind::Library;
  // Kept in the order of state.units, which the row names in run_checklist depend on.
  std::vector<fs::path> crates;
  for (const app_record::WiredUnit& unit : state.units)
    crates.push_back(paths::canonical_path(root / "rust/app" / unit.path));
  StageInputs inputs{config ? config->name : state.name, facts.skips, facts.db_reset};
  const Stage stage = stage_lift(root, new_stage_folder(), state, crates, inputs);

  Journal journal;
  journal.stage = stage.folder;
  journal.library = library;
  // The pair for rust/app must come first: recheck_stopped_lift skips the first pair and sorts the
  // rest into units and dependencies. Each pair is the staged folder, then the folder it is copied
  // to.
  journal.syncs.emplace_back(stage.folder / "rust/app", root / "rust/app");
  for (const auto& pair : stage.units)
    journal.syncs.push_back(pair);
  for (const auto& pair : stage.dependencies)
    journal.syncs.push_back(pair);
  // Taken before the long checklist, so that check_unchanged_since_staging has an earlier state to
  // compare with. Without it, edits made while the checks ran could be overwritten by the commit.
  const SyncStamps stamps = stamp_sync_folders(journal);

  LiftOutcome outcome;
  outcome.checklist = run_checklist(root, state, config, facts, stage, before, outcome.replay);
  outcome.blockers = failing_items(outcome.checklist);
  // The stage is left on disk and reported, so the user can look at the crates that failed.
  if (!outcome.blockers.empty()) {
    outcome.stage = stage.folder;
    return outcome;
  }

  check_unchanged_since_staging(journal, stamps);
  // Stored before the commit, so that a later run finishing a stopped commit can report this
  // replay.
  journal.replay = outcome.replay;
  commit_lift_copies(root, journal);
  // Built again from rust/ itself, because the binary from the checklist came from the staged
  // copy. The journal is removed later, in app_lift, so an exception here does not delete it.
  outcome.binary = build_lifted(root, library);
  outcome.lifted = true;
  for (const app_record::WiredUnit& unit : state.units)
    outcome.units.push_back(unit.crate);
  for (const fs::path& file : journal.removed)
    outcome.removed.push_back(ledgers::repo_relative_display(root, file));
  return outcome;
}

}  // namespace

// The switch has no default, so a compiler can warn when a new Mark is not handled. Skip shares
// the final return, which also covers a value outside the enum.
std::string_view mark_word(Mark mark) {
  switch (mark) {
    case Mark::Pass:
      return "pass";
    case Mark::Warn:
      return "warn";
    case Mark::Fail:
      return "fail";
    case Mark::Skip:
      break;
  }
  return "skip";
}

// The same keys are written for each outcome: binary, replay and stage become null when absent,
// and lists stay as empty arrays, so a reader need not test for missing keys.
json::Value to_json(const LiftOutcome& outcome) {
  json::Array checklist;
  for (const Item& item : outcome.checklist) {
    checklist.push_back(json::Object{
        {"name", item.name}, {"mark", std::string(mark_word(item.mark))}, {"detail", item.detail}});
  }
  auto texts = [](const std::vector<std::string>& list) {
    return json::Array(list.begin(), list.end());
  };
  auto path_or_null = [](const std::optional<fs::path>& path) {
    return path ? json::Value(path_utf8(*path)) : json::Value();
  };
  return json::Object{
      {"lifted", outcome.lifted},
      {"blockers", texts(outcome.blockers)},
      {"checklist", std::move(checklist)},
      {"units", texts(outcome.units)},
      {"removed", texts(outcome.removed)},
      {"binary", path_or_null(outcome.binary)},
      {"replay", outcome.replay ? app_record::replay_outcome_json(*outcome.replay) : json::Value()},
      {"stage", path_or_null(outcome.stage)},
  };
}

// Prints the checklist first, then either the success sentence or the blockers. A run stopped by
// collect_blockers has no rows, so its text starts at "Not lifted:".
std::string lift_text(const LiftOutcome& outcome, const fs::path& repo) {
  std::string out;
  for (const Item& item : outcome.checklist) {
    std::vector<std::string_view> lines;
    std::string_view rest = item.detail;
    // Splits the detail at newlines and drops a trailing carriage return, so "a\r\nb" gives "a"
    // and "b". Even an empty detail yields one empty line, which is why lines[0] can be read
    // below. The views point into item.detail and must not outlive it.
    for (;;) {
      const size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      if (line.ends_with('\r')) line.remove_suffix(1);
      lines.push_back(line);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    // Only failures are in capitals, so they stand out; the four words all have four letters,
    // which keeps the columns aligned.
    const std::string word = item.mark == Mark::Fail ? "FAIL" : std::string(mark_word(item.mark));
    std::string name = item.name;
    // Pads but never cuts: "replay" gets 18 spaces to reach 24, while a longer name is shown whole
    // and pushes its detail to the right.
    if (name.size() < 24) name.resize(24, ' ');
    out += word + "  " + name + " " + std::string(lines[0]) + "\n";
    // Further lines, such as the rest of a build error, are shown for failing rows only; other
    // rows keep to their first line.
    if (item.mark == Mark::Fail)
      for (size_t i = 1; i < lines.size(); ++i)
        out += "      " + std::string(lines[i]) + "\n";
  }
  if (outcome.lifted) {
    out += "Lifted: " + (repo / "rust/app").string() +
           (outcome.binary ? " is a pure Rust app (" + outcome.binary->string() + ")"
                           : std::string(" is a pure Rust library")) +
           ". Removed " + std::to_string(outcome.removed.size()) +
           " generated files; the original is untouched.\n";
  } else {
    out += "Not lifted:\n";
    for (const std::string& blocker : outcome.blockers)
      out += "- " + blocker + "\n";
    if (outcome.stage) out += "The lifted copy is in " + outcome.stage->string() + " for a look.\n";
  }
  return out;
}

// Turns exceptions into a blocker instead of letting them through, so a standing that cannot be
// worked out stops the lift rather than counting as fulfilled. The handler for std::system_error
// has to come before the one for std::exception, its base class, or its error code would never be
// used.
std::vector<std::string> obligations_blockers(const fs::path& root, std::string_view repo_arg) {
  const std::string prefix = "the obligations could not be checked: ";
  try {
    const obligations::standing::Standing standing = obligations::standing::compute_standing(
        obligations::standing::gather_standing_inputs(root));
    return obligations::standing::obligations_check_text(standing, repo_arg);
  } catch (const Error& e) {
    return {prefix + e.render()};
  } catch (const std::system_error& e) {
    return {prefix + Error::from_code(e.code()).render()};
  } catch (const std::exception& e) {
    return {prefix + e.what()};
  }
}

// The checks of a lift that stopped part way, run again on its checked copy before the commit
// is finished: the checklist of the staged crates and the obligations. Its blockers, when any,
// say what to do with the half-copied rust/.
LiftOutcome recheck_stopped_lift(const fs::path& root, const fs::path& repo,
                                 const Journal& journal) {
  LiftOutcome outcome;
  // Always throws; the declared return type only lets the callers below write it as a return
  // statement.
  const auto gone = [&](const fs::path& missing) -> LiftOutcome {
    throw Error(
        "a lift stopped while it copied the lifted crates into rust/, and the checked copy it "
        "copied from (" +
        missing.string() + ") is gone: restore rust/ from version control, delete " +
        std::string(kLiftJournalFile) + ", and lift again");
  };
  std::error_code ec;
  // symlink_status does not follow links, so a symlink in place of the stage folder is refused
  // even if it leads to a folder.
  if (!fs::is_directory(fs::symlink_status(journal.stage, ec))) return gone(journal.stage);
  // The whole set of staged crates must still be there, since copying from an incomplete stage
  // would leave rust/ a mix of old and new.
  for (const auto& [staged, target] : journal.syncs)
    if (!fs::exists(fs::symlink_status(staged, ec))) return gone(staged);
  // Read from the stage and not from the repository, whose rust/ may be only partly copied.
  const app_record::State state = app_record::read_front_door_manifest(journal.stage);
  Stage stage;
  stage.folder = journal.stage;
  // Leaves out the first pair, which fresh_lift reserves for rust/app, so the journal must hold at
  // least one pair.
  std::vector<std::pair<fs::path, fs::path>> others(journal.syncs.begin() + 1, journal.syncs.end());
  for (const app_record::WiredUnit& unit : state.units) {
    // The weak form of canonical also accepts a crate folder that does not exist at the moment, as
    // may happen in a half-copied rust/. If it still reports an error, the search matches nothing
    // and the unit is reported as not covered.
    const fs::path crate = fs::weakly_canonical(root / "rust/app" / unit.path, ec);
    const auto found =
        std::ranges::find_if(others, [&](const auto& pair) { return !ec && pair.second == crate; });
    if (found == others.end()) {
      outcome.blockers.push_back(unit.crate + ": the stopped lift's journal does not copy this " +
                                 "unit; restore rust/ from version control, delete " +
                                 std::string(kLiftJournalFile) + ", and lift again");
      return outcome;
    }
    // Units are added in manifest order, as run_checklist needs. Each match is taken out of the
    // list, so what remains after the loop is the dependencies.
    stage.units.push_back(*found);
    others.erase(found);
  }
  stage.dependencies = std::move(others);

  const std::optional<model::Config> config = app_record::read_app_config(root);
  const CaseFacts facts = case_facts(root, config);
  const model::ReplayOutcome before = journal.replay.value_or(model::ReplayOutcome{});
  outcome.checklist = run_checklist(root, state, config, facts, stage, before, outcome.replay);
  outcome.blockers = failing_items(outcome.checklist);
  // fresh_lift gets these from collect_blockers, which does not run for a stopped lift, so they
  // are asked for here.
  for (std::string& line : obligations_blockers(root, process::quote_path_for_shell(repo)))
    outcome.blockers.push_back(std::move(line));
  if (!outcome.blockers.empty()) {
    // Added last, after the actual reasons, and only when there are some, to tell the user how to
    // get out of the half-copied state.
    outcome.blockers.push_back(
        "a lift stopped part way and its checked copy no longer passes: restore rust/ from "
        "version control, delete " +
        std::string(kLiftJournalFile) + ", and lift again");
    outcome.stage = journal.stage;
  }
  return outcome;
}

// Chooses between finishing a journaled commit and starting a fresh lift. Refusals the user can
// work on come back as blockers with lifted left false; a repository that is already lifted or has
// no recorded cases ends in an error.
LiftOutcome run_lift(const fs::path& repo) {
  const fs::path root =
      with_file_context(FileAction::NoFolder, repo, [&] { return paths::canonical_path(repo); });
  // Taken before the journal is read and held until this function returns, so that the choice of
  // path and the commit fall under the same lock.
  const FileLock lock = lock_wire_target(root);
  // Looked for before anything else is read from rust/, because a stopped commit may have left a
  // mix there that a fresh lift would misjudge.
  if (std::optional<Journal> journal = read_lift_journal(root)) {
    check_lift_journal(root, *journal);
    LiftOutcome outcome = recheck_stopped_lift(root, repo, *journal);
    // The journal stays in place, so the next run comes back to this branch until the user
    // restores rust/ and deletes it.
    if (!outcome.blockers.empty()) return outcome;
    commit_lift_copies(root, *journal);
    outcome.binary = build_lifted(root, journal->library);
    // Read after the commit, when rust/ holds the complete lifted crates again.
    const app_record::State state = app_record::read_front_door_manifest(root);
    outcome.lifted = true;
    outcome.checklist.push_back(
        {"commit", Mark::Pass,
         "finished a lift that stopped while it copied the checked crates into rust/"});
    for (const app_record::WiredUnit& unit : state.units)
      outcome.units.push_back(unit.crate);
    for (const fs::path& file : journal->removed)
      outcome.removed.push_back(ledgers::repo_relative_display(root, file));
    // Replaces the replay from the recheck with the one saved in the journal, so the outcome and
    // the audit entry carry the result of the lift that was stopped.
    outcome.replay = journal->replay;
    return outcome;
  }
  // Throws if a hidden entry is still lying in the repository: with part of the original renamed,
  // the replay below would not see it as it should be.
  check_hidden_leftover(root);
  const app_record::State state = app_record::read_front_door_manifest(root);
  if (state.lifted) bail("{} is already lifted", (root / "rust/app").string());
  const std::optional<model::Config> config = app_record::read_app_config(root);
  // Command-line and server front doors need the configuration for their replay; a library may go
  // on without one.
  if (!config && state.kind != app_record::FrontDoorKind::Library)
    bail("no recorded cases: run `app record` first");
  const CaseFacts facts = case_facts(root, config);
  LiftOutcome outcome;
  std::optional<model::ReplayOutcome> before;
  outcome.blockers = collect_blockers(root, repo, state, before);
  if (!outcome.blockers.empty()) return outcome;
  // No blocker means the front door was built and replayed.
  return fresh_lift(root, state, config, facts, *before);
}

// Runs the lift, then cleans up after it. The audit entry comes first, so the journal is still
// there if writing the entry throws.
LiftOutcome app_lift(const fs::path& repo) {
  LiftOutcome outcome = run_lift(repo);
  // Called for refused lifts too, with lifted telling them apart. The count is left out when no
  // replay was made. A false result returns with the journal and the stage left as they are.
  if (!ledgers::audit_lift_entry(repo, outcome.lifted, outcome.units,
                                 outcome.replay
                                     ? std::optional<model::Count>(model::Count{
                                           outcome.replay->passed, outcome.replay->total})
                                     : std::nullopt)) {
    return outcome;
  }
  try {
    if (const std::optional<Journal> journal = read_lift_journal(repo)) {
      std::error_code ec;
      // The journal goes before the stage. In the other order, a stop between the two would leave
      // a journal whose stage is gone, which recheck_stopped_lift refuses with advice to restore
      // rust/. If the journal cannot be removed, the stage is kept, since the journal still points
      // to it.
      fs::remove(repo / kLiftJournalFile, ec);
      if (ec) {
        std::fprintf(stderr,
                     "warning: rust/lift-commit.json was not removed (%s): delete it, then %s\n",
                     Error::from_code(ec).render().c_str(), journal->stage.c_str());
      } else if (is_own_lift_stage(journal->stage)) {
        // Only a stage lift made itself is removed.
        fs::remove_all(journal->stage, ec);
      }
    }
  } catch (const Error&) {
    // The journal was readable a moment ago; the next lift reports what is wrong with it.
  }
  return outcome;
}

}  // namespace zelvane::front_door
