/*
 * Fuzzes the port against the original in rounds of generated inputs and adds the kept cases to
 * the recording. `fuzz_command` turns the options into a request, `fuzz_unit` does the work, and
 * the outcome is printed as text or JSON. The order inside `fuzz_unit` matters: take the lock,
 * save a copy on disk, take a snapshot in memory, run the rounds, put the snapshot back, then
 * append. Rounds may leave their own cases in the recording files, so nothing is appended before
 * those are restored, and the copy on disk stays only when restoring fails.
 */
#include "diffing/fuzz_command.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <cmath>
#include <system_error>

#include "base/console.h"
#include "base/error.h"
#include "base/numbers.h"
#include "bridge/manifest.h"
#include "harness/common/protocol.h"
#include "harness/diff_driver.h"
#include "harness/inputs/case_keys.h"
#include "json/read.h"
#include "json/write.h"
#include "paths/atomic_write.h"
#include "paths/crate_folder.h"
#include "paths/file_io.h"
#include "process/sandbox.h"
#include "recording/case_files.h"
#include "recording/record.h"
#include "recording/recording_lock.h"
#include "recording/secret_scrub.h"

namespace zelvane::diffing {
namespace {

namespace fs = std::filesystem;

std::string rounds_text(std::uint64_t rounds) {
  return fmt::format("{} round{}", rounds, rounds == 1 ? "" : "s");
}

// A value that is no object, or has no such key, prints as null, so a report line can be made from
// an incomplete mismatch.
std::string compact_or_null(const json::Value& object, std::string_view key) {
  const json::Value* v = object.is_object() ? object.find(key) : nullptr;
  return v != nullptr ? json::to_string(*v) : "null";
}

// No `--keep` means that no case is kept. The return after the switch covers a value outside the
// two enumerators, for which the function would otherwise end without a result.
KeepCases keep_from(const std::optional<CaseSelection>& keep) {
  if (!keep) return KeepCases::None;
  switch (*keep) {
    case CaseSelection::Mismatches:
      return KeepCases::Mismatches;
    case CaseSelection::All:
      return KeepCases::All;
  }
  return KeepCases::None;
}

}  // namespace

// Only remembers the folder; the copy itself is made later by `save_fuzz_restore_copy`.
RestoreCopyGuard::RestoreCopyGuard(const fs::path& crate_dir)
    : folder_(recording::work_dir(crate_dir) / recording::kFuzzRestoreDir) {}

// Removes the copy unless `keep` was called. A copy left behind would be restored by the next
// command that takes the lock and would undo the cases appended since. The error code form is used
// because a destructor must not throw.
RestoreCopyGuard::~RestoreCopyGuard() {
  if (keep_) return;
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

// Records each recording file as it is now. A file that gives no bytes is saved as absent, and
// `put_recording_back` then removes whatever a round left at that path. The time is kept only when
// both the bytes and the time could be read.
RecordingSnapshot take_recording_snapshot(const fs::path& crate_dir) {
  RecordingSnapshot out;
  for (const fs::path& path : recording::recording_files(crate_dir)) {
    SavedFile file{.path = path, .bytes = paths::try_read_file(path), .modified = {}};
    std::error_code ec;
    const fs::file_time_type modified = fs::last_write_time(path, ec);
    if (file.bytes && !ec) file.modified = modified;
    out.files.push_back(std::move(file));
  }
  return out;
}

void put_recording_back(const RecordingSnapshot& snapshot, const fs::path& crate_dir) {
  // Failures are collected and not thrown at once, so one file that cannot be restored does not
  // stop the others.
  std::vector<std::string> problems;
  for (const SavedFile& file : snapshot.files) {
    try {
      if (file.bytes) {
        // A file whose bytes did not change is not rewritten.
        if (paths::try_read_file(file.path) != file.bytes)
          paths::write_file_atomically(file.path, *file.bytes);
        // The bytes are the saved ones again, so their time may be too.
        std::error_code ec;
        // The left side runs first and sets `ec`, so a time that cannot be read skips the change.
        // Failing to set the time is not reported, as the contents are already right.
        if (file.modified && fs::last_write_time(file.path, ec) != *file.modified && !ec)
          fs::last_write_time(file.path, *file.modified, ec);
      } else {
        std::error_code ec;
        // A file that is already gone is no error for `remove`, so only a real failure is thrown
        // and listed.
        fs::remove(file.path, ec);
        if (ec) throw Error::from_code(ec);
      }
    } catch (const Error& e) {
      problems.push_back(fmt::format("{}: {}", display_path(file.path), e.render()));
    } catch (const std::exception& e) {
      problems.push_back(fmt::format("{}: {}", display_path(file.path), e.what()));
    }
  }
  // Removed inside the work folder held open, never through a link put in its place.
  try {
    paths::CrateFolder(crate_dir, recording::kWorkDir)
        .remove_tree(std::string(recording::kCoverageDir));
  } catch (const Error&) {
    // one that cannot be removed is left as it is
  }
  if (problems.empty()) return;
  bail(
      "the recording could not be put back after fuzzing ({}); its copy stays in {} and the next "
      "command that takes the recording lock restores it",
      fmt::join(problems, "; "),
      display_path(recording::work_dir(crate_dir) / recording::kFuzzRestoreDir));
}

// Mixes the clock in nanoseconds with the process id, so two processes started at the same moment
// still get different input to the mixer. The remainder keeps the seed between 0 and 999,999,999,
// short enough to type after --seed. A clock before the epoch leaves t at 0, and the process id
// alone decides.
std::uint64_t draw_fuzz_seed() {
  std::uint64_t t = 0;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() > 0) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
    t = static_cast<std::uint64_t>(secs.count()) * 1'000'000'000ULL +
        static_cast<std::uint64_t>(nanos.count());
  }
  const std::uint64_t x = t ^ static_cast<std::uint64_t>(getpid());
  return harness::splitmix_next(x) % 1'000'000'000ULL;
}

std::chrono::nanoseconds fuzz_time_budget(double seconds) {
  // NaN has to be caught here: it compares false with every number, so it would slip past the
  // limits below and reach the integer cast.
  if (std::isnan(seconds) || std::isinf(seconds) || seconds < 0) {
    bail("`--time` must be 0 or more seconds (0 runs one round), not {}", display_f64(seconds));
  }
  if (seconds >= 18446744073709551616.0) bail("`--time` is too large");
  const double nanos = std::round(seconds * 1e9);
  // Keeps the cast within range. For example, 1.5 seconds become 1,500,000,000 nanoseconds, while
  // 1e10 seconds would be 1e19, more than a signed 64-bit count holds, and give the longest
  // duration instead. From 2^64 seconds on, the check above refuses the value.
  if (nanos >= static_cast<double>(std::chrono::nanoseconds::max().count()))
    return std::chrono::nanoseconds::max();
  return std::chrono::nanoseconds(static_cast<std::int64_t>(nanos));
}

harness::FuzzOutcome fuzz_unit(const FuzzRequest& given) {
  // Works on a copy, because the absolute path and the drawn seed are filled in below and the
  // caller's request is const.
  FuzzRequest request = given;
  if (request.crate_dir.empty()) bail("cannot make an empty path absolute");
  request.crate_dir = fs::absolute(request.crate_dir);
  const fs::path& crate_dir = request.crate_dir;
  const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
  // A copied crate would run a copy of the original elsewhere, or whatever its root holds.
  recording::require_original_in_place(manifest, "compare the port with");
  harness::check_built_library(crate_dir, manifest);
  if (request.cases == 0) bail("`--cases` must be at least 1");
  if (request.sandbox) process::require_sandbox();

  // Held until the function returns. It is declared before the copy's guard and so destroyed after
  // it, which means the copy is removed while the lock is still held.
  std::optional<recording::RecordingLockGuard> lock =
      recording::lock_recording_for_change(crate_dir);
  recording::check_recording_file(recording::cases_path(crate_dir));
  // The guard comes before the saving, so a copy that fails halfway is removed too.
  RestoreCopyGuard copy(crate_dir);
  recording::save_fuzz_restore_copy(crate_dir);

  FuzzState state;
  // Presence decides, so a given seed of 0 is used as it is. The seed goes back into the request
  // so that the rounds and the report have the same one.
  state.outcome.seed = request.seed ? *request.seed : draw_fuzz_seed();
  request.seed = state.outcome.seed;
  state.outcome.recording = recording::cases_path(crate_dir);
  // The text from before the rounds; a file that cannot be read counts as empty. It is handed to
  // `append_kept_cases` after the recording has been put back.
  const std::string current = paths::try_read_file(state.outcome.recording).value_or("");
  for (auto& [line, value] : parseable_case_lines(current)) {
    // The key must be taken before the next line moves the value away.
    state.known_keys.insert(harness::case_input_key(value));
    state.recorded.push_back(std::move(value));
  }

  state.unreached = recording_unreached_lines(crate_dir, manifest);
  const RecordingSnapshot snapshot = take_recording_snapshot(crate_dir);
  // Starts after the setup, so the time spent on the lock, the checks and the snapshot is not
  // counted from here.
  state.start = std::chrono::steady_clock::now();
  // An error of the rounds is held back until the recording is restored. System errors, file
  // system errors among them, are turned into the same type, so both take one path below.
  std::optional<Error> failure;
  try {
    run_fuzz_rounds(request, manifest, state);
  } catch (const Error& e) {
    failure = e;
  } catch (const std::system_error& e) {
    failure = Error::from_code(e.code());
  }

  try {
    put_recording_back(snapshot, crate_dir);
  } catch (const Error&) {
    // The recording files may still hold a round's cases: the copy is the whole recording.
    copy.keep();
    throw;
  }

  harness::FuzzOutcome& outcome = state.outcome;
  if (failure) {
    // With nothing kept there is nothing to save, and the error goes on unchanged. Otherwise the
    // cases from the earlier rounds are appended before it is thrown, and the added context tells
    // the user that they were.
    if (outcome.kept == 0) throw *failure;
    append_kept_cases(outcome.recording, current, state.kept_text, recording::environment_pairs());
    recording::add_kept_reached_lines(crate_dir, state.kept_reached);
    failure->add_context(fmt::format(
        "round {} failed; the {} case{} kept from the rounds before it {} appended to cases.jsonl",
        outcome.rounds, outcome.kept, outcome.kept == 1 ? "" : "s",
        outcome.kept == 1 ? "was" : "were"));
    throw *failure;
  }
  // Inputs were made but none could be compared, which is an error and not a pass. With both
  // counts at 0 the run falls through, and the report says that there were no fresh cases.
  if (outcome.cases == 0 && (state.generated > 0 || outcome.dropped > 0)) {
    // Either count may be 0 while the other is not, so the larger one is shown: 0 generated and 4
    // dropped give 4.
    const std::uint64_t n = std::max(state.generated, outcome.dropped);
    bail(
        "no fresh cases were compared: {} generated input{} could not be recorded (the original "
        "timed out, its result could not be encoded, or it ended the run). Check the original on "
        "those inputs, raise ZELVANE_CASE_TIMEOUT, or try another --seed",
        n, n == 1 ? "" : "s");
  }
  append_kept_cases(outcome.recording, current, state.kept_text, recording::environment_pairs());
  recording::add_kept_reached_lines(crate_dir, state.kept_reached);
  return outcome;
}

// Builds the whole report without printing it: the seed, the total, a line per function, an early
// stop, missing exports, the mismatches and what was kept. Parts with nothing to say are left out.
std::string fuzz_text_report(const harness::FuzzOutcome& outcome) {
  std::string out = fmt::format("Seed {} (replay with --seed {})\n", outcome.seed, outcome.seed);
  if (outcome.cases > 0) {
    out += fmt::format("{}/{} fresh cases match ({})\n", outcome.passed, outcome.cases,
                       rounds_text(outcome.rounds));
  } else {
    out += fmt::format(
        "No fresh cases ({}): every case it generated is already in the recording. Try a larger "
        "--cases or another --seed.\n",
        rounds_text(outcome.rounds));
  }
  // Per export: a function that drew no new input, or none the original returned on, had
  // nothing it returns compared, whatever the total says.
  for (const harness::FuzzFunction& fn : outcome.functions) {
    // If no round was counted, the zeros of a function say nothing about its inputs, so its lines
    // are left out.
    if (outcome.rounds == 0) break;
    if (fn.fresh == 0) {
      out += fmt::format("  {}: no new input (every one drawn was already recorded or tried)\n",
                         fn.name);
    } else if (fn.returned == 0) {
      out += fmt::format(
          "  {}: {} new input{}, none returned in the original: what it returns was not "
          "compared\n",
          fn.name, fn.fresh, fn.fresh == 1 ? "" : "s");
    } else {
      out += fmt::format("  {}: {} new input{}, {} returned in the original\n", fn.name, fn.fresh,
                         fn.fresh == 1 ? "" : "s", fn.returned);
    }
  }
  if (outcome.exhausted) {
    out += fmt::format(
        "Stopped before --time ran out: {} rounds drew no input that was not already recorded "
        "or tried. Try a larger --cases, another --seed, or inputs of your own with "
        "--generator.\n",
        kMaxEmptyRounds);
  }
  if (!outcome.missing.empty())
    out += fmt::format("Missing exports: {}\n", fmt::join(outcome.missing, ", "));
  for (const json::Value& m : outcome.mismatches) {
    // An entry that is no object is passed over. Missing members of an object still give a line:
    // no name, empty parentheses, or null for a result.
    if (!m.is_object()) continue;
    const json::Value* fn = m.find("fn");
    std::vector<std::string> args;
    if (const json::Value* a = m.find("args"); a != nullptr && a->is_array()) {
      for (const json::Value& arg : a->as_array())
        args.push_back(json::to_string(arg));
    }
    out += fmt::format("- {}({}): expected {}, got {}\n",
                       fn != nullptr && fn->is_string() ? fn->as_string() : std::string(),
                       fmt::join(args, ", "), compact_or_null(m, "expected"),
                       compact_or_null(m, "actual"));
  }
  if (outcome.kept > 0) {
    std::string reaching;
    // Three cases: if all kept cases reach new lines the text says "it" or "they", if only some do
    // it gives their number, as in "2 of them" for 2 out of 3, and if none do nothing is added.
    if (outcome.coverage_kept == outcome.kept) {
      reaching = outcome.kept == 1 ? " (it reaches lines of the original no recorded case ran)"
                                   : " (they reach lines of the original no recorded case ran)";
    } else if (outcome.coverage_kept > 0) {
      reaching = fmt::format(" ({} of them reach lines of the original no recorded case ran)",
                             outcome.coverage_kept);
    }
    out += fmt::format("Kept {} {}{} in {}: the next diff and gate check them\n", outcome.kept,
                       outcome.kept == 1 ? "case" : "cases", reaching,
                       display_path(outcome.recording));
  }
  return out;
}

// Returns 1 when a fresh case failed, else 0; errors are thrown on to the caller.
int fuzz_command(const cli::Fuzz& options) {
  FuzzRequest request;
  // Converted before `fuzz_unit` runs, so a bad `--time` fails before the lock is taken. Without
  // the option the request keeps its own default.
  if (options.time) request.time = fuzz_time_budget(*options.time);
  request.seed = options.seed;
  request.crate_dir = options.crate_dir;
  request.node_args = options.node_args;
  request.cases = options.cases;
  request.generator = options.generator;
  request.resolve_from = options.resolve_from;
  request.sandbox = options.sandbox;
  request.keep = keep_from(options.keep);
  const harness::FuzzOutcome outcome = fuzz_unit(request);
  if (options.json) {
    print_out(json::to_pretty_string(harness::to_json(outcome)) + "\n");
  } else {
    print_out(fuzz_text_report(outcome));
  }
  return outcome.failed > 0 ? 1 : 0;
}

}  // namespace zelvane::diffing
