// The gate's "coverage" row: every export of the unit (each function, each class and each of its
// methods) has a recorded case, unless the repository's obligations decisions waive it; the
// recorded coverage of the original rides along.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gate/report.h"
#include "json/value.h"
#include "model/manifest.h"

namespace zelvane::gate {

/// The recorded cases of a cases.jsonl text in file order: the lines that parse as JSON objects.
/// Never fails.
std::vector<json::Value> read_case_lines(std::string_view text);

/// The names the recorded cases give a case to: functions, classes and "{class}.{method}".
struct CaseEvidence {
  std::set<std::string> functions;
  std::set<std::string> classes;
  std::set<std::string> methods;

  /// Takes one recorded case.
  void add(const json::Value& recorded);
  /// Takes one line of cases.jsonl as `read_case_lines` reads it: a line that does not parse as
  /// a JSON object is no case.
  void add_line(std::string_view line);
};

/// The exports of `manifest` without a recorded case, as (obligation id, display name), in the
/// order functions, then each class followed by its methods. The id is "export:{file}#{name}",
/// the file with "/" separators and a method named "{class}.{method}".
std::vector<std::pair<std::string, std::string>> unit_evidence_for_gate(
    const model::Manifest& manifest, const CaseEvidence& evidence);
std::vector<std::pair<std::string, std::string>> unit_evidence_for_gate(
    const model::Manifest& manifest, const std::vector<json::Value>& cases);

/// The obligation ids that the `[[waive]]` tables of `<root>/rust/obligations-decisions.toml`
/// list; none when the file is missing. Throws the decisions reader's error for a file that
/// cannot be read or does not hold, with every problem of the file.
std::set<std::string> waived_obligation_ids(const std::filesystem::path& root);

/// The "coverage" row; always a row, never fails.
Check check_coverage(const std::filesystem::path& crate_dir, const model::Manifest& manifest);

}  // namespace zelvane::gate
