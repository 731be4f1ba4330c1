/*
 * Runs one replay and turns its outcome into terminal output and an exit code. The options are
 * copied into a ReplayOptions, one of two replay functions produces the outcome, and the outcome
 * is printed either as JSON or line by line. The text form is first built as a list of lines, so
 * it can be checked without capturing output.
 */
#include "app_replay/replay_command.h"

#include <fmt/format.h>

#include <span>
#include <utility>

#include "app_replay/app_replay.h"
#include "base/console.h"
#include "base/error.h"
#include "base/numbers.h"
#include "base/text.h"
#include "case_files/app_outcomes_json.h"
#include "diffing/diff_command.h"
#include "json/print.h"

namespace zelvane::app_record {

namespace {

// Caps the listed failures only; the rest are counted, so 22 failures give 20 lines and "- ... and
// 2 more".
constexpr std::size_t kFailuresShown = 20;

}  // namespace

std::string order_noise_line(
    std::span<const std::pair<std::string, std::vector<std::string>>> order_noise) {
  if (order_noise.empty()) return "";
  std::vector<std::string> named;
  // A case "a" with the fields stdout and stderr is named "a (stdout, stderr)".
  for (const auto& [name, fields] : order_noise)
    named.push_back(fmt::format("{} ({})", name, join(fields, ", ")));
  return fmt::format(
      "Order noise: {}: the original printed the recorded lines in another order, and the order "
      "changed again when it ran once more, so it is not fixed and they passed in any order",
      join(named, ", "));
}

std::vector<std::string> replay_outcome_lines(const model::ReplayOutcome& outcome) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("{}/{} cases passed", outcome.passed, outcome.total));
  if (outcome.fallback)
    lines.push_back(fmt::format("Fallback rate: {}% ({}/{})",
                                display_f64(outcome.fallback->rate * 100, 1),
                                outcome.fallback->cases, outcome.fallback->total));
  // An empty string means no order noise, and skipping it keeps a blank line out of the output.
  if (const std::string noise = order_noise_line(outcome.order_noise); !noise.empty())
    lines.push_back(noise);
  // Gets the full failure count, not the capped one.
  for (std::string& line : diffing::group_summary_lines(outcome.groups, outcome.failures.size()))
    lines.push_back(std::move(line));
  for (std::size_t i = 0; i < outcome.failures.size() && i < kFailuresShown; ++i) {
    const model::Failure& failure = outcome.failures[i];
    std::vector<std::string> fields;
    for (const model::Problem& problem : failure.problems)
      fields.push_back(problem.field);
    lines.push_back(fmt::format("- {}: {}", failure.case_, join(fields, ", ")));
  }
  if (outcome.failures.size() > kFailuresShown)
    lines.push_back(fmt::format("- ... and {} more", outcome.failures.size() - kFailuresShown));
  lines.push_back(fmt::format("Report: {}", display_path(outcome.report)));
  return lines;
}

int replay_command(const cli::app::Replay& command) {
  ReplayOptions options;
  options.root = command.repo;
  options.build = command.build;
  options.timeout = command.timeout;
  options.port = command.port;
  options.case_ = command.case_;
  const model::ReplayOutcome outcome =
      command.redact ? replay_group_and_report(options) : replay_and_report(options);
  if (command.json) {
    print_json(replay_outcome_json(outcome));
  } else {
    for (const std::string& line : replay_outcome_lines(outcome))
      print_out(line + "\n");
  }
  // The exit code follows the failure list, not passed against total, and is the same for JSON and
  // text.
  return outcome.failures.empty() ? 0 : 1;
}

}  // namespace zelvane::app_record
