/*
 * Runs a shadow session for the command line and turns what it reports into text. The command
 * copies its arguments into the options of the proxy run, prints a line for each event while that
 * run is going on, and afterwards prints either one JSON value or the summary lines. The two text
 * builders return their text and print nothing, so they can be checked without capturing output.
 */
#include "app_shadow/shadow_proxy_command.h"

#include <fmt/format.h>

#include "base/console.h"
#include "base/error.h"
#include "base/text.h"
#include "diffing/diff_command.h"
#include "json/print.h"
#include "process/shell_words.h"

namespace zelvane::app_record {

std::string shadow_event_line(const std::string& build, const ShadowEvent& event) {
  if (const auto* listening = std::get_if<ShadowListening>(&event))
    return fmt::format("Shadowing on http://{}: answers come from the original, `{}` is compared\n",
                       listening->address.text(), build);
  // std::get throws when the variant holds something else, so a further kind of event needs a
  // branch of its own above.
  const model::Failure& failure = std::get<ShadowMismatch>(event).failure;
  std::vector<std::string> fields;
  for (const model::Problem& problem : failure.problems)
    fields.push_back(problem.field);
  return fmt::format("- {}: {}\n", failure.case_, join(fields, ", "));
}

std::vector<std::string> shadow_outcome_lines(const AppShadowOutcome& outcome) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("{}/{} requests matched", outcome.matched, outcome.requests));
  for (std::string& line : diffing::group_summary_lines(outcome.groups, outcome.mismatches.size()))
    lines.push_back(std::move(line));
  if (!outcome.mismatches.empty()) {
    lines.push_back(fmt::format("Log: {}", display_path(outcome.log)));
    if (outcome.inputs) {
      const std::string inputs = display_path(*outcome.inputs);
      // The path appears twice: plain for reading, and quoted inside the command so that it can be
      // pasted into a shell.
      lines.push_back(fmt::format("Kept: {} (`zelvane app record --inputs {}` makes them cases)",
                                  inputs, process::quote_for_user_shell(inputs)));
    }
  }
  return lines;
}

int shadow_proxy_command(const cli::app::Shadow& command) {
  ShadowOptions options;
  options.repo = command.repo;
  options.build = command.build;
  options.listen = command.listen;
  options.upstream = command.upstream;
  options.requests = command.requests;
  options.timeout = command.timeout;
  options.keep = command.keep;
  const ShadowEvents events = [&](const ShadowEvent& event) {
    // With JSON output the events are dropped, which leaves the outcome as the one thing this
    // command prints.
    if (!command.json) print_out(shadow_event_line(command.build, event));
  };
  const AppShadowOutcome outcome = app_shadow_proxy(options, events);
  if (command.json) {
    print_json(app_shadow_outcome_json(outcome));
  } else {
    for (const std::string& line : shadow_outcome_lines(outcome))
      print_out(line + "\n");
  }
  return outcome.mismatches.empty() ? 0 : 1;
}

}  // namespace zelvane::app_record
