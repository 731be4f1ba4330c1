/*
 * Turns one held-out run into a gate row. check_held_out settles the cases that need no run, times
 * the run, hands the accepted known differences back, and leaves the differing and the reaching
 * inputs in the work folder. held_out_row then only formats: it reads the counts and lists of the
 * outcome and touches no file, so it can be called with a made-up outcome. The commands it prints
 * name the files that check_held_out writes, and both take those paths from the same two
 * functions.
 */
#include "gate/held_out_row.h"

#include <fmt/format.h>

#include <span>
#include <unordered_set>

#include "base/error.h"
#include "diffing/report_helpers.h"
#include "json/write.h"
#include "paths/atomic_write.h"
#include "process/probes.h"
#include "process/shell_words.h"
#include "recording/case_files.h"
#include "recording/known_diffs.h"

namespace zelvane::gate {
namespace {

// The fix starts empty; only the row for differences or missing exports fills it in afterwards.
Check row(bool passed, std::string detail) {
  return Check{.name = "held-out", .passed = passed, .detail = std::move(detail), .fix = {}};
}

// The lines of an `--inputs` file that call the failed inputs again: "fn", "args" and a
// non-empty "kwargs" of each, once each.
std::string failure_lines(std::span<const json::Value> failures) {
  std::string text;
  std::unordered_set<std::string> seen;
  // An entry without a text "fn" or an array "args" is skipped, since no call can be written from
  // it. Other fields, such as the expected and actual results, are dropped.
  for (const json::Value& failure : failures) {
    if (!failure.is_object()) continue;
    const json::Value* fn = failure.find("fn");
    const json::Value* args = failure.find("args");
    if (fn == nullptr || !fn->is_string() || args == nullptr || !args->is_array()) continue;
    json::Object line{{"fn", *fn}, {"args", *args}};
    const json::Value* kwargs = failure.find("kwargs");
    // An empty "kwargs" is left out, so a call with an empty object and the same call with none
    // give the same text and count as one.
    if (kwargs != nullptr && kwargs->is_object() && !kwargs->as_object().empty())
      line.insert_or_assign("kwargs", *kwargs);
    std::string written = json::to_string(json::Value(std::move(line)));
    // Duplicates are found by comparing the written line, and the first one keeps its place, so
    // the order of the failures is kept.
    if (seen.insert(written).second) text += written + "\n";
  }
  return text;
}

}  // namespace

std::filesystem::path held_out_failures_path(const std::filesystem::path& crate_dir) {
  return recording::work_dir(crate_dir) / "held-out-failed.jsonl";
}

std::filesystem::path held_out_reaching_path(const std::filesystem::path& crate_dir) {
  return recording::work_dir(crate_dir) / "held-out-reaching.jsonl";
}

// The cases are tried in order: nothing was tried, something differs or an export is missing,
// everything matches, and last, everything passes but some differences were accepted. The optional
// pieces of text are built first and stay empty when they do not apply, so the formats below can
// append them unconditionally.
Check held_out_row(const std::filesystem::path& crate_dir, const HeldOutSettings& settings,
                   const diffing::HeldOutOutcome& outcome, std::chrono::duration<double> elapsed) {
  const double secs = elapsed.count();
  const std::string left =
      outcome.left_out == 0
          ? std::string()
          : fmt::format("; {} generated input{} outside the declared parameter types left out",
                        outcome.left_out, outcome.left_out == 1 ? "" : "s");
  const std::string acc = outcome.accepted == 0
                              ? std::string()
                              : fmt::format(", {} accepted as known differences in {}",
                                            outcome.accepted, recording::kKnownDiffsFile);
  const std::uint64_t tried = outcome.fresh + outcome.perturbed;
  const std::uint64_t differ = outcome.fresh_failed + outcome.perturbed_failed;
  // The path goes into commands meant to be pasted into a shell, so a folder such as `my crate`
  // has to come out quoted.
  const std::string crate = process::quote_program_for_shell(crate_dir);
  // The flags bring their own leading space, which is why the formats below put them straight
  // after the previous word.
  const std::string flags = diffing::node_arg_flags(settings.node_args);
  // Inputs that reached lines no recorded case ran: recorded, the next gates check those lines.
  std::string reaching;
  if (!outcome.reaching.empty()) {
    const std::size_t n = outcome.reaching.size();
    reaching = fmt::format(
        "; {} of them {} lines of the original no recorded case ran: `zelvane record {} --inputs "
        "{}{}` adds {} to the recording",
        n, n == 1 ? "reaches" : "reach", crate,
        process::quote_program_for_shell(held_out_reaching_path(crate_dir)), flags,
        n == 1 ? "it" : "them");
  }
  if (tried == 0) {
    return row(true, fmt::format("nothing new to try ({:.1f}s): every input it generated is "
                                 "already in the recording, so only the recorded cases were "
                                 "checked{}",
                                 secs, left));
  }
  if (differ != 0 || !outcome.missing.empty()) {
    std::vector<std::string> described;
    for (const json::Value& failure : outcome.failures)
      described.push_back(diffing::describe_held_out_case(failure));
    // The first failure is printed as the shortest without any sorting here, so the order of
    // outcome.failures matters. With no failures the row is about missing exports, and the time is
    // given on the first line as well.
    std::string detail =
        !described.empty()
            ? fmt::format(
                  "{} of {} inputs the recording does not hold differ from the original; "
                  "shortest: {}",
                  differ, tried, described.front())
            : fmt::format("missing exports: {} ({:.1f}s)", fmt::join(outcome.missing, ", "), secs);
    detail += fmt::format(
        "\n{} of {} fresh and {} of {} perturbed inputs differ{} (seed {}, "
        "{:.1f}s){}",
        outcome.fresh_failed, outcome.fresh, outcome.perturbed_failed, outcome.perturbed, acc,
        outcome.seed, secs, left);
    detail += reaching;
    // Starts at 1 because the headline already shows entry 0, and stops after entry 4. Seven
    // failures therefore give one headline and four "also" lines, while the counts above still say
    // 7.
    for (std::size_t i = 1; i < described.size() && i <= 4; ++i)
      detail += fmt::format("\nalso: {}", described[i]);
    Check failed = row(false, std::move(detail));
    // The inputs that differed, fresh and perturbed alike, are in the work folder: recording
    // them keeps them all, where a fuzz run of the seed would draw the fresh ones alone.
    const std::string inputs = process::quote_program_for_shell(held_out_failures_path(crate_dir));
    // The seed comes from the outcome, because the one in the settings is optional and may be
    // unset. The case count is repeated beside it so that the replay asks for the same number of
    // inputs.
    failed.fix = fmt::format(
        "make the port compute what the original computes: it matches the recorded cases and "
        "not these inputs, which are drawn again on every gate. Replay this draw with `zelvane "
        "gate {} --held-out-seed {} --held-out-cases {}{}`; `zelvane record {} --inputs {}{}` "
        "adds the inputs that differed to the recording",
        crate, outcome.seed, settings.cases, flags, crate, inputs, flags);
    return failed;
  }
  if (outcome.accepted == 0) {
    return row(true,
               fmt::format("{} fresh and {} perturbed inputs match the original (seed {}, "
                           "{:.1f}s){}{}",
                           outcome.fresh, outcome.perturbed, outcome.seed, secs, left, reaching));
  }
  // The counts are unsigned, so the comparison keeps the subtraction from wrapping round to a huge
  // number. With 4 fresh and 2 perturbed inputs and 2 accepted, 4 match.
  const std::uint64_t matched = tried > outcome.accepted ? tried - outcome.accepted : 0;
  return row(true, fmt::format("{} fresh and {} perturbed inputs, {} match the original{} (seed "
                               "{}, {:.1f}s){}{}",
                               outcome.fresh, outcome.perturbed, matched, acc, outcome.seed, secs,
                               left, reaching));
}

// The early returns and the error path leave `known_used` as the caller passed it; only a finished
// run replaces its contents. Being switched off or skipped for the language passes the row.
Check check_held_out(const std::filesystem::path& crate_dir, const HeldOutSettings& settings,
                     std::vector<json::Value>& known_used) {
  if (settings.cases == 0) {
    return row(true,
               "off (--held-out-cases 0): only the recorded cases were checked, and a port that "
               "matches them but not other inputs passes");
  }
  if (std::optional<std::string> reason =
          diffing::kwargs_language_error(settings.language, settings.kind)) {
    return row(true, fmt::format("skipped: {}", *reason));
  }
  const auto start = std::chrono::steady_clock::now();
  diffing::HeldOutOutcome outcome;
  try {
    outcome = diffing::run_held_out_check({.seed = settings.seed,
                                           .crate_dir = crate_dir,
                                           .node_args = settings.node_args,
                                           .cases = settings.cases});
  } catch (const Error& e) {
    // A run that throws still gives a failing row with the time it took, so an Error from the run
    // does not end the gate.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return row(false,
               fmt::format("{} ({:.1f}s)", process::last_lines(e.render()), elapsed.count()));
  }
  // Taken before the files are written, so the time in the row covers the run alone.
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  known_used = outcome.known_diffs;
  // Failing to write the file is tolerated, because the result of the run is already known and
  // must still be reported.
  if (!outcome.failures.empty()) {
    try {
      paths::write_file_atomically(held_out_failures_path(crate_dir),
                                   failure_lines(outcome.failures));
    } catch (const Error&) {
      // The row still names the seed that draws them again.
    }
  }
  if (!outcome.reaching.empty()) {
    try {
      paths::write_file_atomically(held_out_reaching_path(crate_dir),
                                   failure_lines(outcome.reaching));
    } catch (const Error&) {
      // The row still names the seed that draws them again.
    }
  }
  return held_out_row(crate_dir, settings, outcome, elapsed);
}

}  // namespace zelvane::gate
