// The comparison rules of a cases folder: normalizers that turn values changing from run to run
// (times, ids) into the "[..]" wildcard, the key-order form of JSON outputs, the float settings,
// and the pairing of written files whose names hold such values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_compare/original_run.h"
#include "base/regex.h"
#include "json/value.h"
#include "model/app_cases.h"

namespace zelvane::app_record {

/// The built-in normalizer of dates and times.
inline constexpr std::string_view kTimestampsPattern =
    "\\b(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun) (?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    "\\d{2} \\d{4} \\d{2}:\\d{2}:\\d{2} GMT[+-]\\d{4}(?: \\([^)\\n]*\\))?|\\d{4}-\\d{2}-\\d{2}[T "
    "]\\d{2}:\\d{2}(?::\\d{2}(?:[.,]\\d+)?)?(?:Z|[+-]\\d{2}:?\\d{2})?|\\b\\d{2}:\\d{2}:\\d{2}(?:[.,"
    "]"
    "\\d+)?\\b";
/// The built-in normalizer of UUIDs.
inline constexpr std::string_view kUuidsPattern =
    "\\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\b";

/// The compiled comparison rules, built once per command and then only read (from any number
/// of threads).
struct CompareRules {
  /// Relative tolerance for numbers in outputs; none: exact comparison.
  std::optional<double> float_tolerance;
  /// Built-in normalizers in the order named, then the user's in name order.
  std::vector<Regex> normalizers;
  /// Written files of raw little-endian floats: file name to element width (4 or 8).
  std::map<std::string, std::uint8_t> float_files;
  /// Case name to the fields whose lines are compared in any order.
  std::map<std::string, std::vector<std::string>> unordered;
  /// JSON outputs are compared with their keys sorted.
  bool key_order = false;
  /// The absolute paths of the repository (as given and as resolved, longest first): where an
  /// output names a path inside it, the path is recorded and compared relative to it, so that
  /// a copy or a clone elsewhere answers the same.
  std::vector<std::string> repository_roots;
};

/// Sets the repository paths of `rules` from `given` (made absolute) and `resolved`.
void set_repository_roots(CompareRules& rules, const std::filesystem::path& given,
                          const std::filesystem::path& resolved);

/// `text` with each path inside the repository written relative to it: "{root}/" dropped, and
/// the root itself, where no further path character follows it, written ".".
std::string relative_to_repository(const CompareRules& rules, std::string_view text);

/// The rules of `config`. Throws Error "unknown normalizer `{}`: use timestamps, uuids,
/// key-order or define it as `name=regex`"; "normalizer `{name}`: {pattern}" over the pattern's
/// compile error; the float tolerance's refusal ("--float-tolerance must be at least 0 and
/// below 1 (e.g. 1e-9), not {}"); or "float file format `{}`: use f32le or f64le".
CompareRules compile_normalizers(const model::Config& config);

/// A text after the normalizers.
struct Normalized {
  std::string text;
  /// Some replaced match held a line break.
  bool spanned_lines = false;
};

/// Replaces every match of each normalizer in turn, over the whole text, by "[..]". `text`
/// must be valid UTF-8.
Normalized apply_normalizers(const std::vector<Regex>& normalizers, std::string_view text);

/// True when normalizing `first` (or else `second`) replaced a match that held a line break.
/// A side that is not valid UTF-8 is not normalized.
bool normalizer_spans_lines(const std::vector<Regex>& normalizers, std::string_view first,
                            std::string_view second);

/// The key-order form of `text` when `key_order`: a whole JSON document pretty-printed with
/// sorted keys and one final line break, or else each line that is JSON written compactly with
/// sorted keys. Unchanged when `key_order` is false.
std::string canonical_text(bool key_order, std::string_view text);

/// `value` with the members of every object in byte-wise key order, at every depth.
json::Value sort_json_keys(json::Value value);

/// The any-order form of a JSON document: compact, the members of every object in key order
/// and the elements of every array in the byte order of their own any-order form, at every
/// depth. Two documents that differ only in the order of their arrays and members have the
/// same form. Nothing when `text` is not one JSON object or array.
std::optional<json::Value> any_order_json(std::string_view text);

/// The any-order form of `text`: a whole JSON document as `any_order_json` writes it (its
/// final line break kept), or else each line that is a JSON object or array so written; other
/// lines unchanged.
std::string any_order_json_text(std::string_view text);

/// Pairs the files of `first` with those of `second`: the same path, or else the same path
/// text once normalized (for paths the normalizers change). Maps paths of `first` to paths of
/// `second`; unpaired files are left out.
std::map<std::filesystem::path, std::filesystem::path> pair_files_by_normalized_path(
    const CompareRules& rules, const WrittenFiles& first, const WrittenFiles& second);

/// The pattern that finds the names of the per-run temporary folders
/// ("zelvane-app-{label}-{pid}-{counter}"), group 1 the label; compiled once.
const Regex& run_folder_name_pattern();

}  // namespace zelvane::app_record
