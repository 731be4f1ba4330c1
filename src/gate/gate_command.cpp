/*
 * Turns the parsed command line into gate options, runs the gate once and prints the report in one
 * of three forms. The toolchain note and the exit code are then derived from the same report.
 */
#include "gate/gate_command.h"

#include "base/console.h"
#include "gate/gate_run.h"
#include "gate/report_forms.h"
#include "json/write.h"
#include "process/live_progress.h"
#include "process/rust_toolchains.h"

namespace zelvane::gate {

void note_rust_version_refusal(std::string_view failures) {
  if (const std::optional<std::string> note = process::rust_version_note_for(failures))
    print_err(*note + "\n");
}

int gate_command(const cli::Gate& command) {
  const GateOptions options{
      .held_out_cases = command.held_out_cases,
      .held_out_seed = command.held_out_seed,
      .accept_known_diffs = command.accept_known_diffs,
      .accept_smaller_recording = command.accept_smaller_recording,
      .accept_dropped = command.accept_dropped,
      .accept_errors_only = command.accept_errors_only,
      .progress = {.json_events = command.json_events, .live_rows = process::live_progress_on()},
  };
  const GateReport report = run_gate(command.crate_dir, command.node_args, options);
  // Event output wins when both JSON flags are set. The gate sends its rows as events while it
  // runs, through options.progress, which leaves the closing result line for here.
  if (command.json_events) {
    print_out(gate_result_line(report));
  } else if (command.json) {
    print_out(json::to_pretty_string(gate_report_to_json(report)) + "\n");
  } else {
    print_out(print_gate_report(report));
  }
  // Only failed rows are joined, so the text of a passing row cannot bring up the toolchain note.
  std::string failures;
  for (const Check& check : report.checks) {
    if (!check.passed) failures += check.detail + "\n";
  }
  note_rust_version_refusal(failures);
  return report.passed ? 0 : 1;
}

}  // namespace zelvane::gate
