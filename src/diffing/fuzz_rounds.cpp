/*
 * Draws inputs, records them with the original, runs the port on that recording and adds up the
 * result, round after round until the budget or the supply of new inputs ends. `run_fuzz_rounds`
 * drives the loop and `run_fuzz_round` does one recording and diff. `FuzzState` carries the known
 * input keys, the unreached lines, the timings and the kept text from one round to the next.
 * Rounds delete the crate's timed-out and dropped lists, so the caller must have saved the
 * recording first. Kept cases only gather in memory until `append_kept_cases` writes them.
 */
#include "diffing/fuzz_rounds.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "base/error.h"
#include "diffing/loosening.h"
#include "harness/case_runner.h"
#include "harness/diff_driver.h"
#include "harness/dispatch.h"
#include "harness/driver_row.h"
#include "harness/dropped.h"
#include "harness/inputs/case_generator.h"
#include "harness/inputs/case_keys.h"
#include "harness/inputs/function_counts.h"
#include "harness/inputs/unit_inputs.h"
#include "harness/record_driver.h"
#include "json/read.h"
#include "paths/atomic_write.h"
#include "paths/file_io.h"
#include "process/cancel.h"
#include "process/process.h"
#include "recording/case_files.h"
#include "recording/coverage.h"
#include "recording/record.h"

namespace zelvane::diffing {
namespace {

namespace fs = std::filesystem;
using std::chrono::nanoseconds;

// Names inside the crate's work folder. The timed-out and dropped lists are left out on purpose:
// they are counted after the round has returned, when these files are already gone.
constexpr std::string_view kRoundWorkFiles[] = {
    "record-inputs.json", "record-part.jsonl", "record-progress", "record-progress-slot",
    "record-buffer",      "record-stderr",     "diff.json"};

// Removes the round's work files when it goes out of scope.
class RoundWorkFiles {
 public:
  explicit RoundWorkFiles(fs::path work) : work_(std::move(work)) {}
  RoundWorkFiles(const RoundWorkFiles&) = delete;
  RoundWorkFiles& operator=(const RoundWorkFiles&) = delete;
  ~RoundWorkFiles() {
    // The error code form keeps an absent or locked file from throwing; an exception leaving a
    // destructor would end the program.
    std::error_code ignored;
    for (std::string_view name : kRoundWorkFiles)
      fs::remove(work_ / name, ignored);
  }

 private:
  fs::path work_;
};

}  // namespace

// The returned views point into `text`, so the string behind it must outlive the result. Each view
// is the line without its line ending, blank lines and lines that do not parse are skipped, and
// the order is kept.
std::vector<std::pair<std::string_view, json::Value>> parseable_case_lines(std::string_view text) {
  std::vector<std::pair<std::string_view, json::Value>> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line feed takes all that is left, which empties `text` and ends the
    // loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_not_of(" \t\r\f\v") == std::string_view::npos) continue;
    try {
      out.emplace_back(line, json::parse(line));
    } catch (const Error&) {
      // A line that does not parse holds no case.
    }
  }
  return out;
}

namespace {

// No budget counts as spent, which is what limits a run without `--time` to one round.
bool budget_spent(const FuzzState& state, const std::optional<nanoseconds>& budget) {
  return !budget || std::chrono::steady_clock::now() - state.start >= *budget;
}

// Whether a round as long as the longest so far would end past the budget: the next one is not
// started then, so that the run stops by its deadline.
bool no_time_for_a_round(const FuzzState& state, const std::optional<nanoseconds>& budget) {
  if (!budget) return true;
  const nanoseconds spent = std::chrono::steady_clock::now() - state.start;
  // Budget 60 s, spent 45 s: a longest round of 20 s exceeds the remaining 15 s and stops the run,
  // one of 15 s does not. Subtracting, rather than adding to `spent`, avoids overflow when the
  // budget is near the largest duration.
  return spent >= *budget || state.longest_round > *budget - spent;
}

// The export `fn` names in `totals.functions`, or none.
harness::FuzzFunction* fuzz_function(harness::FuzzOutcome& totals, const json::Value& input) {
  // Inputs that are not objects or have no text `fn` belong to no export. The pointer returned
  // leads into the vector and is valid only while that does not grow.
  const json::Value* fn = input.is_object() ? input.find("fn") : nullptr;
  if (fn == nullptr || !fn->is_string()) return nullptr;
  for (harness::FuzzFunction& entry : totals.functions)
    if (entry.name == fn->as_string()) return &entry;
  return nullptr;
}

std::vector<json::Value> round_inputs(const FuzzRequest& request, const model::Manifest& manifest,
                                      const FuzzState& state, std::uint64_t round) {
  const std::uint64_t base = request.seed.value_or(0);
  std::vector<json::Value> out;
  // A user's generator gets the plain sum of seed and round; the built-in one below gets the mixed
  // seed.
  if (request.generator) {
    for (harness::CaseInput& input : harness::run_case_generator(
             *request.generator, request.crate_dir, manifest, base + round, request.cases))
      out.emplace_back(std::move(input));
    return out;
  }
  const harness::NestedOps nested = recording::nested_ops();
  harness::UnitInputOptions options;
  options.crate_dir = request.crate_dir;
  options.count = request.cases;
  // `options` holds only a pointer, so `nested` must live until the inputs have been generated.
  options.nested = &nested;
  // The loop keeps the whole returned object alive because `cases` is a member of it, so its
  // inputs can be moved out.
  for (harness::CaseInput& input :
       harness::generate_unit_inputs(options, manifest, round_input_seed(base, round),
                                     state.recorded)
           .cases)
    out.emplace_back(std::move(input));
  return out;
}

}  // namespace

std::uint64_t round_input_seed(std::uint64_t base_seed, std::uint64_t round) {
  // Only the sum counts: seed 7 in round 1 draws the same as seed 8 in round 0. Setting bit 8 also
  // means the result is never below 256.
  return harness::splitmix_next(base_seed + round) | 0x100;
}

// Gives the lines that guide which inputs are worth keeping. An empty result turns guiding off:
// the language's driver does not support it, no coverage was recorded, or nothing is left to
// reach.
recording::UnreachedLines recording_unreached_lines(const fs::path& crate_dir,
                                                    const model::Manifest& manifest) {
  if (!harness::driver_row(manifest.language).guided) return {};
  const std::optional<json::Value> coverage = recording::read_recorded_coverage(crate_dir);
  if (!coverage) return {};
  recording::UnreachedLines unreached = recording::unreached_lines(*coverage, manifest);
  // Takes away what the coverage folder and earlier kept cases already reached, so that an input
  // is not kept again for the same line.
  if (!unreached.empty()) {
    recording::remove_reached_lines(unreached, recording::coverage_dir(crate_dir), manifest);
    recording::remove_kept_reached_lines(unreached, crate_dir);
  }
  return unreached;
}

// Returns the recorded case lines and the port's outcome on them. `reaching` may be null; it is
// filled only when there are unreached lines to look for.
std::pair<std::string, model::DiffOutcome> run_fuzz_round(
    const FuzzRequest& request, const model::Manifest& manifest,
    std::span<const json::Value> inputs, const recording::UnreachedLines& unreached,
    std::string* reaching) {
  const fs::path work = recording::work_dir(request.crate_dir);
  // Created before the drivers run, so the work files are removed on a throw as well as on a
  // return.
  const RoundWorkFiles cleanup(work);
  // The lists of the round replace the set-aside ones; an earlier round's must not count.
  std::error_code ignored;
  fs::remove(recording::timed_out_path(request.crate_dir), ignored);
  fs::remove(recording::dropped_path(request.crate_dir), ignored);

  harness::RecordRequest record;
  record.crate_dir = request.crate_dir;
  record.node_args = request.node_args;
  record.resolve_from = request.resolve_from;
  record.sandbox = request.sandbox;
  // Declared outside the block so that the file object lives through the recording call, which is
  // given its path.
  std::optional<recording::UnreachedFile> unreached_file;
  if (reaching != nullptr && !unreached.empty()) {
    unreached_file.emplace(request.crate_dir, unreached);
    record.unreached = unreached_file->path();
  }
  const fs::path recorded = harness::record_with_driver(record, manifest, inputs);
  std::string text;
  if (unreached_file) {
    recording::MarkedRecording marked = recording::take_reach_marks_in_file(recorded);
    *reaching = recording::reaching_lines(marked);
    // Moved out only after `reaching_lines` has seen the recording whole.
    text = std::move(marked.text);
  } else {
    // A recording that cannot be read counts as empty and ends the round just below.
    text = paths::try_read_file(recorded).value_or("");
  }
  // With no case to compare the port is not started. The empty outcome adds nothing to the totals,
  // and the caller counts the inputs as unrecorded.
  if (parseable_case_lines(text).empty()) return {std::move(text), model::DiffOutcome{}};

  const nanoseconds per_case = harness::case_timeout();
  harness::DiffRequest diff;
  diff.crate_dir = request.crate_dir;
  diff.node_args = request.node_args;
  model::DiffOutcome outcome = with_context(
      [&] { return harness::diff_command_driver(diff); },
      [&] {
        return fmt::format(
            "running the port on {} inputs not in the recording (a port that loops on one is "
            "stopped after {}s)",
            inputs.size(), std::chrono::duration_cast<std::chrono::seconds>(per_case).count());
      });
  outcome = effective_loosening(diff, std::move(outcome));
  return {std::move(text), std::move(outcome)};
}

void run_fuzz_rounds(const FuzzRequest& request, const model::Manifest& manifest,
                     FuzzState& state) {
  harness::FuzzOutcome& totals = state.outcome;
  // Listed up front in manifest order, so an export that draws no fresh input still appears with
  // zeros.
  if (totals.functions.empty())
    for (const model::ExportedFn& fn : manifest.exports)
      totals.functions.push_back(harness::FuzzFunction{.name = fn.name});
  while (true) {
    if (process::current_call_cancelled()) bail("fuzz was stopped: the call was cancelled");
    // Numbers start at 0, and empty rounds count too; otherwise the next round would repeat the
    // same seed and draw the same inputs.
    const std::uint64_t round = totals.rounds++;

    std::vector<json::Value> fresh;
    for (json::Value& input : round_inputs(request, manifest, state, round)) {
      // The insertion succeeds only for a key not seen before, which drops repeats of the
      // recording, of earlier rounds and within this round. The key stays even if the input cannot
      // be recorded, so it is not tried again.
      if (state.known_keys.insert(harness::case_input_key(input)).second)
        fresh.push_back(std::move(input));
    }
    if (fresh.empty()) {
      // Counts over the whole run: a round with fresh inputs does not reset it.
      ++state.empty_rounds;
      if (budget_spent(state, request.time)) return;
      if (state.empty_rounds >= kMaxEmptyRounds) {
        // Set only when time was left, so the report can tell running out of inputs from running
        // out of time.
        totals.exhausted = true;
        return;
      }
      continue;
    }

    const auto round_start = std::chrono::steady_clock::now();
    std::string reaching;
    auto [text, diff] = run_fuzz_round(request, manifest, fresh, state.unreached, &reaching);
    std::unordered_set<std::string> reaching_set;
    if (!reaching.empty()) {
      for (const auto& [line, value] : parseable_case_lines(reaching))
        reaching_set.emplace(line);
      // What the kept inputs reached is reached from now on.
      const recording::UnreachedLines before = state.unreached;
      // `before` is copied first because this call removes the newly reached lines from the state.
      recording::remove_reached_lines(state.unreached, recording::coverage_dir(request.crate_dir),
                                      manifest);
      for (const auto& [file, lines] : before) {
        const auto left = state.unreached.find(file);
        for (const std::uint64_t line : lines)
          if (left == state.unreached.end() || !left->second.contains(line))
            state.kept_reached[file].insert(line);
      }
    }
    state.longest_round =
        std::max<nanoseconds>(state.longest_round, std::chrono::steady_clock::now() - round_start);
    state.generated += fresh.size();
    for (const json::Value& input : fresh)
      if (harness::FuzzFunction* entry = fuzz_function(totals, input)) ++entry->fresh;
    const std::vector<std::pair<std::string_view, json::Value>> lines = parseable_case_lines(text);
    for (const auto& [line, value] : lines) {
      harness::FuzzFunction* entry = fuzz_function(totals, value);
      // A case has `ok` when the original returned; one that threw counts as fresh but not as
      // returned.
      if (entry != nullptr && value.find("ok") != nullptr) ++entry->returned;
    }
    if (lines.empty()) state.unrecorded += fresh.size();
    // The round began by deleting this list, so it holds this round's entries alone and adding it
    // up counts nothing twice.
    totals.dropped += harness::count_dropped_except_unfit(request.crate_dir);
    totals.cases += diff.total;
    totals.passed += diff.passed;
    totals.failed += diff.failed;
    for (std::string& name : diff.missing) {
      if (std::find(totals.missing.begin(), totals.missing.end(), name) == totals.missing.end())
        totals.missing.push_back(std::move(name));
    }

    std::unordered_set<std::string> mismatch_keys;
    // Taken from all mismatches, before the loop further down moves some away and stops at its
    // limit. A case can therefore be kept though its mismatch is not listed.
    for (const json::Value& m : diff.mismatches)
      mismatch_keys.insert(harness::args_kwargs_key(m.find("fn"), m.find("args")));
    for (const auto& [line, value] : lines) {
      bool keep = request.keep == KeepCases::All;
      if (request.keep == KeepCases::Mismatches) {
        for (const std::string& key : harness::case_argument_slots(value))
          keep = keep || mismatch_keys.contains(key);
      }
      // Reaching a new line keeps a case whatever the keep mode. Lines are matched by their exact
      // text, and one already kept as a mismatch still counts in `coverage_kept`.
      if (reaching_set.contains(std::string(line))) {
        ++totals.coverage_kept;
        keep = true;
      }
      if (!keep) continue;
      state.kept_text.append(line);
      state.kept_text += '\n';
      ++totals.kept;
    }
    for (json::Value& m : diff.mismatches) {
      if (totals.mismatches.size() >= kFuzzMismatches) break;
      totals.mismatches.push_back(std::move(m));
    }
    if (no_time_for_a_round(state, request.time)) return;
  }
}

// Writes `current` plus `kept` without reading the file again, so `current` must be its content at
// that moment or later changes are lost.
void append_kept_cases(const fs::path& cases_file, std::string_view current, std::string_view kept,
                       const std::vector<recording::EnvPair>& environment) {
  if (kept.empty()) return;
  const std::vector<recording::SecretFinding> found =
      recording::find_secret_values(kept, environment);
  // A single finding refuses all kept cases. The message gives variable names and function labels,
  // as in "My_Token (in leak)", and not the values.
  if (!found.empty()) {
    std::vector<std::string> entries;
    for (const recording::SecretFinding& finding : found)
      entries.push_back(fmt::format("{} (in {})", finding.name, fmt::join(finding.labels, ", ")));
    bail(
        "the kept cases held the value of {}, and {} is meant to be committed: nothing was "
        "appended. Run `fuzz` without those variables (`env -u NAME zelvane fuzz ...`), or "
        "change the functions or inputs that return them",
        fmt::join(entries, "; "), recording::kCasesFile);
  }
  std::string text(current);
  // Without this the last recorded case and the first kept one would share a line and neither
  // would parse. An empty recording gets no leading blank line.
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  text += kept;
  // The file is replaced as a whole, so an interrupted write does not leave half a recording.
  with_file_context(FileAction::Writing, cases_file,
                    [&] { paths::write_file_atomically(cases_file, text); });
}

// Reads the timed-out and dropped lists from the crate, so it has to be called before the user's
// own lists are put back over them.
std::string nothing_recorded_error(const fs::path& crate_dir, std::uint64_t inputs,
                                   std::uint64_t seed) {
  return fmt::format(
      "{} input{} generated, and none could be recorded ({} timed out in the original, {} could "
      "not be recorded: its result could not be encoded, or it ended the run): nothing was "
      "compared, so this is not a pass (seed {}, replay with --held-out-seed {}). Raise "
      "ZELVANE_CASE_TIMEOUT (seconds), or check that the original runs",
      inputs, inputs == 1 ? " was" : "s were",
      recording::count_timed_out(recording::work_dir(crate_dir)),
      harness::count_dropped_except_unfit(crate_dir), seed, seed);
}

}  // namespace zelvane::diffing
