/*
 * Runs the drift check and turns its outcome into console output and an exit code. The
 * one-argument `drift_command` supplies the program's own replay and cargo build as callbacks and
 * hands over to the two-argument one, which also accepts scripted steps. Text and JSON are two
 * renderings of the same outcome, so the exit code does not depend on the form printed.
 */
#include "app_drift/drift_command.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app_replay/app_replay.h"
#include "app_replay/front_door_build.h"
#include "app_replay/replay_command.h"
#include "base/console.h"
#include "base/error.h"
#include "base/text.h"
#include "case_files/app_outcomes_json.h"
#include "json/write.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;

// An empty list leaves no title behind, so a title in the text means at least one case follows it.
void append_list(std::string& text, std::string_view title,
                 const std::vector<model::Drifted>& drifted) {
  if (drifted.empty()) return;
  text += fmt::format("{}:\n", title);
  for (const model::Drifted& d : drifted) {
    text += fmt::format("- {}: {} ({})\n", d.case_, fmt::join(d.fields, ", "), d.verdict);
  }
}

}  // namespace

std::string drift_outcome_text(const model::DriftOutcome& outcome) {
  std::string text = fmt::format(
      "{}; build: {}\n", plural(outcome.cases, "case"),
      outcome.build ? fmt::format("{}", fmt::join(*outcome.build, " ")) : std::string("none"));
  if (const std::string noise = order_noise_line(outcome.order_noise); !noise.empty())
    text += noise + "\n";
  append_list(text, "Changed upstream", outcome.changed);
  append_list(text, "Port failures", outcome.failing);
  if (!outcome.new_.empty()) {
    text += "New examples, not recorded:\n";
    for (const std::string& example : outcome.new_)
      text += fmt::format("- {}\n", example);
  }
  // Decided by the flag and not by the lists above being empty, so this line agrees with the exit
  // code.
  if (!outcome.drifted) text += "No drift.\n";
  text += fmt::format("Report: {}\n", display_path(outcome.report));
  return text;
}

int drift_command(const cli::app::Drift& command, const DriftSteps& steps) {
  const model::DriftOutcome outcome =
      app_drift({.timeout = command.timeout, .root = command.repo, .build = command.build}, steps);
  if (command.json) {
    print_out(json::to_pretty_string(drift_outcome_json(outcome)) + "\n");
  } else {
    print_out(drift_outcome_text(outcome));
  }
  // Exit code 1 means that drift was found; an error from `app_drift` leaves as an exception
  // before anything is printed.
  return outcome.drifted ? 1 : 0;
}

int drift_command(const cli::app::Drift& command) {
  const DriftSteps steps{
      .replay =
          [](std::optional<std::uint64_t> timeout, const fs::path& root,
             const std::optional<std::string>& build, const OrderNoise& unordered) {
            return app_replay({.root = root,
                               .build = build,
                               .timeout = timeout,
                               .port = {},
                               .case_ = {},
                               .unordered = {unordered.begin(), unordered.end()}});
          },
      .build_app =
          [](const fs::path& root) {
            const fs::path crate = root / "rust" / "app";
            return cargo_build_app_binary(crate, crate / "target");
          },
  };
  return drift_command(command, steps);
}

}  // namespace zelvane::app_record
