/*
 * Diffs the crates of a library's wired units and folds the results into one replay outcome.
 * check_app_unit_bindings selects the units and diffs them one after another; each result goes to
 * add_unit_diff, or to add_unit_diff_error when the diff throws. Both add to the same outcome, so
 * its totals and failures grow in unit order. The fallback is worked out last, from the state
 * alone and not from the diffs.
 */
#include "app_replay/unit_bindings.h"

#include <algorithm>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "diffing/at.h"
#include "diffing/compare.h"
#include "diffing/report_helpers.h"
#include "json/write.h"
#include "process/command.h"
#include "process/process.h"
#include "process/shell_words.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

namespace {

std::string join_with_commas(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items)
    out += (out.empty() ? "" : ", ") + item;
  return out;
}

// Leaves args empty; a caller that has arguments adds them afterwards.
model::Failure one_problem_failure(std::string name, std::string field, std::string detail,
                                   std::optional<model::At> at) {
  model::Failure failure;
  failure.case_ = std::move(name);
  failure.problems.push_back(model::Problem{std::move(field), std::move(detail), std::move(at)});
  return failure;
}

model::At simple_at(std::string channel, std::string kind) {
  model::At at;
  at.channel = std::move(channel);
  at.kind = std::move(kind);
  return at;
}

// An absent key and a JSON null both read as "null" in the diff.
std::string compact_or_null(const json::Value* value) {
  return value == nullptr ? std::string("null") : json::to_string(*value);
}

// Accepts a mismatch of any shape, since each one must still show up as a failure: without a
// usable function name the case is called "?", and absent values read as null.
model::Failure mismatch_failure(const std::string& unit, const json::Value& mismatch) {
  const json::Value* fn = mismatch.is_object() ? mismatch.find("fn") : nullptr;
  const std::string name = fn != nullptr && fn->is_string() ? fn->as_string() : "?";
  std::optional<model::At> at;
  if (const json::Value* raw = mismatch.is_object() ? mismatch.find("at") : nullptr) {
    // A position that cannot be read costs only the position; the mismatch itself is still
    // reported. One that was read but has an empty channel is placed under "result", like the
    // problem's field.
    try {
      at = diffing::at_from_value(*raw);
      if (at->channel.empty()) at->channel = "result";
    } catch (const Error&) {
      at.reset();
    }
  }
  const json::Value* expected = mismatch.is_object() ? mismatch.find("expected") : nullptr;
  const json::Value* actual = mismatch.is_object() ? mismatch.find("actual") : nullptr;
  model::Failure failure = one_problem_failure(
      unit + ": " + name, "result",
      "- " + compact_or_null(expected) + "\n+ " + compact_or_null(actual) + "\n", std::move(at));
  // Arguments that are not a list are left out. Strings keep their JSON quotes, so [1,"x"] becomes
  // the two words 1 and "x" with quotes.
  if (const json::Value* args = mismatch.is_object() ? mismatch.find("args") : nullptr;
      args != nullptr && args->is_array()) {
    for (const json::Value& arg : args->as_array())
      failure.args.push_back(json::to_string(arg));
  }
  return failure;
}

}  // namespace

void cargo_build_quiet(const fs::path& crate_dir, const std::optional<fs::path>& target_dir) {
  process::Command cargo("cargo");
  cargo.arg("build").arg("--quiet").arg("--manifest-path").arg(crate_dir / "Cargo.toml");
  cargo.current_dir(crate_dir);
  if (target_dir) cargo.set_env("CARGO_TARGET_DIR", *target_dir);
  // The added context is for a call that throws. A cargo that ran and exited with an error comes
  // back as a status and is handled below.
  const process::CapturedOutput output =
      with_context([&] { return process::run_with_capture(cargo, process::kLongRunTimeout); },
                   [] { return std::string("running cargo"); });
  if (!output.status.success())
    bail("cargo build in {} failed:\n{}", display_path(crate_dir), output.stderr);
}

void add_unit_diff_error(model::ReplayOutcome& outcome, const WiredUnit& unit,
                         const fs::path& crate_dir, const std::string& error) {
  // A unit that could not be diffed counts as one case that did not pass, however many cases its
  // recording holds.
  outcome.total += 1;
  outcome.failures.push_back(one_problem_failure(unit.name, "replay",
                                                 error + "\n(build it first: zelvane build " +
                                                     process::quote_path_for_shell(crate_dir) +
                                                     ")\n",
                                                 simple_at("replay", "no response")));
}

void add_unit_diff(model::ReplayOutcome& outcome, const WiredUnit& unit,
                   const model::DiffOutcome& diff) {
  outcome.passed += diff.passed;
  outcome.total += diff.total;
  // Mismatches do not raise the total again: 6 of 10 passed with four mismatches stays 6/10.
  for (const json::Value& mismatch : diff.mismatches)
    outcome.failures.push_back(mismatch_failure(unit.name, mismatch));
  // All missing exports together make one extra case. It raises the total but not passed, so the
  // numbers show the failure.
  if (!diff.missing.empty()) {
    outcome.total += 1;
    outcome.failures.push_back(one_problem_failure(
        unit.name + ": api", "exports", "missing: " + join_with_commas(diff.missing) + "\n",
        simple_at("exports", "missing key")));
  }
  for (const model::BatchDiff& batch : diff.batches) {
    // A batch without an error or failed checks is skipped and not counted as a passed case
    // either.
    if (!batch.error && batch.failed == 0 && batch.rank_failed == 0) continue;
    outcome.total += 1;
    outcome.failures.push_back(one_problem_failure(unit.name + ": batch " + batch.index, "batch",
                                                   diffing::format_batch_diff_line(batch) + "\n",
                                                   std::nullopt));
  }
}

model::Fallback library_fallback(const State& state) {
  model::Fallback fallback;
  for (const ApiUnit& api : state.api) {
    const WiredUnit* wired = nullptr;
    for (const WiredUnit& unit : state.units)
      if (unit.unit && *unit.unit == api.unit) {
        wired = &unit;
        break;
      }
    for (const std::string& name : api.exports) {
      // Without a wired unit all exports fall back; with one, only those in its kept list do.
      if (wired == nullptr ||
          std::find(wired->kept.begin(), wired->kept.end(), name) != wired->kept.end())
        fallback.names.push_back(api.unit + ": " + name);
    }
    fallback.total += api.exports.size();
  }
  fallback.cases = fallback.names.size();
  // The divisor is at least 1, so an API without exports gives a rate of 0 instead of dividing
  // zero by zero. Two of three exports give about 0.67.
  fallback.rate = static_cast<double>(fallback.cases) /
                  static_cast<double>(std::max<std::uint64_t>(fallback.total, 1));
  return fallback;
}

model::ReplayOutcome check_app_unit_bindings(const fs::path& root, const State& state,
                                             const std::optional<std::string>& case_) {
  const fs::path app_dir = root / "rust" / "app";
  model::ReplayOutcome outcome;
  outcome.build = {"the units' bindings"};
  outcome.report = app_dir / "replay-report.md";
  // These pointers refer to elements of state.units, which stays unchanged for the whole call.
  std::vector<const WiredUnit*> units;
  for (const WiredUnit& unit : state.units)
    if (!case_ || unit.name == *case_) units.push_back(&unit);
  // Only a requested name can be refused; a state with no wired units and no name gives an outcome
  // with zero cases.
  if (case_ && units.empty()) {
    std::vector<std::string> names;
    for (const WiredUnit& unit : state.units)
      names.push_back(unit.name);
    bail("no case named {}; the cases are: {}", *case_, join_with_commas(names));
  }
  for (const WiredUnit* unit : units) {
    // Unit paths are relative to the app folder, and "../calc-rs" is kept in that form, so
    // messages show it too.
    const fs::path crate_dir = app_dir / unit->path;
    harness::DiffRequest request;
    request.crate_dir = crate_dir;
    model::DiffOutcome diff;
    // Catching the error for each unit lets the remaining units still be diffed.
    try {
      diff = diffing::diff_crate_locked(request);
    } catch (const Error& error) {
      add_unit_diff_error(outcome, *unit, crate_dir, error.render());
      continue;
    }
    add_unit_diff(outcome, *unit, diff);
  }
  // Covers the whole API even when only one unit was selected.
  outcome.fallback = library_fallback(state);
  return outcome;
}

}  // namespace zelvane::app_record
