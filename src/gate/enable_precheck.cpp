/*
 * Gathers the sentences that refuse or inform a switch-on. The recorded cases are verified first,
 * when there are some, then rows are made from the port's source and the failed ones flattened
 * into sentences. The escape-hatch note is added last, which the test relies on when it reads the
 * final note.
 */
#include "gate/enable_precheck.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "codegen/common/port_scan.h"
#include "gate/literals_check.h"
#include "gate/recording_rows.h"
#include "gate/runtime_check.h"
#include "gate/source_group.h"
#include "gate/tests_baseline.h"
#include "harness/common/protocol.h"
#include "paths/crate_layout.h"
#include "paths/guarded_read.h"
#include "recording/error_paths.h"
#include "recording/verification.h"

namespace zelvane::gate {

Precheck enable_precheck(const std::filesystem::path& crate_dir, const model::Manifest& manifest,
                         bool check_each_function) {
  Precheck out;
  std::error_code ec;
  // A crate without a case file skips verification and the shrink test instead of failing. With
  // the error_code overload, a path that cannot be examined counts as absent rather than throwing.
  if (std::filesystem::exists(paths::CrateLayout(crate_dir).cases(), ec)) {
    const recording::Verification verification = recording::verify_recording(
        crate_dir, manifest,
        {.accept_dropped = {}, .require_case_per_export = check_each_function});
    out.failures = verification.problems;
    out.notes = verification.notes;
    const std::optional<TestCounts> baseline = read_tests_baseline(crate_dir);
    // With 120 cases saved and 1 now the switch is refused; 120 and 120 is fine. A baseline
    // without a recorded count compares nothing.
    if (baseline && baseline->recorded_cases && *baseline->recorded_cases > verification.cases) {
      out.failures.push_back(fmt::format(
          "the recording shrank: {} cases at the last passing gate, {} now: run `zelvane gate {}` "
          "(with --accept-smaller-recording if that is meant)",
          *baseline->recorded_cases, verification.cases, harness::shell_quote_path(crate_dir)));
    }
  }
  std::vector<Check> rows;
  if (std::optional<Check> literals = check_literals(crate_dir, manifest)) {
    rows.push_back(std::move(*literals));
  }
  rows.push_back(check_runtime(crate_dir, manifest));
  // Switching on function by function leaves the placeholders in the original.
  std::vector<std::string> left_in_original;
  if (!check_each_function) {
    if (const std::optional<std::string> port =
            paths::read_regular_file(crate_dir / "src" / "port.rs", paths::FinalLink::Follow))
      left_in_original = codegen::stubbed_functions(manifest, *port);
  }
  // The list stays empty when each function is checked or src/port.rs cannot be read, so no
  // function is then passed as still left in the original.
  rows.push_back(recording::check_error_paths_in_port(crate_dir, manifest, left_in_original));
  for (const Check& row : rows) {
    // Passed rows leave no trace, because a Precheck carries sentences and not rows.
    if (!row.passed) out.failures.push_back(fmt::format("{}: {}", row.name, row.detail));
  }
  if (std::optional<std::string> note = app_calls_note(crate_dir, manifest)) {
    out.notes.push_back(std::move(*note));
  }
  if (std::optional<std::string> note = escape_hatch_note(crate_dir)) {
    out.notes.push_back(std::move(*note));
  }
  return out;
}

}  // namespace zelvane::gate
