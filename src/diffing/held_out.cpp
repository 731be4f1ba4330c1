/*
 * Tests a port on inputs its recording does not hold, then puts the recording back as it was. The
 * main function takes the recording lock, gathers generated inputs and small changes to recorded
 * ones, and runs them all as a single fuzz round. That round writes into the crate's recording
 * files, so a snapshot is taken before it and restored after it, even when the round reports an
 * error. One set of input keys passes through every step that makes inputs, which keeps out
 * recorded cases and repeats. The remaining functions word messages: why a port is not fuzzed, and
 * what a failing case looks like.
 */
#include "diffing/held_out.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>
#include <map>
#include <system_error>
#include <unordered_set>

#include "base/error.h"
#include "base/utf8.h"
#include "bridge/manifest.h"
#include "diffing/fuzz_command.h"
#include "diffing/fuzz_rounds.h"
#include "diffing/report_helpers.h"
#include "front_end/common/unit_walk.h"
#include "harness/common/protocol.h"
#include "harness/diff_driver.h"
#include "harness/inputs/case_keys.h"
#include "harness/inputs/declared_types.h"
#include "harness/inputs/function_counts.h"
#include "harness/inputs/unit_inputs.h"
#include "json/read.h"
#include "json/write.h"
#include "paths/file_io.h"
#include "recording/case_files.h"
#include "recording/known_diffs.h"
#include "recording/record.h"
#include "recording/recording_lock.h"

namespace zelvane::diffing {
namespace {

namespace fs = std::filesystem;

// Separate salts give the stock and wide changes different random streams from the same seed.
// Changing one changes which inputs an already reported seed produces.
constexpr std::uint64_t kPerturbSalt = 0x5EED0FC0DE;
constexpr std::uint64_t kWidePerturbSalt = 0x5EED0F1DE5;
// An attempt can be lost to arguments that cannot be changed or to an input already known, so
// several are allowed for each input wanted.
constexpr std::uint64_t kAttemptsPerInput = 8;

std::vector<json::Value> recorded_values(std::string_view text) {
  std::vector<json::Value> out;
  for (auto& [line, value] : parseable_case_lines(text))
    out.push_back(std::move(value));
  return out;
}

harness::DeclaredTypes declared_types(const model::Manifest& manifest) {
  harness::DeclaredTypes table;
  std::map<std::string, std::vector<model::TypeDecl>> by_file;
  for (const model::ExportedFn& fn : manifest.exports) {
    auto [it, added] = by_file.try_emplace(fn.file);
    // Each source file is read and parsed once, for its first export. The entry is in place before
    // parsing, so a file that fails is not tried again and its functions are declared with no
    // collected types.
    if (added) {
      const std::string text =
          paths::read_text_file(manifest.root / fs::path(fn.file)).value_or("");
      try {
        it->second = ts::collect_unit_types(manifest.root, fn.file, text);
      } catch (const Error&) {
        // A file that does not parse declares nothing.
      }
    }
    table[fn.name] = harness::declared_function(fn.params, it->second);
  }
  return table;
}

// Changes one named argument of `kw` whose name is a parameter; none when none can change.
std::optional<json::Object> mutate_kwargs(const json::Object& kw,
                                          const std::vector<model::Param>& params,
                                          std::uint64_t& state) {
  // `named` and `values` are filled together in parameter order, so position i in the changed
  // array belongs to `named[i]`.
  std::vector<model::Param> named;
  json::Array values;
  for (const model::Param& param : params) {
    if (const json::Value* v = kw.find(param.name)) {
      named.push_back(param);
      values.push_back(*v);
    }
  }
  std::optional<json::Array> changed = harness::mutate_one_argument(values, named, state);
  if (!changed) return std::nullopt;
  // Starting from a copy keeps the keyword arguments that match no parameter.
  json::Object out = kw;
  for (std::size_t i = 0; i < named.size(); ++i)
    out.insert_or_assign(named[i].name, (*changed)[i]);
  return out;
}

// For each exported function, picks recorded cases at random and changes one argument in each. It
// adds the key of every input it makes to `known`, so later calls avoid them too. It can return
// fewer than `cases` inputs per function, and none for a function without a recorded case that
// fits its declared types.
std::vector<json::Value> perturbed_inputs(const model::Manifest& manifest,
                                          const std::vector<json::Value>& recorded,
                                          const harness::DeclaredTypes& table, std::uint64_t seed,
                                          std::uint64_t cases,
                                          std::unordered_set<std::string>& known,
                                          harness::Mutation mutation = harness::Mutation::Stock) {
  std::vector<json::Value> out;
  // The state runs on from one function to the next, so the inputs of a function also depend on
  // the exports before it.
  std::uint64_t state = harness::splitmix_next(
      seed ^ (mutation == harness::Mutation::Wide ? kWidePerturbSalt : kPerturbSalt));
  // Capped at the largest value, because a product that wrapped round could be tiny and stop the
  // loop early. Normally 10 cases allow 80 attempts.
  const std::uint64_t attempts =
      cases > std::numeric_limits<std::uint64_t>::max() / kAttemptsPerInput
          ? std::numeric_limits<std::uint64_t>::max()
          : cases * kAttemptsPerInput;
  for (const model::ExportedFn& fn : manifest.exports) {
    std::vector<const json::Value*> candidates;
    for (const json::Value& value : recorded) {
      // Pointers into `recorded` avoid copying cases; they stay valid because the vector is not
      // changed here.
      if (harness::case_fn_name(value) == fn.name &&
          harness::case_fits_declared_types(table, fn.name, value))
        candidates.push_back(&value);
    }
    if (candidates.empty()) continue;
    const std::string module = utf8_lossy((manifest.root / fs::path(fn.file)).string());
    std::uint64_t made = 0;
    for (std::uint64_t attempt = 0; attempt < attempts && made < cases; ++attempt) {
      const json::Value& candidate = *candidates[harness::draw(state) % candidates.size()];
      json::Array args = candidate.find("args")->as_array();
      const json::Value* kw = harness::non_empty_kwargs(candidate);
      std::optional<json::Object> new_kw;
      if (kw != nullptr) new_kw = kw->as_object();
      // Positional arguments are tried first, and keyword arguments only when none of those can
      // change. A new input thus differs from its source on one side only, and the other is
      // carried over as recorded.
      if (std::optional<json::Array> changed =
              harness::mutate_one_argument(args, fn.params, state, mutation)) {
        args = std::move(*changed);
      } else if (kw != nullptr) {
        new_kw = mutate_kwargs(kw->as_object(), fn.params, state);
        if (!new_kw) continue;
      } else {
        continue;
      }
      json::Object input{{"fn", fn.name}, {"module", module}, {"args", std::move(args)}};
      if (new_kw) input.insert_or_assign("kwargs", std::move(*new_kw));
      json::Value value(std::move(input));
      // A known input uses up an attempt but does not count towards `cases`.
      if (!known.insert(harness::case_input_key(value)).second) continue;
      out.push_back(std::move(value));
      ++made;
    }
  }
  return out;
}

}  // namespace

// Order matters here: the checks that can refuse the run come before the lock, and the snapshot
// comes before the round. Errors of the round are held back until the recording is restored.
HeldOutOutcome run_held_out_check(const HeldOutRequest& given) {
  if (given.crate_dir.empty()) bail("cannot make an empty path absolute");
  const fs::path crate_dir = fs::absolute(given.crate_dir);
  const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
  recording::require_original_in_place(manifest, "compare the port with");
  harness::check_built_library(crate_dir, manifest);
  if (given.cases == 0) bail("held-out cases must be at least 1");

  // Held until the function returns. It is declared before the copy guard, so it is destroyed
  // after it, and the guard's cleanup still runs under the lock.
  std::optional<recording::RecordingLockGuard> lock =
      recording::lock_recording_for_change(crate_dir);
  recording::check_recording_file(recording::cases_path(crate_dir));
  RestoreCopyGuard copy(crate_dir);
  recording::save_fuzz_restore_copy(crate_dir);

  HeldOutOutcome outcome;
  // Stored in the outcome so that a drawn seed can be reported and given again.
  outcome.seed = given.seed ? *given.seed : draw_fuzz_seed();
  // A recording that cannot be read counts as empty: nothing is known, and there is nothing to
  // perturb.
  const std::string text = paths::try_read_file(recording::cases_path(crate_dir)).value_or("");
  const std::vector<json::Value> recorded = recorded_values(text);
  std::unordered_set<std::string> known;
  for (const json::Value& value : recorded)
    known.insert(harness::case_input_key(value));

  // The options keep a pointer to this, so it must outlive the call that generates the inputs.
  const harness::NestedOps nested = recording::nested_ops();
  harness::UnitInputOptions options;
  options.crate_dir = crate_dir;
  options.count = given.cases;
  options.nested = &nested;
  const harness::UnitInputs generated =
      harness::generate_unit_inputs(options, manifest, round_input_seed(outcome.seed, 0), recorded);
  const harness::DeclaredTypes table = declared_types(manifest);

  std::vector<json::Value> inputs;
  std::unordered_set<std::string> fresh_keys;
  for (const harness::CaseInput& input : generated.cases) {
    // Only inputs with a function name and an argument array can be checked against the declared
    // types; others pass through unchecked. Those that do not fit are counted as left out, not
    // run.
    const json::Value* fn = input.find("fn");
    const json::Value* args = input.find("args");
    if (fn != nullptr && fn->is_string() && args != nullptr && args->is_array() &&
        !harness::args_fit_function(table, fn->as_string(), args->as_array())) {
      ++outcome.left_out;
      continue;
    }
    json::Value value(input);
    std::string key = harness::case_input_key(value);
    // The key is copied into `known` and then moved into `fresh_keys`, which later tells generated
    // inputs from perturbed ones.
    if (!known.insert(key).second) continue;
    fresh_keys.insert(std::move(key));
    inputs.push_back(std::move(value));
  }
  // Runs after the generated keys are in `known`, so an input made both ways counts as fresh. The
  // wide pass below asks for half as many plus one: 10 cases give 6, and 1 still gives 1.
  for (json::Value& value :
       perturbed_inputs(manifest, recorded, table, outcome.seed, given.cases, known))
    inputs.push_back(std::move(value));
  // Then wider changes, after the inputs the seed gave before: steps, doubling and redraws of
  // numbers, and characters put in, doubled or dropped.
  for (json::Value& value : perturbed_inputs(manifest, recorded, table, outcome.seed,
                                             given.cases / 2 + 1, known, harness::Mutation::Wide))
    inputs.push_back(std::move(value));
  // Nothing has touched the recording yet, so there is nothing to restore; the outcome carries
  // just the seed and the left-out count.
  if (inputs.empty()) return outcome;

  const RecordingSnapshot snapshot = take_recording_snapshot(crate_dir);
  FuzzRequest round;
  round.crate_dir = crate_dir;
  round.node_args = given.node_args;
  std::optional<std::pair<std::string, model::DiffOutcome>> result;
  std::optional<Error> failure;
  // Read before the round, which records over the files this is worked out from.
  const recording::UnreachedLines unreached = recording_unreached_lines(crate_dir, manifest);
  std::string reaching;
  try {
    result = run_fuzz_round(round, manifest, inputs, unreached, &reaching);
    // A round that recorded no case is treated as a failure, since zero mismatches would otherwise
    // look like a pass.
    if (recorded_values(result->first).empty())
      failure = Error(nothing_recorded_error(crate_dir, inputs.size(), outcome.seed));
  } catch (const Error& e) {
    failure = e;
  }
  // Runs whether or not the round failed. If restoring fails, the saved copy is kept so the
  // recording can still be recovered, and this error is thrown in place of the round's own.
  try {
    put_recording_back(snapshot, crate_dir);
  } catch (const Error&) {
    copy.keep();
    throw;
  }
  // Past this point `result` is set, because the round either filled it or left a failure.
  if (failure) throw *failure;

  const model::DiffOutcome& diff = result->second;
  std::unordered_set<std::string> mismatch_keys;
  for (const json::Value& m : diff.mismatches)
    mismatch_keys.insert(harness::args_kwargs_key(m.find("fn"), m.find("args")));
  // One case can hold several argument slots, and a mismatch in any of them fails it. It still
  // adds one to the failed count, however many slots mismatch.
  for (const json::Value& value : recorded_values(result->first)) {
    bool failed = false;
    for (const std::string& key : harness::case_argument_slots(value))
      failed = failed || mismatch_keys.contains(key);
    const bool fresh = fresh_keys.contains(harness::case_input_key(value));
    // Anything not among the generated keys counts as perturbed, so the two totals add up to the
    // recorded cases.
    ++(fresh ? outcome.fresh : outcome.perturbed);
    if (failed) ++(fresh ? outcome.fresh_failed : outcome.perturbed_failed);
  }
  outcome.accepted = diff.accepted;
  // Lists the known differences that this run did not report as stale. Entries that cannot be
  // parsed are skipped, so the list may be shorter than the file.
  if (outcome.accepted > 0) {
    for (const recording::KnownDiff& entry : recording::read_known_diffs(crate_dir)) {
      json::Value summary;
      try {
        summary = recording::parse_known_diff_entry(entry);
      } catch (const Error&) {
        continue;
      }
      if (std::find(diff.stale_known.begin(), diff.stale_known.end(), summary) ==
          diff.stale_known.end())
        outcome.known_diffs.push_back(std::move(summary));
    }
  }
  outcome.reaching = recorded_values(reaching);
  outcome.failures = diff.mismatches;
  // The stable sort keeps failures that compare equal in the order the comparison reported them.
  std::stable_sort(outcome.failures.begin(), outcome.failures.end(), shorter_args_first);
  outcome.missing = diff.missing;
  return outcome;
}

// An empty result means fuzzing applies. A fuzzed language is still turned down when its binding
// is wasm-bindgen, which is why the message names both the language and the binding.
std::optional<std::string> kwargs_language_error(Language language, model::BindingKind binding) {
  if (facts_of(language).fuzzed && binding != model::BindingKind::Wasm) return std::nullopt;
  std::string_view word;
  switch (binding) {
    case model::BindingKind::Napi:
      word = "napi-rs";
      break;
    case model::BindingKind::Wasm:
      word = "wasm-bindgen";
      break;
    case model::BindingKind::Pyo3:
      word = "PyO3";
      break;
    case model::BindingKind::CAbi:
      word = "the C ABI";
      break;
    case model::BindingKind::Ffi:
      word = "a JSON dispatcher";
      break;
  }
  std::vector<std::string_view> fuzzed;
  for (const LanguageFacts& row : kLanguageFacts) {
    if (row.fuzzed) fuzzed.push_back(row.display_name);
  }
  std::string names;
  for (std::size_t i = 0; i < fuzzed.size(); ++i) {
    // Three names read "A, B and C" and two read "A and B".
    if (i > 0) names += i + 1 == fuzzed.size() ? " and " : ", ";
    names += fuzzed[i];
  }
  return fmt::format(
      "fuzz is only tested for {} ports that are not bound by wasm-bindgen, and this one is {} "
      "({}); the recorded cases are the only inputs checked",
      names, display_name(language), word);
}

// Accepts a failure of any shape: one that is not an object gives "(): expected null, got null".
// With fn "add", args [1,2], expected 3 and actual 4 it gives "add(1, 2): expected 3, got 4".
std::string describe_held_out_case(const json::Value& failure) {
  const json::Value* fn = failure.is_object() ? failure.find("fn") : nullptr;
  const json::Value* args = failure.is_object() ? failure.find("args") : nullptr;
  std::vector<std::string> items;
  if (args != nullptr && args->is_array()) {
    for (const json::Value& arg : args->as_array())
      items.push_back(json::to_string(arg));
  }
  const auto compact = [&](std::string_view key) {
    const json::Value* v = failure.is_object() ? failure.find(key) : nullptr;
    return v != nullptr ? json::to_string(*v) : std::string("null");
  };
  return fmt::format("{}({}): expected {}, got {}",
                     fn != nullptr && fn->is_string() ? fn->as_string() : std::string(),
                     fmt::join(items, ", "), compact("expected"), compact("actual"));
}

}  // namespace zelvane::diffing
