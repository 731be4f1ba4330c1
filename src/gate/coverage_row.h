// The gate's "coverage" row: every export of the unit (each function, each class and each of its
// methods) has a recorded case, unless the repository's obligations decisions waive it; the
// recorded coverage of the original rides along.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gate/report.h"
#include "json/value.h"
#include "model/manifest.h"

namespace zelvane::gate {

/// The recorded cases of a cases.jsonl text in file order: the lines that parse as JSON objects.
/// Never fails.
std::vector<json::Value> read_case_lines(std::string_view text);

/// The obligation ids that the `[[waive]]` tables of `<root>/rust/obligations-decisions.toml`
/// list; none when the file is missing. Throws the decisions reader's error for a file that
/// cannot be read or does not hold, with every problem of the file.
std::set<std::string> waived_obligation_ids(const std::filesystem::path& root);

/// The "coverage" row; always a row, never fails.
Check check_coverage(const std::filesystem::path& crate_dir, const model::Manifest& manifest);

}  // namespace zelvane::gate
