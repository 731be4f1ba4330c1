/*
 * Replays recorded cases against a build or the original and turns the differences into one
 * outcome. `app_replay` settles the settings, then takes one of three routes: unit bindings of a
 * library, server cases, or command-line cases. The last route checks the case files against the
 * index, runs the cases into one slot each, and hands the slots to `tally_case_verdicts`. A
 * snapshot taken before the runs is compared afterwards, so changed user files are refused instead
 * of judged. The two functions at the end add the report, one of them after redaction.
 */
#include "app_replay/app_replay.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

#include "app_compare/compare.h"
#include "app_replay/case_run.h"
#include "app_replay/http_replay.h"
#include "app_replay/replay_report.h"
#include "app_replay/unit_bindings.h"
#include "app_run/case_workers.h"
#include "app_run/repository_stamp.h"
#include "app_run/run_original.h"
#include "base/console.h"
#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "case_files/cases_folder.h"
#include "case_files/front_door_state.h"
#include "case_files/trycmd_case.h"
#include "diffing/grouping.h"
#include "diffing/redaction.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "process/shell_words.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

namespace {

using model::CaseVerdict;
using model::Failure;
using model::Problem;

// Has no line break at its end; `tally_case_verdicts` adds one when it makes the problem text.
constexpr std::string_view kEditedReason =
    "the case's files differ from what `app record` wrote (edited by hand?): record again, or "
    "delete its entry from zelvane.cases.json to accept the edit";

// A problem of the recording itself: its `at` names the channel "recording" and the kind.
Problem recording_problem(std::string detail, std::string kind) {
  model::At at;
  at.channel = "recording";
  at.kind = std::move(kind);
  return Problem{"recording", std::move(detail), std::move(at)};
}

// Looks through the expected output folder, if there is one, and then the expected channels,
// stopping at the first hit. A file that cannot be read counts as empty, so it does not stop the
// replay here.
bool holds_wildcards(const TrycmdCase& trycmd) {
  if (trycmd.out_dir) {
    for (const fs::path& file : list_files_sorted(*trycmd.out_dir))
      if (has_wildcards(utf8_lossy(paths::try_read_file(file).value_or("")))) return true;
  }
  return std::ranges::any_of(trycmd.expected,
                             [](const auto& channel) { return has_wildcards(channel.second); });
}

// Null means either that there is no index or that the index lacks the case; callers that need to
// tell these apart must look at `index` themselves. The pointer refers into `index`, which has to
// outlive it.
const model::CaseEntry* index_entry(const std::optional<model::CaseMeta>& index,
                                    const std::string& name) {
  if (!index) return nullptr;
  const auto found = index->cases.find(name);
  return found == index->cases.end() ? nullptr : &found->second;
}

// The front door state of `root` when its front door is a library; none otherwise or when
// there is no readable state.
std::optional<State> library_front_door_state(const fs::path& root) {
  // With the `error_code` form, a path that cannot be examined counts as no state file instead of
  // throwing.
  std::error_code ec;
  if (!fs::is_regular_file(state_path(root), ec)) return std::nullopt;
  State state = read_front_door_manifest(root);
  if (state.kind != FrontDoorKind::Library) return std::nullopt;
  return state;
}

}  // namespace

void print_note_once(std::string_view text) {
  // One flag serves the whole process, not one per text: once any note was printed, a different
  // note is dropped too. `exchange` sets and reads it in a single step, so of several threads only
  // one prints.
  static std::atomic<bool> printed{false};
  if (printed.exchange(true)) return;
  print_err(fmt::format("{}\n", text));
}

namespace {

// The cases whose files no longer match the digest the index holds, each with its reason. Notes
// once on standard error a recording without an index, or cases outside it holding wildcards.
std::map<std::string, std::string> edited_cases(const fs::path& cases_dir,
                                                const std::vector<TrycmdCase>& cases,
                                                const std::optional<model::CaseMeta>& index,
                                                const std::vector<std::string>& recorded) {
  std::map<std::string, std::string> edited;
  std::size_t unindexed_wildcards = 0;
  for (const TrycmdCase& trycmd : cases) {
    const model::CaseEntry* entry = index_entry(index, trycmd.name);
    if (entry != nullptr) {
      // The digest is computed anew from the files on disk and compared with the one in the index.
      // An edited case is still replayed; the reason collected here makes it fail in the tally.
      if (case_digest(cases_dir, trycmd.name) != entry->digest)
        edited.emplace(trycmd.name, kEditedReason);
    } else if (holds_wildcards(trycmd)) {
      ++unindexed_wildcards;
    }
  }
  // An empty `recorded` list keeps both notes silent. Without an index each case counts as
  // unindexed, so the first note covers that situation and the second applies only when an index
  // exists.
  if (!recorded.empty()) {
    if (!index)
      print_note_once(
          "note: legacy recording: it has no zelvane.cases.json, so edited, skipped or removed "
          "cases cannot be told from the recording and `[..]` / `...` lines are read as "
          "wildcards. Record again to fix both.");
    else if (unindexed_wildcards > 0)
      print_note_once(fmt::format(
          "note: {} cases are not in zelvane.cases.json (written by hand or by an older "
          "recording); their `[..]` and `...` lines are read as wildcards.",
          unindexed_wildcards));
  }
  return edited;
}

// A failure for every case of the index whose files are gone.
void add_removed_cases(model::ReplayOutcome& outcome, const model::CaseMeta& index,
                       const std::vector<TrycmdCase>& cases) {
  // `cases` must be the full list read from the folder. With a list narrowed to one name, the
  // other entries would look removed, which is why `app_replay` passes no index in that case.
  for (const auto& [name, entry] : index.cases) {
    if (std::ranges::any_of(cases, [&](const TrycmdCase& c) { return c.name == name; })) continue;
    ++outcome.total;
    outcome.failures.push_back(
        Failure{name,
                {},
                {recording_problem("the case was recorded and its files are gone: record "
                                   "again, or delete its entry from zelvane.cases.json to drop "
                                   "it\n",
                                   "removed")}});
  }
}

// The outcome of the cases' verdicts in the order of the cases: passes, failures, the fallback
// rate and order noise; with an index, its cases whose files are gone fail too.
model::ReplayOutcome tally_case_verdicts(const std::vector<TrycmdCase>& cases,
                                         std::vector<CaseSlot<CaseVerdict>>& slots,
                                         const std::map<std::string, std::string>& edited,
                                         const model::CaseMeta* removed_from) {
  // `slots[i]` belongs to `cases[i]`, so both must have the same length and order. Each counted
  // case ends up either in `passed` or in `failures`, so `total` is the sum of `passed` and the
  // number of failures.
  model::ReplayOutcome outcome;
  bool fallback_reported = false;
  std::vector<std::string> fell_back;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TrycmdCase& trycmd = cases[i];
    // A skipped case was not run, yet it counts as a failure as well as in `skipped` and `total`,
    // so skipping cannot make a replay pass. Its slot is not read.
    if (trycmd.status.kind == CaseStatus::Kind::Skipped) {
      ++outcome.skipped;
      ++outcome.total;
      outcome.failures.push_back(Failure{
          trycmd.name,
          trycmd.input.args,
          {recording_problem("the case says `status = \"skipped\"`, so it was not run: remove the "
                             "case or its `skipped` status\n",
                             "skipped")}});
      continue;
    }
    CaseVerdict& verdict = slots[i].get();
    if (!verdict.order_noise.empty())
      outcome.order_noise.emplace_back(trycmd.name, std::move(verdict.order_noise));
    // Added before the test for an empty problem list, so an edited case fails even when its
    // output matched.
    if (const auto reason = edited.find(trycmd.name); reason != edited.end())
      verdict.problems.push_back(recording_problem(reason->second + "\n", "edited"));
    ++outcome.total;
    // `Unknown` means the run told nothing about falling back. A single case with a known state is
    // enough to have the rate reported.
    if (verdict.fallback != model::FallbackState::Unknown) fallback_reported = true;
    if (verdict.fallback == model::FallbackState::FellBack) fell_back.push_back(trycmd.name);
    if (verdict.problems.empty())
      ++outcome.passed;
    else
      outcome.failures.push_back(
          Failure{trycmd.name, trycmd.input.args, std::move(verdict.problems)});
  }
  // Comes before the rate is worked out, because removed cases raise `outcome.total`.
  if (removed_from) add_removed_cases(outcome, *removed_from, cases);
  if (fallback_reported) {
    model::Fallback fallback;
    fallback.cases = fell_back.size();
    fallback.total = outcome.total;
    // The rate is taken over the whole total, skipped and removed cases included. With 10 cases, 1
    // of them skipped and 2 fallen back, it is 2 / 10 = 0.2, not 2 / 9.
    fallback.rate = static_cast<double>(fallback.cases) /
                    static_cast<double>(outcome.total == 0 ? 1 : outcome.total);
    fallback.names = std::move(fell_back);
    outcome.fallback = std::move(fallback);
  }
  return outcome;
}

}  // namespace

// Settings are checked before the cases run, so a bad option costs no partial replay. Failures of
// cases come back inside the outcome; exceptions are for a replay that could not be judged.
model::ReplayOutcome app_replay(const ReplayOptions& options) {
  if (options.timeout && *options.timeout == 0) bail("--timeout must be at least 1 second");
  // The canonical path is used from here on. The path as the user gave it is still needed once,
  // for `set_repository_roots`, since output may hold either spelling.
  const fs::path root = with_file_context(FileAction::NoFolder, options.root,
                                          [&] { return paths::canonical_path(options.root); });
  const fs::path cases_dir = app_cases_dir(root);
  std::optional<model::Config> config = read_app_config(root);

  // Without a saved configuration and without `--build` there is no command to run, but a library
  // front door can still be checked through its unit bindings. Only when that does not apply
  // either does the missing zelvane.json become an error.
  if (!config && !options.build) {
    if (const std::optional<State> state = library_front_door_state(root))
      return with_failure_groups(check_app_unit_bindings(root, *state, options.case_));
  }
  if (!config) {
    if (!options.build)
      bail("no zelvane.json in {}: run `zelvane app record` first, or pass --build",
           display_path(cases_dir));
    // `--build` supplies the command, so a default configuration is enough for the remaining
    // settings.
    config = model::Config::new_app("app");
  }
  // The option is one string and must be split into words; the saved command is already a list.
  const std::vector<std::string> build =
      options.build ? process::split_command_words(*options.build) : config->run;
  // Catches a blank `--build` as well as a saved configuration whose command is empty.
  if (build.empty()) bail("the build command is empty");

  ReplayContext context;
  context.rules = compile_normalizers(*config);
  // Fields named on the command line are added to those of the configuration, without repeats. If
  // the rules list "a" for a name and the options give "a" and "b", the result is "a", "b".
  for (const auto& [name, fields] : options.unordered)
    for (const std::string& field : fields)
      if (std::vector<std::string>& listed = context.rules.unordered[name];
          std::find(listed.begin(), listed.end(), field) == listed.end())
        listed.push_back(field);
  set_repository_roots(context.rules, options.root, root);
  // The option itself was checked at the top, so this concerns only a saved 0, and only when no
  // option overrides it.
  if (!options.timeout && config->timeout_secs == 0)
    bail(
        "--timeout must be at least 1 second (saved timeout_secs in zelvane.json is 0; pass "
        "--timeout 1 or higher)");
  context.timeout = std::chrono::seconds(options.timeout.value_or(config->timeout_secs));
  if (!config->http && options.port)
    bail(
        "--port is for server recordings (`app record --http`), but the recording in {} is a "
        "CLI's",
        display_path(cases_dir));
  // A replay whose runs changed the user's files has no verdict: they may have changed what
  // later cases ran on.
  const RepositorySnapshot untouched = snapshot_repository(root);
  const std::string who = options.build ? "the build" : "the original";
  const ChangeAdvice advice =
      change_advice({.replay = true,
                     .root = root,
                     .fresh = config->http ? config->http->fresh : config->fresh,
                     .run = config->run,
                     .build = options.build.has_value()});
  // The server route does its own case handling. The repository check sits between the replay and
  // the return, so its exception discards the outcome when files changed.
  if (config->http) {
    model::ReplayOutcome outcome =
        replay_http_cases(root, *config, context.rules, build, options.port, options.case_,
                          context.timeout, !options.build);
    refuse_repository_changes(untouched, fmt::format("{}, while its cases were replayed,", who),
                              advice);
    return with_failure_groups(std::move(outcome));
  }

  std::vector<TrycmdCase> cases = read_all_cases(cases_dir);
  if (options.case_) {
    // The names are collected before the filter, because the list is moved into it and the error
    // message needs the names that were there.
    std::vector<std::string> names;
    for (const TrycmdCase& trycmd : cases)
      names.push_back(trycmd.name);
    cases = keep_case_named(std::move(cases), *options.case_);
    if (cases.empty())
      bail("no case named {}; the cases are: {}", *options.case_, join(names, ", "));
  }
  if (!config->fresh.empty()) {
    context.fresh = checked_fresh_snapshot(cases_dir / "files", config->fresh);
  }
  const std::optional<model::CaseMeta> index = read_cases_index(cases_dir);

  context.build = build;
  context.original = !options.build;
  context.root = root;
  context.effects = config->effects;
  context.recorded = config->recorded;
  RunFolderPool folders;
  // The context holds only a pointer, so `folders` has to live until the last case has run; as a
  // local of this function it does.
  context.folders = &folders;
  // A build's runs count the cases the original answered, however the build started it.
  std::optional<OriginalWatch> watch;
  if (options.build) {
    // `watch` is declared outside the `if` because `context.path` comes from it and it must stay
    // alive while the cases run.
    watch.emplace(config->run, build);
    context.path = watch->path();
  }

  // Cases whose files no longer match their digest, and cases outside the index with wildcards.
  const std::map<std::string, std::string> edited =
      edited_cases(cases_dir, cases, index, config->recorded);

  // May run on several threads at once, so it only reads what it captures by reference and returns
  // its result. For a skipped case it returns an empty verdict that merely fills the slot.
  const auto run_one = [&](std::size_t i) {
    const TrycmdCase& trycmd = cases[i];
    if (trycmd.status.kind == CaseStatus::Kind::Skipped) return CaseVerdict{};
    const model::CaseEntry* entry = index_entry(index, trycmd.name);
    // The index is the first source; the `recorded` list of the configuration stands in for cases
    // without an entry, as in a recording that has no index.
    const bool files_tracked =
        entry != nullptr ||
        std::ranges::find(config->recorded, trycmd.name) != config->recorded.end();
    return compare_case_run(context, trycmd, entry, files_tracked);
  };
  // A database that is reset or dumped around the cases is shared by them. In parallel, one case's
  // reset could wipe what another is about to read, so these cases run one after another.
  const bool shared_database =
      config->effects && (config->effects->db_reset || config->effects->db_dump);
  std::vector<CaseSlot<CaseVerdict>> slots =
      shared_database ? run_cases_in_order<CaseVerdict>(cases.size(), run_one)
                      : run_case_workers<CaseVerdict>(cases.size(), case_worker_count(), run_one);
  refuse_repository_changes(untouched, fmt::format("{}, while its cases were replayed,", who),
                            advice);

  // The index is passed only for a full replay. With `--case` the list holds just the named case,
  // and the others would be reported as removed.
  model::ReplayOutcome outcome =
      tally_case_verdicts(cases, slots, edited, !options.case_ && index ? &*index : nullptr);
  outcome.build = build;
  outcome.report = cases_dir / "replay-report.md";
  return with_failure_groups(std::move(outcome));
}

// The groups are computed from `failures` and replace earlier ones, so call this once the list of
// failures is complete.
model::ReplayOutcome with_failure_groups(model::ReplayOutcome outcome) {
  outcome.groups = diffing::group_app_failures(outcome.failures);
  return outcome;
}

model::ReplayOutcome replay_and_report(const ReplayOptions& options) {
  return write_replay_report(app_replay(options));
}

model::ReplayOutcome replay_group_and_report(const ReplayOptions& options) {
  model::ReplayOutcome outcome = app_replay(options);
  // Redaction has to come before the report, so that both the report and the returned outcome are
  // built from the redacted text. `replay_and_report` leaves this step out.
  diffing::redact_replay_outcome(outcome);
  return write_replay_report(std::move(outcome));
}

}  // namespace zelvane::app_record
