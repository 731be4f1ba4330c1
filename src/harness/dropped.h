// The account of inputs that a recording left out: the reasons of a dropped case, the count of
// "dropped.json" that input generation reads, and small helpers the case runners use around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/common/result_records.h"
#include "json/value.h"
#include "paths/crate_folder.h"

namespace zelvane::harness {

/// The driver process ended with an error status while it ran the input.
inline constexpr std::string_view kDroppedEndedProcess =
    "not recorded: the original ended the process with an error status on it (exit, abort)";
/// The run ended early, before the input was started.
inline constexpr std::string_view kDroppedNotRun =
    "not run: the original ended the run early (exit, abort)";
/// The driver marked the input invalid.
inline constexpr std::string_view kDroppedUnfit =
    "not recorded: the arguments do not fit the original's parameter types, so it cannot be "
    "called with them";
/// The most a case's captured output (what the original printed during the call) may take, in
/// UTF-8 bytes; the drivers keep no more and drop a case past it. Escaped as JSON it still fits
/// a recorded line.
inline constexpr std::uint64_t kCapturedOutputLimit = std::uint64_t{8} << 20;
/// The driver marked the input as printing more than `kCapturedOutputLimit`.
inline constexpr std::string_view kDroppedOutputLimit =
    "not recorded: the original printed more than 8 MiB on it, the most a case's captured output "
    "may take";
/// The driver started the input but wrote no line for it.
inline constexpr std::string_view kDroppedSkipped =
    "not recorded: the driver skipped it (its result could not be encoded as JSON, or the "
    "arguments did not decode)";

/// The contents of "dropped.json".
struct DroppedFile {
  std::uint64_t generated = 0;
  std::vector<DroppedCase> dropped;
};

/// The name of an input or a result line: its `fn` when that is a string, else its `class` when
/// that is a string, else "?".
std::string case_name(const json::Value& value);

/// The dropped-case record of `input` for `kind`: the input's name and the FNV-1a hash of its
/// compact JSON text as 16 lower-case hexadecimal digits. Never fails.
DroppedCase make_dropped_case(std::string_view kind, const json::Value& input);

/// The text of `dropped.json`: `{"generated":n,"dropped":[...]}` (compact).
std::string dropped_cases_text(std::uint64_t generated, std::span<const DroppedCase> dropped);

/// Writes `<work_dir>/dropped.json` as `dropped_cases_text` gives it, replacing the file whole.
/// Throws the write error.
void write_dropped_cases(const std::filesystem::path& work_dir, std::uint64_t generated,
                         std::span<const DroppedCase> dropped);

/// The same into a work folder held open.
void write_dropped_cases(const paths::CrateFolder& work, std::uint64_t generated,
                         std::span<const DroppedCase> dropped);

/// Reads `<work_dir>/dropped.json`; nothing when it is absent, unreadable, not JSON (a key given
/// twice included), or not of the written shape (`generated` a non-negative integer, `dropped` a
/// list of dropped cases, each an object or an array of its three strings).
std::optional<DroppedFile> read_dropped_cases(const std::filesystem::path& work_dir);

/// The number of entries of `<crate>/.zelvane/dropped.json` whose kind is not the "do not fit"
/// reason; 0 when there is no readable file.
std::size_t count_dropped_except_unfit(const std::filesystem::path& crate_dir);

/// A fresh per-run file name `<crate>/.zelvane/<stem>-<pid>-<n>.<extension>`, creating the work
/// folder first. Throws the error of creating it.
std::filesystem::path unique_work_file(const std::filesystem::path& crate_dir,
                                       std::string_view stem, std::string_view extension);

/// The inputs whose zero-based positions are not in `positions`, in their order.
std::vector<json::Value> inputs_not_in_set(std::span<const json::Value> inputs,
                                           const std::set<std::size_t>& positions);

/// Appends the values to `out` as one compact JSON array (no white space).
void write_json_array(std::string& out, std::span<const json::Value> values);

/// True when `text` occurs in any string value or object key of `value`, at any depth. Numbers
/// are not searched.
bool value_mentions_text(const json::Value& value, std::string_view text);

}  // namespace zelvane::harness
