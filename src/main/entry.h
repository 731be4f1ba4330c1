// The program's entry: the version answer, the worker thread "main", and the one place where a
// failed run becomes the error line, the JSON error object and the exit code.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zelvane {

/// Exit codes of the process.
inline constexpr int kExitOk = 0;
inline constexpr int kExitVerdictFailed = 1;
inline constexpr int kExitError = 2;
inline constexpr int kExitInternal = 101;

/// The schema id of a report: "zelvane/<name>@1".
std::string schema_id(std::string_view name);

/// The compact JSON line (without newline) that answers `--version --json`.
std::string version_answer();

/// True when `args` (after the program name) is exactly "--version" and "--json", either order.
bool is_version_query(std::span<const std::string> args);

/// True when the arguments ask for the error as JSON: "--json" or "--json-events" appears
/// before any literal "--".
bool wants_json_error(std::span<const std::string> args);

/// The JSON error code for an error text (the alternate form of the error).
std::string_view error_code_for(std::string_view text);

/// The compact JSON error object (without newline) for an error text.
std::string error_object(std::string_view text);

/// Runs the program on `args` (after the program name) and returns the process exit code.
/// `program_name` is the file name the program was started with; help and usage lines show it.
int program_main(std::string_view program_name, std::span<const std::string> args);

}  // namespace zelvane
