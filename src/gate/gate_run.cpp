/*
 * Decides whether a crate's port passes. run_gate stamps the sources, hands over to
 * run_gate_checks, then shortens the paths in the rows, logs the run and writes its record.
 * run_gate_checks asks for the recording lock and picks a route: a unit of a lifted app gets
 * source and lifting checks, while another crate also gets a build and a replay of its recorded
 * cases. Both routes collect rows in GateRun::checks, where one failed row fails the run, and both
 * save a new tests baseline after a pass.
 */
#include "gate/gate_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <span>
#include <system_error>
#include <utility>

#include "base/error.h"
#include "base/path_text.h"
#include "base/stamp.h"
#include "base/text.h"
#include "bridge/manifest.h"
#include "cache/fingerprint.h"
#include "cache/shared_target.h"
#include "diffing/batch/batch_mismatch.h"
#include "diffing/compare.h"
#include "diffing/report_helpers.h"
#include "gate/cargo_checks.h"
#include "gate/coverage_row.h"
#include "gate/fix_hints.h"
#include "gate/gate_audit.h"
#include "gate/held_out_row.h"
#include "gate/lockfile_rows.h"
#include "gate/ported_check.h"
#include "gate/recording_rows.h"
#include "gate/report_forms.h"
#include "gate/source_group.h"
#include "gate/tests_baseline.h"
#include "harness/build_port.h"
#include "harness/common/protocol.h"
#include "json/read.h"
#include "json/write.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"
#include "process/probes.h"
#include "recording/case_files.h"
#include "recording/comparison_summary.h"
#include "recording/coverage.h"
#include "recording/known_diffs.h"
#include "recording/recording_lock.h"

namespace zelvane::gate {
namespace fs = std::filesystem;
namespace {

// What the gate reads of the front door's state `rust/app/zelvane.json`.
struct FrontDoor {
  // Shown in the passing "lifted" row; stays empty when the state has no string under "name".
  std::string name;
  bool lifted = false;
  // Folder names, compared with the last component of the crate's path.
  std::vector<std::string> unit_crates;
};

// A missing file and text that does not parse both give nothing, which sends the crate down the
// ordinary route. A missing or mistyped field keeps its default, so a state without a boolean
// "lifted" counts as not lifted.
std::optional<FrontDoor> read_front_door(const fs::path& root) {
  const std::optional<std::string> text = paths::try_read_file(root / "rust/app/zelvane.json");
  if (!text) return std::nullopt;
  try {
    const json::Value state = json::parse(*text);
    FrontDoor door;
    if (const json::Value* name = state.find("name"); name != nullptr && name->is_string()) {
      door.name = name->as_string();
    }
    const json::Value* lifted = state.find("lifted");
    door.lifted = lifted != nullptr && lifted->is_bool() && lifted->as_bool();
    if (const json::Value* units = state.find("units"); units != nullptr && units->is_array()) {
      for (const json::Value& unit : units->as_array()) {
        const json::Value* crate = unit.is_object() ? unit.find("crate") : nullptr;
        if (crate != nullptr && crate->is_string()) door.unit_crates.push_back(crate->as_string());
      }
    }
    return door;
  } catch (const Error&) {
    return std::nullopt;
  }
}

// The front door a lifted unit lives in, when the crate folder is one of its wired units.
std::optional<FrontDoor> lifted_front_door(const fs::path& crate_dir) {
  // The root is found by position, two levels above the crate: /repo/rust/x-rs gives /repo. Making
  // the path absolute first lets a crate given as "." have a folder name and parents too.
  const fs::path absolute = fs::absolute(crate_dir).lexically_normal();
  fs::path folder = absolute;
  // A trailing slash leaves an empty last component. Without this step /repo/rust/x-rs/ would give
  // /repo/rust as the root.
  if (!folder.has_filename()) folder = folder.parent_path();
  const fs::path root = folder.parent_path().parent_path();
  // The parent of the filesystem root is the root itself, so equal paths mean the crate sits too
  // high up to have a repository two levels above it.
  if (root.empty() || root == folder.parent_path()) return std::nullopt;
  std::optional<FrontDoor> door = read_front_door(root);
  if (!door || !door->lifted) return std::nullopt;
  const std::string component = folder.filename().string();
  if (std::find(door->unit_crates.begin(), door->unit_crates.end(), component) ==
      door->unit_crates.end()) {
    return std::nullopt;
  }
  return door;
}

fs::path prepare_target(const fs::path& crate_dir) {
  return cache::shared_target_dir(cache::shared_target_location(), crate_dir).path;
}

// Lets checks that may have nothing to report be added in one line; an empty result adds no row.
void append(std::vector<Check>& rows, std::optional<Check> row) {
  if (row) rows.push_back(std::move(*row));
}

std::string joined_names(const model::Manifest& manifest) {
  std::vector<std::string> names;
  for (const model::ExportedFn& fn : manifest.exports)
    names.push_back(fn.name);
  for (const model::ExportedClass& cls : manifest.classes)
    names.push_back(cls.name);
  return join(names, ", ");
}

// One sign is enough: a batch that ended in an error fails even with zero failed cases counted.
bool batch_failed(const model::BatchDiff& batch) {
  return batch.error.has_value() || batch.failed > 0 || batch.rank_failed > 0;
}

// The result depends on outcome.failed alone; accepted differences change the wording but do not
// fail the row.
Check behavior_row(const model::DiffOutcome& outcome) {
  std::string detail;
  if (outcome.accepted == 0) {
    detail = fmt::format("{}/{} recorded cases match", outcome.passed, outcome.total);
  } else {
    // Accepted cases are counted among the passed ones, so 10 passed with 3 accepted means 7
    // exact. The guard keeps the unsigned subtraction from wrapping round if accepted were the
    // larger.
    const std::uint64_t exact =
        outcome.accepted > outcome.passed ? 0 : outcome.passed - outcome.accepted;
    detail = fmt::format(
        "{}/{} recorded cases match exactly, {} more accepted as known differences ({})", exact,
        outcome.total, outcome.accepted, recording::kKnownDiffsFile);
  }
  return Check{.name = "behavior", .passed = outcome.failed == 0, .detail = std::move(detail)};
}

// The exports with recorded cases of which none returned, each with the number that threw, in
// manifest order. Class scenarios are left out.
std::vector<std::pair<std::string, std::uint64_t>> exports_that_never_returned(
    const fs::path& crate_dir, const model::Manifest& manifest) {
  struct Tally {
    std::uint64_t returned = 0;
    std::uint64_t threw = 0;
  };
  std::map<std::string, Tally, std::less<>> tallies;
  // A missing case file reads as empty text, so the loop does not run and no export is listed.
  const std::string text =
      paths::try_read_file(paths::CrateLayout(crate_dir).cases()).value_or(std::string());
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // The last line may lack a newline. find then gives npos, substr takes the whole rest, and
    // removing rest.size() characters ends the loop.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // Spares the JSON parse for lines without this text. The key is still looked up after parsing,
    // since the text may also sit inside an argument.
    if (line.find("\"fn\"") == std::string_view::npos) continue;
    json::Value value;
    try {
      value = json::parse(line);
    } catch (const Error&) {
      // A line that does not parse is left out of the tally and does not stop the gate here.
      continue;
    }
    if (!value.is_object() || value.find("class") != nullptr) continue;
    const json::Value* fn = value.find("fn");
    if (fn == nullptr || !fn->is_string()) continue;
    Tally& tally = tallies[fn->as_string()];
    // A case with none of the three keys counts on neither side, so it cannot put a function on
    // the list by itself.
    if (value.find("ok") != nullptr) {
      ++tally.returned;
    } else if (value.find("error") != nullptr || value.find("panic") != nullptr) {
      ++tally.threw;
    }
  }
  std::vector<std::pair<std::string, std::uint64_t>> out;
  // Going through the manifest drops recorded functions that are no longer exported. With 0
  // returned and 3 threw a function is listed; with 1 returned and 9 threw it is not, since one
  // returned value gives the port something to match.
  for (const model::ExportedFn& fn : manifest.exports) {
    const auto found = tallies.find(fn.name);
    if (found != tallies.end() && found->second.returned == 0 && found->second.threw > 0)
      out.emplace_back(fn.name, found->second.threw);
  }
  return out;
}

// A function whose recorded cases all threw is checked only for failing: a port that always
// fails matches it. The behavior row fails for it unless the user accepted it by name.
void fail_exports_that_never_returned(const fs::path& crate_dir, const model::Manifest& manifest,
                                      std::span<const std::string> accepted, Check& behavior) {
  std::vector<std::string> unchecked;
  std::vector<std::string> waved;
  for (const auto& [name, threw] : exports_that_never_returned(crate_dir, manifest)) {
    // Accepted names are kept apart and not dropped, so the row's detail still tells which
    // functions had just their errors checked.
    const bool named = std::find(accepted.begin(), accepted.end(), name) != accepted.end();
    (named ? waved : unchecked).push_back(fmt::format("{} ({} threw)", name, threw));
  }
  if (!unchecked.empty()) {
    // With every case matching, what is missing is inputs.
    if (behavior.passed) {
      behavior.fix = fmt::format(
          "zelvane record {} --inputs FILE, with lines in FILE on which {} returns (or "
          "`--from-tests`)",
          harness::shell_quote_path(crate_dir), unchecked.size() == 1 ? "it" : "each of them");
    }
    // Cleared only after the test above, which has to see whether the replay itself matched. A row
    // that had already failed gets no fix here, which leaves it open for gate_fix_hint.
    behavior.passed = false;
    behavior.detail += fmt::format(
        "; no recorded case of {} returned, so what {} returns is not checked: add inputs on "
        "which {} returns, or pass --accept-errors-only NAME for a function that only fails",
        join(unchecked, ", "), unchecked.size() == 1 ? "it" : "each",
        unchecked.size() == 1 ? "it" : "each");
  }
  if (!waved.empty())
    behavior.detail += fmt::format("; only errors checked, as accepted (--accept-errors-only): {}",
                                   join(waved, ", "));
}

// The rows of a gate run as they come: shown live on a terminal as each completes, before every
// slow step, and sent as event lines at their own points.
class GateRowsShown {
 public:
  // Keeps references, so the progress options, the path and the row vector must outlive this
  // object. The gate may assign a whole new list to that vector, because the vector object stays
  // the same.
  GateRowsShown(const GateProgress& progress, const fs::path& crate_dir,
                const std::vector<Check>& rows)
      : progress_(progress), crate_dir_(crate_dir), rows_(rows) {}

  /// Shows the rows not shown live yet.
  void show_live() { show_gate_rows(progress_, crate_dir_, rows_, live_); }
  /// Shows live the rows of `done` not shown yet, while the rows are still being made there.
  void show_live(std::span<const Check> done) {
    // Uses the same position as the other overload, so rows shown while the cargo checks run are
    // not shown again once they are stored in rows_.
    show_gate_rows(progress_, crate_dir_, done, live_);
  }
  /// Sends the rows not sent yet as events and shows them live.
  void emit() {
    emit_gate_events(progress_, crate_dir_, rows_, emitted_);
    show_live();
  }

 private:
  const GateProgress& progress_;
  const fs::path& crate_dir_;
  const std::vector<Check>& rows_;
  // Events and live rows keep separate positions, because rows are also shown live at points where
  // no event is sent. Rows should therefore be appended, not inserted or reordered, once showing
  // has begun.
  std::size_t emitted_ = 0;
  std::size_t live_ = 0;
};

// The build row: the prior build when there is one, else a build of the crate. Returns whether
// the library was built.
bool add_build_row(const fs::path& crate_dir, const std::optional<PriorBuild>& prior,
                   std::vector<Check>& rows) {
  // A build error becomes a failed row, so the checks that need no library still run. The false
  // result is what keeps the caller from starting a replay.
  try {
    const fs::path library = prior ? prior->library : harness::build_crate(crate_dir);
    rows.push_back({.name = "build", .passed = true, .detail = "built " + path_utf8(library)});
    return true;
  } catch (const Error& e) {
    rows.push_back({.name = "build",
                    .passed = false,
                    .detail = process::last_lines(e.render()),
                    .fix = process::missing_tool_hint(e)});
    return false;
  }
}

// The api, behavior and batch rows of a replay of the recorded cases; returns whether every
// batch passed.
bool add_replay_rows(const fs::path& crate_dir, const model::Manifest& manifest,
                     const GateOptions& options, const model::DiffOutcome& outcome, GateRun& run) {
  std::vector<Check>& rows = run.checks;
  // Missing exports fail this row but do not end the function; the behavior row is still made from
  // the same outcome.
  if (!outcome.missing.empty()) {
    rows.push_back({.name = "api",
                    .passed = false,
                    .detail = "missing exports: " + join(outcome.missing, ", ")});
  } else {
    rows.push_back({.name = "api", .passed = true, .detail = "exports " + joined_names(manifest)});
  }
  rows.push_back(behavior_row(outcome));
  // Must directly follow the push above, because rows.back() has to be the behavior row that this
  // call may turn into a failure.
  fail_exports_that_never_returned(crate_dir, manifest, options.accept_errors_only, rows.back());
  // The matched count includes accepted differences, unlike the "match exactly" count in the row's
  // text.
  run.behavior = Count{.matched = outcome.passed, .total = outcome.total};

  bool batches_passed = true;
  // With no batches there is no row and the result stays true, so a crate without them can still
  // reach the held-out check.
  if (!outcome.batches.empty()) {
    batches_passed = std::none_of(outcome.batches.begin(), outcome.batches.end(), batch_failed);
    Check batch{.name = "batch",
                .passed = batches_passed,
                .detail = diffing::batch_mismatch_lines(outcome.batches)};
    if (!batches_passed) batch.fix = batch_check_fix_hint(outcome.batches, crate_dir);
    rows.push_back(std::move(batch));
  }
  return batches_passed;
}

// The known-diffs row, when the replay accepted known differences or some are allowed; returns
// the count of accepted differences a passing gate saves, none without the row.
std::optional<std::uint64_t> add_known_diffs_row(const fs::path& crate_dir,
                                                 const GateOptions& options,
                                                 const model::DiffOutcome& outcome, GateRun& run) {
  std::optional<Check> accepted =
      check_known_diffs(crate_dir, outcome.accepted, outcome.total, options.accept_known_diffs);
  if (!accepted) return std::nullopt;
  // Keeps the larger of the option and the saved count: an option of 2 against a saved 5 gives 5.
  // With neither the count is 0, which save_passing_baseline stores as none.
  std::uint64_t count = options.accept_known_diffs.value_or(0);
  if (const std::optional<TestCounts> baseline = read_tests_baseline(crate_dir);
      baseline && baseline->known_diffs_accepted) {
    count = std::max(count, *baseline->known_diffs_accepted);
  }
  // The note needs both the option and a passing row, so a pass that rests on the saved count
  // alone adds none.
  if (options.accept_known_diffs && accepted->passed) {
    run.notes.push_back(fmt::format("{} known differences accepted with --accept-known-diffs",
                                    *options.accept_known_diffs));
  }
  run.checks.push_back(std::move(*accepted));
  return count;
}

// The held-out row, when every recorded case and batch passed, and the row of the known
// differences that no case differs in any more.
void add_held_out_rows(const fs::path& crate_dir, const std::vector<std::string>& node_args,
                       const model::Manifest& manifest, const GateOptions& options,
                       const model::DiffOutcome& outcome, bool batches_passed, GateRowsShown& shown,
                       GateRun& run) {
  std::vector<Check>& rows = run.checks;
  // A copy, since entries that a held-out case still needs are taken out of it below.
  std::vector<json::Value> stale = outcome.stale_known;
  // This tests the replay's own counts and not the behavior row. A function that only ever threw
  // fails that row, yet does not by itself stop the held-out check.
  if (outcome.failed == 0 && outcome.missing.empty() && batches_passed) {
    if (options.held_out_cases == 0) {
      run.notes.push_back(
          "held-out check off with --held-out-cases 0: only the recorded cases were checked");
    }
    // Sends out the finished rows first, so they are not held back while the held-out cases run.
    shown.emit();
    std::vector<json::Value> known_used;
    rows.push_back(check_held_out(crate_dir,
                                  {.language = manifest.language,
                                   .kind = manifest.kind,
                                   .cases = options.held_out_cases,
                                   .seed = options.held_out_seed,
                                   .node_args = node_args},
                                  known_used));
    // An entry that no recorded case needs may still explain a held-out one. With two stale
    // entries and one of them used there, one is reported; without a held-out run, what the replay
    // listed as stale is reported in full.
    std::erase_if(stale, [&](const json::Value& entry) {
      return std::find(known_used.begin(), known_used.end(), entry) != known_used.end();
    });
  }
  if (!stale.empty()) {
    std::vector<std::string> described;
    for (const json::Value& entry : stale)
      described.push_back(describe_stale_known_diff(entry));
    // Selects the wording: 1 gives "1 entry ... no longer differs", 2 gives "2 entries ... no
    // longer differ".
    const bool one = stale.size() == 1;
    rows.push_back(
        {.name = "known diffs",
         .passed = false,
         .detail = fmt::format("{} entr{} of {} no longer differ{}: remove {}", stale.size(),
                               one ? "y" : "ies", recording::kKnownDiffsFile, one ? "s" : "",
                               join(described, ", "))});
  }
}

// Saves the tests baseline of a passing gate. The accepted dropped count carries over from the
// last passing gate when the option is not given again, so that a gate passing on it does not
// fail the next one.
void save_passing_baseline(const fs::path& crate_dir, const GateOptions& options,
                           const std::optional<std::uint64_t>& accepted_to_save) {
  // The old baseline has to be read before the save below, since the dropped count may come from
  // it.
  const std::optional<std::uint64_t> dropped =
      accepted_dropped({.accept_smaller_recording = options.accept_smaller_recording,
                        .accept_dropped = options.accept_dropped},
                       read_tests_baseline(crate_dir));
  // A zero is saved as no count, so the baseline does not tell "accepted none" from "not given".
  save_tests_baseline(crate_dir,
                      accepted_to_save && *accepted_to_save != 0 ? accepted_to_save : std::nullopt,
                      dropped && *dropped != 0 ? dropped : std::nullopt);
}

// Runs the checks that need no built library first, then the build, the recording checks and the
// replay. Most failures become rows and the run goes on, so one report can show several problems.
// An unreadable manifest is different: its error is not caught here and ends the run.
GateRun ordinary_gate(const fs::path& crate_dir, const std::vector<std::string>& node_args,
                      const GateOptions& options) {
  GateRun run;
  std::vector<Check>& rows = run.checks;
  GateRowsShown shown(options.progress, crate_dir, rows);
  const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
  // Looked at before the cargo checks, because cargo commands can themselves create or update
  // Cargo.lock. The row is kept and added after theirs.
  std::optional<Check> lockfile = check_cargo_lock(crate_dir);
  const fs::path target = prepare_target(crate_dir);
  // The callback shows rows while the batch is still being made; the assignment then puts the full
  // list in run.checks, which rows refers to.
  rows = run_batch_check_locked(crate_dir, target,
                                [&](std::span<const Check> done) { shown.show_live(done); });
  append(rows, std::move(lockfile));
  append(rows, check_advisories(crate_dir));
  rows.push_back(check_ported(crate_dir));
  shown.emit();

  check_size_and_tests(crate_dir, manifest, rows, run.notes);
  shown.emit();

  const std::optional<PriorBuild>& prior = options.prior_build;
  // A failed build does not stop the recording and coverage checks below, which work without the
  // library.
  const bool built = add_build_row(crate_dir, prior, rows);
  shown.emit();

  append(rows, check_recording_state(crate_dir, manifest,
                                     {.accept_smaller_recording = options.accept_smaller_recording,
                                      .accept_dropped = options.accept_dropped},
                                     run.notes));
  rows.push_back(check_coverage(crate_dir, manifest));
  shown.show_live();

  std::optional<std::uint64_t> accepted_to_save;
  std::error_code ec;
  // Having no case file fails the gate even if the build failed too. When there are cases but no
  // library, no behavior row is made, and the failed build row already decides the result.
  if (!fs::exists(paths::CrateLayout(crate_dir).cases(), ec)) {
    rows.push_back({.name = "behavior",
                    .passed = false,
                    .detail = "no recorded cases: run `zelvane record` first"});
  } else if (built) {
    std::optional<model::DiffOutcome> replay;
    try {
      // A prior build brings its own replay result, so the recorded cases are not run a second
      // time.
      replay = prior ? prior->replay
                     : diffing::diff_crate_locked({.crate_dir = crate_dir, .node_args = node_args});
    } catch (const Error& e) {
      // Leaves replay empty, so the api, known-diffs and held-out rows, which need its outcome,
      // are left out.
      rows.push_back({.name = "behavior", .passed = false, .detail = e.render()});
    }
    if (replay) {
      const bool batches_passed = add_replay_rows(crate_dir, manifest, options, *replay, run);
      accepted_to_save = add_known_diffs_row(crate_dir, options, *replay, run);
      add_held_out_rows(crate_dir, node_args, manifest, options, *replay, batches_passed, shown,
                        run);
    }
  }

  // Comes after the last row is added and before the final emit. Fixes that the checks set
  // themselves, such as the build row's, are kept.
  gate_fix_hint(rows, crate_dir);
  shown.emit();
  run.passed = std::all_of(rows.begin(), rows.end(), [](const Check& row) { return row.passed; });
  // Saved on a pass only, so a failing run cannot lower the counts that later runs are compared
  // with.
  if (run.passed) save_passing_baseline(crate_dir, options, accepted_to_save);
  run.comparison = recording::recording_summary(crate_dir);
  return run;
}

// The gate for a unit whose bindings are gone: it makes no build, api or behavior row. The closing
// "lifted" row tells what ran instead, and fails when the app can still reach the original.
GateRun lifted_gate(const fs::path& crate_dir, const FrontDoor& door,
                    const GateProgress& progress) {
  GateRun run;
  std::vector<Check>& rows = run.checks;
  std::size_t live = 0;
  const fs::path target = prepare_target(crate_dir);
  rows = run_batch_check_locked(crate_dir, target, [&](std::span<const Check> done) {
    show_gate_rows(progress, crate_dir, done, live);
  });
  append(rows, check_cargo_lock(crate_dir));
  append(rows, check_advisories(crate_dir));
  rows.push_back(check_ported(crate_dir));
  // Kept by hand for the sentence in the "lifted" row. A check added to or taken out of this
  // function has to be changed here too, or the report names the wrong checks.
  std::vector<std::string> ran = {"fmt", "clippy", "cargo test", "unsafe", "ported"};
  std::optional<model::Manifest> manifest;
  try {
    manifest = bridge::read_unit_manifest(crate_dir);
  } catch (const Error&) {
    // Without a manifest the source and recording checks are left out.
  }
  if (manifest) {
    check_size_and_tests(crate_dir, *manifest, rows, run.notes);
    for (const char* name :
         {"size", "literals", "runtime", "spawns", "tests", "error cases", "panics"})
      ran.emplace_back(name);
    // Named as run only if it gave a row. The empty options mean that neither a smaller recording
    // nor dropped cases are accepted on this route.
    if (std::optional<Check> recording =
            check_recording_state(crate_dir, *manifest, {}, run.notes)) {
      ran.emplace_back("recording");
      rows.push_back(std::move(*recording));
    }
  }
  const fs::path root = fs::absolute(crate_dir).lexically_normal().parent_path().parent_path();
  rows.push_back(check_lifted(root, door.name, ran));
  gate_fix_hint(rows, crate_dir);
  show_gate_rows(progress, crate_dir, rows, live);
  run.passed = std::all_of(rows.begin(), rows.end(), [](const Check& row) { return row.passed; });
  // No replay ran, so there are no accepted counts to hand over.
  if (run.passed) save_tests_baseline(crate_dir, std::nullopt, std::nullopt);
  run.comparison = recording::recording_summary(crate_dir);
  return run;
}

// The lines of the original a passing gate leaves unchecked: those the recorded coverage says no
// case ran, when the coverage row says so. None when the gate failed.
std::optional<Unchecked> unchecked_lines(const fs::path& crate_dir, const GateReport& report) {
  // Nothing is returned unless the gate passed, its coverage row is marked skipped, the recorded
  // coverage can be read and it holds at least one line that did not run. Callers must fill in
  // passed and checks first.
  if (!report.passed) return std::nullopt;
  const bool flagged =
      std::any_of(report.checks.begin(), report.checks.end(),
                  [](const Check& row) { return row.name == "coverage" && row.skipped; });
  if (!flagged) return std::nullopt;
  const std::optional<json::Value> coverage = recording::read_recorded_coverage(crate_dir);
  if (!coverage) return std::nullopt;
  recording::NeverRan never_ran = recording::never_ran_lines(*coverage);
  if (never_ran.lines == 0) return std::nullopt;
  return Unchecked{.lines = never_ran.lines, .files = std::move(never_ran.files)};
}

}  // namespace

// Names an entry by its function and its "when" text, else by "args", else by "case". So fn f with
// when "x < 0" gives "f when x < 0", and an entry that is not an object gives "?(null)".
std::string describe_stale_known_diff(const json::Value& entry) {
  const json::Value* fn = entry.is_object() ? entry.find("fn") : nullptr;
  const std::string name = fn != nullptr && fn->is_string() ? fn->as_string() : "?";
  if (const json::Value* when = entry.is_object() ? entry.find("when") : nullptr;
      when != nullptr && when->is_string()) {
    return fmt::format("{} when {}", name, when->as_string());
  }
  const json::Value* args = entry.is_object() ? entry.find("args") : nullptr;
  if (args == nullptr) args = entry.is_object() ? entry.find("case") : nullptr;
  return fmt::format("{}({})", name, args != nullptr ? json::to_string(*args) : "null");
}

// Collects the problems it finds into one row, one per line, so a half-lifted app shows what is
// left in a single run.
Check check_lifted(const fs::path& root, const std::string& app_name,
                   const std::vector<std::string>& ran) {
  std::vector<std::string> problems;
  std::error_code ec;
  if (fs::exists(root / "rust/app/src/original.rs", ec)) {
    problems.emplace_back(
        "rust/app/src/original.rs still exists, so the app can still run the original: it is "
        "not lifted");
  }
  std::vector<fs::path> units;
  // When the folder is missing, ec is set and the loop body does not run, which leaves no unit
  // files to look at. Errors while moving on end the loop instead of throwing.
  for (fs::directory_iterator it(root / "rust/app/src/units", ec), end; !ec && it != end;
       it.increment(ec)) {
    units.push_back(it->path());
  }
  // Directory order is unspecified; sorting keeps the problem text the same from run to run.
  std::sort(units.begin(), units.end());
  for (const fs::path& unit : units) {
    const std::optional<std::string> text = paths::try_read_file(unit);
    // A plain text search, so `original::` inside a Rust comment counts as well. Files that cannot
    // be read are passed over.
    if (!text || text->find("original::") == std::string::npos) continue;
    const fs::path relative = unit.lexically_relative(root);
    // A path outside the root would come out empty or begin with "..", and is then shown in full;
    // one inside is shown like rust/app/src/units/a.rs.
    const fs::path shown = relative.empty() || *relative.begin() == ".." ? unit : relative;
    problems.push_back(fmt::format(
        "{} still hands cases to the original (`original::`): it is not lifted", path_utf8(shown)));
  }
  if (!problems.empty()) {
    return Check{.name = "lifted", .passed = false, .detail = join(problems, "\n")};
  }
  return Check{
      .name = "lifted",
      .passed = true,
      .detail = fmt::format(
          "lifted into rust/app ({}): its bindings are gone, so `build`, `api` and `behavior` did "
          "not run here. Ran: {}. What it does is checked by `zelvane app replay` on the app's "
          "recorded cases, which gate does not run",
          app_name, join(ran, ", "))};
}

GateRun run_gate_checks(const fs::path& crate_dir, const std::vector<std::string>& node_args,
                        const GateOptions& options) {
  // The guard lives until this function returns, so it spans the whole chosen route, from reading
  // the recording to saving the baseline.
  std::optional<recording::RecordingLockGuard> lock =
      recording::lock_recording_for_change(crate_dir);
  // Decided before anything is built, because the ordinary route would try to build bindings that
  // a lifted unit no longer has.
  if (std::optional<FrontDoor> door = lifted_front_door(crate_dir)) {
    return lifted_gate(crate_dir, *door, options.progress);
  }
  return ordinary_gate(crate_dir, node_args, options);
}

GateReport run_gate(const fs::path& crate_dir, const std::vector<std::string>& node_args,
                    const GateOptions& options) {
  // The result is not used, so this can stop the run only by throwing, and it does so before a row
  // or an audit entry exists.
  recording::check_recording_file(recording::cases_path(crate_dir));
  // Taken before the checks, so the fingerprint stands for the sources the run started from.
  const ReportStamp head = report_stamp("gate", cache::crate_source_fingerprint(crate_dir));
  GateRun run = run_gate_checks(crate_dir, node_args, options);
  const fs::path root = repo_root_of(crate_dir);
  std::error_code no_cwd;
  const fs::path cwd = fs::current_path(no_cwd);
  for (Check& row : run.checks) {
    row.detail = diffing::strip_folder_from_text(row.detail, root);
    if (!row.fix) continue;
    // A fix is a command to run where the gate ran: the crate is named from there, and what
    // else it names is relative to that folder where it lies inside it, else absolute.
    if (no_cwd) {
      row.fix = diffing::strip_folder_from_text(*row.fix, root);
      continue;
    }
    // The crate is renamed first: this step looks for its absolute path, which the stripping below
    // could already have shortened.
    row.fix = fix_from_working_folder(*row.fix, crate_dir, root, cwd);
    row.fix = diffing::strip_folder_from_text(*row.fix, cwd);
  }
  GateReport report;
  report.schema = head.schema;
  report.at = head.at;
  report.port = head.port;
  report.passed = run.passed;
  // Reads the names before run.checks is moved into the report below.
  for (const Check& row : run.checks) {
    if (!row.passed) report.failed.push_back(row.name);
  }
  report.behavior = run.behavior;
  report.checks = std::move(run.checks);
  report.comparison = run.comparison;
  report.notes = std::move(run.notes);
  // Has to follow the lines that fill passed and checks, since both are read from the report. The
  // audit entry and the saved record come last so that they describe the finished report.
  report.unchecked = unchecked_lines(crate_dir, report);
  audit_gate_entry(crate_dir, report);
  write_gate_record(crate_dir, paths::CrateLayout::work_relative(paths::CrateLayout::kLastGateFile),
                    report);
  return report;
}

}  // namespace zelvane::gate
