// The evidence rules of the export and error-path families over the recorded calls of the unit
// crates, and the gate's list of a crate's exports that no recorded call exercises.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/manifest.h"
#include "obligations/evidence/evidence.h"
#include "obligations/evidence/unit_crates.h"
#include "obligations/ledger.h"

namespace zelvane::obligations::evidence {

/// The error type and the message of a statement that raises an error with a message literal.
struct ErrorStatement {
  std::string error_type;
  std::string message;
};

/// One error-path obligation with its statement, or the reason it cannot be read.
struct ErrorPathEntry {
  std::string id;
  std::string detail;
  std::variant<ErrorStatement, std::string> statement;
};

/// The context of the unit rules, built once per evidence run.
struct UnitEvidence {
  std::vector<BridgeCrate> units;
  /// (site file, function name) to the error paths there, in ledger order.
  std::map<std::pair<std::string, std::string>, std::vector<ErrorPathEntry>> error_paths;
  /// A recorded error given as text reads `Type: message` (a Python exception).
  bool error_text_names_type = false;
};

UnitEvidence unit_evidence(std::vector<BridgeCrate> units, const Ledger& ledger);

/// Reads `raise E("message")` or `throw new E('message')`; otherwise the reason it cannot.
std::variant<ErrorStatement, std::string> parse_error_statement(std::string_view text);

/// The cases that call an export obligation (rules "unit-fn", "unit-class", "unit-method"), or
/// why none does.
RuleOutcome export_rule(const UnitEvidence& evidence, const Obligation& obligation);
/// The cases that fail with exactly an error path's message (rule "error-message"), or why none
/// does.
RuleOutcome error_path_rule(const UnitEvidence& evidence, const Obligation& obligation);

/// One export of a crate that no recorded case exercises.
struct UnexercisedExport {
  std::string id;    // "export:{file}#{name}"
  std::string name;  // a method as "{class}.{method}"
};

/// The exports of `manifest` that no line of `lines` exercises: functions, then each class
/// followed by its methods.
std::vector<UnexercisedExport> unit_evidence_for_gate(const model::Manifest& manifest,
                                                      const std::vector<NumberedCase>& lines);

}  // namespace zelvane::obligations::evidence
