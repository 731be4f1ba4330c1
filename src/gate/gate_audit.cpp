/*
 * Writes a finished gate run to the audit log and looks there for an earlier pass. The reader
 * matches the "gate" change and the gate result that the writer sets, so the two must change
 * together.
 */
#include "gate/gate_audit.h"

#include <utility>

#include "base/error.h"
#include "ledgers/audit_entries.h"
#include "ledgers/audit_log.h"
#include "recording/comparison_summary.h"

namespace zelvane::gate {

void audit_gate_entry(const std::filesystem::path& crate_dir, const GateReport& report) {
  auto prepared = ledgers::prepare_crate_entry(crate_dir);
  if (!prepared) return;
  auto& [root, entry] = *prepared;
  entry.command = "gate";
  entry.change = "gate";
  ledgers::GateResult result;
  result.passed = report.passed;
  result.checks = report.checks.size();
  for (const Check& check : report.checks) {
    // Tested before passed, because a skipped row can carry passed = true as well: fmt passed and
    // advisories skipped must count 1 passed of 2, not 2.
    if (check.skipped) {
      result.skipped.push_back(check.name);
    } else if (check.passed) {
      ++result.checks_passed;
    } else {
      result.failed.push_back(check.name);
    }
  }
  entry.gate = std::move(result);
  entry.cases = report.behavior;
  entry.notes = report.notes;
  const std::string comparison = recording::comparison_summary(report.comparison);
  // A default Loosening gives the text of an unloosened comparison, so a note is added just when
  // this run's text differs from it.
  if (comparison != recording::comparison_summary(Loosening{})) {
    entry.notes.push_back(comparison);
  }
  ledgers::finish_and_append_entry(root, std::move(entry));
}

bool passed_gate_before(const std::filesystem::path& crate_dir, const std::string& crate_name) {
  try {
    for (const ledgers::Entry& entry : ledgers::read_audit_log(crate_dir).entries) {
      if (entry.change == "gate" && entry.crate == crate_name && entry.gate && entry.gate->passed) {
        return true;
      }
    }
  } catch (const Error&) {
    // An audit log that cannot be read tells nothing.
  }
  return false;
}

}  // namespace zelvane::gate
