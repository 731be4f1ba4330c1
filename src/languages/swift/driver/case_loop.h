// The Swift case loop: runs a compiled Swift driver over cases in batches, watching its progress
// file, restarting it after the case it crashed on (a trap) or hung on (timed out).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/value.h"
#include "process/exit_status.h"

namespace zelvane::harness {

/// The outcome of one case.
struct SwiftCaseResult {
  enum class Kind : std::uint8_t { Result, Skipped, Trap, TimedOut };
  Kind kind = Kind::Skipped;
  /// The driver's result object without `i` (Result), or the trap's message (Trap, a string).
  json::Value value;
};

/// The number on the last line of the progress file; none when it cannot be read, has no line
/// or its last line is not an unsigned decimal number.
std::optional<std::uint64_t> read_progress_index(const std::filesystem::path& path);

/// "{label} failed ({status}):\n{the last `lines` non-blank lines of stderr}"; none for exit 0.
std::optional<Error> swift_failure_error(std::string_view label, const process::ExitStatus& status,
                                         std::string_view stderr_text, std::size_t lines = 30);

/// Runs `driver` over `cases`; one result per case, in case order. Throws the failure of a batch
/// no case can be blamed for, "{label} timed out before starting a case", the errors of making
/// the sandbox (with `sandbox`, the driver runs confined as process/sandbox.h says) and
/// the start and file errors.
std::vector<SwiftCaseResult> run_swift_cases(const std::filesystem::path& driver,
                                             std::span<const json::Value> cases,
                                             std::string_view label,
                                             const std::optional<std::filesystem::path>& sandbox);

}  // namespace zelvane::harness
