// The outcome of a record run as the driver left it: the recorded lines counted per function and
// as errors, and the inputs the original ran too long on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/common/result_records.h"
#include "json/value.h"

namespace zelvane::harness {

/// Reads `cases_file` and `<crate>/.zelvane/timed-out.json` into a `RecordOutcome`: `path`,
/// `cases`, `errors`, `per_function` and `timed_out`, with `traps`, `regex_functions` and
/// `coverage` as given. Throws the parse error of the first recorded line that is not JSON, and
/// the read error of the cases file.
RecordOutcome read_driver_results(const std::filesystem::path& crate_dir,
                                  const std::filesystem::path& cases_file, std::uint64_t traps,
                                  std::vector<std::string> regex_functions,
                                  std::optional<json::Value> coverage);

/// `read_driver_results` with the bytes of `cases_file` read already as `text`.
RecordOutcome driver_results_from_text(const std::filesystem::path& crate_dir,
                                       const std::filesystem::path& cases_file,
                                       std::string_view text, std::uint64_t traps,
                                       std::vector<std::string> regex_functions,
                                       std::optional<json::Value> coverage);

}  // namespace zelvane::harness
