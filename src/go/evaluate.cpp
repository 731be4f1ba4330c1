/*
 * Turns the current state of a port into a verdict. evaluate_port refreshes and builds the crate,
 * replays the recording and hands the outcome to judge_diff, and it runs the gate only when that
 * finds nothing to report. The first stage that fails ends the evaluation, with its text in
 * `failures` and a stage for the caller. Progress goes separately into `steps`, which the caller
 * owns and shares between repeated evaluations.
 */
#include "go/evaluate.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/error.h"
#include "base/text.h"
#include "bridge/manifest.h"
#include "bridge/refresh_command.h"
#include "diffing/at.h"
#include "diffing/batch/batch_mismatch.h"
#include "diffing/compare.h"
#include "diffing/mismatch_texts.h"
#include "diffing/report_helpers.h"
#include "gate/gate_run.h"
#include "go/handoff.h"
#include "harness/build_port.h"
#include "json/write.h"

namespace zelvane::go {
namespace {

// Caps the groups, the mismatches and the mismatches per batch written into a failure text, which
// may end up in an agent's prompt.
constexpr std::size_t kDescribed = 5;

bool batch_fails(const model::BatchDiff& batch) {
  return batch.error.has_value() || batch.failed > 0 || batch.rank_failed > 0;
}

// `passed` includes the accepted cases, so 10 passed with 2 accepted gives 8. The comparison keeps
// the unsigned subtraction from wrapping.
std::uint64_t exact_matches(const model::DiffOutcome& outcome) {
  return outcome.passed > outcome.accepted ? outcome.passed - outcome.accepted : 0;
}

// The heading promises the largest group first, but nothing is sorted here: `groups` must arrive
// in that order. With 7 groups the heading says 7 and the first 5 are described.
std::string group_lines(const std::vector<model::Group>& groups) {
  std::string out =
      fmt::format(" {}, most cases first:", plural(groups.size(), "distinct difference"));
  for (std::size_t i = 0; i < groups.size() && i < kDescribed; ++i) {
    const model::Group& group = groups[i];
    out += fmt::format("\n- {} ({}, id {})\n  example: {}", diffing::format_group_where(group),
                       plural(group.cases, "case"), group.id, json::to_string(group.example));
    if (const json::Value* at = group.example.is_object() ? group.example.find("at") : nullptr) {
      try {
        out += fmt::format("\n  {}", diffing::format_position(diffing::at_from_value(*at)));
      } catch (const Error&) {
        // An "at" that is no position adds no line.
      }
    }
  }
  return out;
}

// When the recorded cases match and only batches fail, the batch lines stand alone; a sentence
// about 0 differing cases would distract from the real failure.
std::string difference_text(const model::DiffOutcome& outcome,
                            const std::vector<std::string>& batch_lines) {
  const bool cases_match = outcome.failed == 0 && outcome.missing.empty();
  if (cases_match && !batch_lines.empty()) return join(batch_lines, "\n");
  // Counted from the total and not from `failed`, so a case that neither passed nor failed still
  // counts as differing: 10 in total with 7 passed gives 3.
  const std::uint64_t differ = outcome.total > outcome.passed ? outcome.total - outcome.passed : 0;
  std::string text = fmt::format("{} of {} recorded cases differ", differ, outcome.total);
  if (!outcome.missing.empty())
    text += fmt::format("; missing from Rust: {}", join(outcome.missing, ", "));
  text += ".";
  if (!outcome.groups.empty()) {
    text += group_lines(outcome.groups);
  } else {
    text += " First mismatches:\n";
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < outcome.mismatches.size() && i < kDescribed; ++i)
      shown.push_back(json::to_string(outcome.mismatches[i]));
    text += join(shown, "\n");
  }
  if (!batch_lines.empty()) text += "\n" + join(batch_lines, "\n");
  return text;
}

}  // namespace

std::string gate_summary(std::size_t failing) {
  if (failing == 0) return "gate passed";
  if (failing == 1) return "gate: 1 check fails";
  return fmt::format("gate: {} checks fail", failing);
}

// With 10 of 10 passed and 2 of them accepted this reads `8/10 cases match exactly, 2 accepted`,
// so accepted cases are not taken for matches.
std::string diff_step_text(const model::DiffOutcome& outcome) {
  if (outcome.accepted > 0) {
    return fmt::format(
        "diff: {}/{} cases match exactly, {} accepted as known differences (known-diffs.jsonl)",
        exact_matches(outcome), outcome.total, outcome.accepted);
  }
  return fmt::format("diff: {}/{} cases match", outcome.passed, outcome.total);
}

// Returns nothing only when the recording has cases, none failed or is missing, no batch fails and
// no known difference is in use. An empty recording falls through to the failure at the end,
// because no case has shown a match.
std::optional<PortEvaluation> judge_diff(const std::filesystem::path& crate_dir,
                                         const model::DiffOutcome& outcome) {
  const bool batches_fail =
      std::any_of(outcome.batches.begin(), outcome.batches.end(), batch_fails);
  const std::uint64_t total = outcome.total;
  if (!batches_fail && outcome.failed == 0 && outcome.missing.empty() && total > 0) {
    // A set, since several batches may use the same entry: {0, 2} and {2} give 2 entries, not 3.
    std::set<std::size_t> used;
    for (const model::BatchDiff& batch : outcome.batches)
      used.insert(batch.used_known_diffs.begin(), batch.used_known_diffs.end());
    const std::uint64_t accepted = outcome.accepted;
    const std::uint64_t also = used.size();
    if (accepted == 0 && also == 0) return std::nullopt;
    std::string also_text;
    if (also == 1) {
      also_text = "; the custom batch index checks also accept 1 entry from it";
    } else if (also > 1) {
      also_text =
          fmt::format("; the custom batch index checks also accept {} entries from it", also);
    }
    PortEvaluation evaluation;
    // The suggested limit is the larger count, not the sum: 3 accepted cases and 5 entries used by
    // batches give `--accept-known-diffs 5`.
    evaluation.failures.push_back(fmt::format(
        "{} of {} cases are accepted as known differences (known-diffs.jsonl{}), not matches: "
        "`go` does not switch a unit on over them. Make the port match, or read the entries and "
        "run `zelvane gate` with `--accept-known-diffs {}` and `enable` yourself. Do not create "
        "or edit known-diffs.jsonl.",
        accepted, total, also_text, std::max(accepted, also)));
    evaluation.total = total;
    evaluation.matched = exact_matches(outcome);
    evaluation.stage = GoStage::Mismatch;
    return evaluation;
  }

  std::vector<std::string> batch_lines;
  bool not_generated = false;
  bool only_errors = true;
  for (const model::BatchDiff& batch : outcome.batches) {
    if (!batch_fails(batch)) continue;
    // This failure is recognized by the wording of the error alone, so a change to that message
    // has to be made here too.
    if (batch.error && batch.error->find("not generated by zelvane") != std::string::npos)
      not_generated = true;
    if (!batch.error) only_errors = false;
    batch_lines.push_back(diffing::format_batch_diff_line(batch));
    for (std::size_t i = 0; i < batch.mismatches.size() && i < kDescribed; ++i)
      batch_lines.push_back("  " + diffing::describe_batch_mismatch(batch.mismatches[i]));
  }
  PortEvaluation evaluation;
  evaluation.failures.push_back(difference_text(outcome, batch_lines));
  evaluation.total = total;
  evaluation.matched = outcome.passed;
  if (not_generated) {
    evaluation.next = fmt::format(
        "Move or rename `{}/tests/zelvane_batch.rs` so custom batch index checks can run, then run "
        "the same `zelvane go` again. The unit stays off.",
        display_path(crate_dir));
    // Ends the run even with agent rounds left: the file in the way has to be moved first.
    evaluation.final = true;
    evaluation.stage = GoStage::GateFailed;
  } else if (outcome.failed == 0 && outcome.missing.empty() && total > 0 && batches_fail &&
             only_errors) {
    // Here the cases match and the failing batches all report errors instead of mismatches, so the
    // text asks to resolve the error, not to change the port.
    evaluation.next =
        "Resolve the batch index check error above, then run the same `zelvane go` again. The "
        "unit stays off.";
    evaluation.stage = GoStage::GateFailed;
  } else {
    evaluation.stage = GoStage::Mismatch;
  }
  return evaluation;
}

PortEvaluation evaluate_port(const std::filesystem::path& crate_dir,
                             std::vector<std::string>& steps) {
  const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
  if (!manifest.batches.empty()) {
    // A failed refresh or build is returned as a failure, so the caller can hand it to an agent.
    // Errors from the manifest, the replay or the gate pass through as exceptions.
    try {
      bridge::refresh_crate(crate_dir);
    } catch (const Error& error) {
      push_step(steps, "refresh failed");
      PortEvaluation evaluation;
      evaluation.failures.push_back(fmt::format("`zelvane refresh` fails:\n{}", error.render()));
      evaluation.stage = GoStage::GateFailed;
      return evaluation;
    }
  }
  std::filesystem::path library;
  try {
    library = harness::build_crate(crate_dir);
  } catch (const Error& error) {
    push_step(steps, "the build failed");
    PortEvaluation evaluation;
    evaluation.failures.push_back(fmt::format("The build fails:\n{}", error.render()));
    evaluation.stage = GoStage::GateFailed;
    return evaluation;
  }
  const model::DiffOutcome outcome = diffing::diff_crate_locked({.crate_dir = crate_dir});
  push_step(steps, diff_step_text(outcome));
  if (std::optional<PortEvaluation> failed = judge_diff(crate_dir, outcome)) return *failed;

  // The gate would build the same sources and replay the same cases again: it reports these.
  gate::GateOptions options;
  options.held_out_cases = 50;
  options.prior_build = gate::PriorBuild{.library = library, .replay = outcome};
  const gate::GateReport report = gate::run_gate(crate_dir, {}, options);
  PortEvaluation evaluation;
  evaluation.failures = diffing::format_failed_gate_checks(report.checks);
  // A gate that did not pass never lets the unit on, even with no failing row to name.
  if (!report.passed && evaluation.failures.empty())
    evaluation.failures.push_back(
        fmt::format("the gate did not pass: {}", join(report.failed, ", ")));
  // Counted after the fallback line above, so a gate that failed without a named row reads `gate:
  // 1 check fails` and not `gate passed`.
  push_step(steps, gate_summary(evaluation.failures.size()));
  evaluation.total = outcome.total;
  evaluation.matched = outcome.passed;
  // On success the stage stays unset; the caller takes the empty `failures` as the pass.
  if (!evaluation.failures.empty()) evaluation.stage = GoStage::GateFailed;
  return evaluation;
}

}  // namespace zelvane::go
