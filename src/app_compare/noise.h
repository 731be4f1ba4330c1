// Merging the two runs of the original for one case into the one expected result that is
// recorded: what varies between the runs becomes "[..]" or a "..." line, and is reported as
// noise by field; what no wildcard can express makes the case unstable.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_compare/normalizers.h"
#include "app_compare/original_run.h"
#include "model/app_cases.h"
#include "model/app_outcomes.h"

namespace zelvane::app_record {

using model::NoiseKind;

/// "values", "order" or "lines".
std::string_view noise_kind_name(NoiseKind kind);

/// One field merged.
struct MergedText {
  /// The merged expected text (the first run's bytes when binary).
  std::string text;
  /// None when the runs agree after normalizing.
  std::optional<NoiseKind> kind;
  /// One side was not valid UTF-8.
  bool binary = false;

  bool operator==(const MergedText&) const = default;
};

/// The two runs of a case merged.
struct MergedRuns {
  std::string stdout_text;
  std::string stderr_text;
  /// Present only when both runs had effects.
  std::optional<std::string> effects;
  /// The first run's.
  std::optional<process::ExitStatus> status;
  std::vector<std::filesystem::path> removed;
  /// The first run's written paths with the merged contents.
  WrittenFiles files;
  /// (field, kind) for each field whose runs differ: "stdout", "stderr", "effects", then
  /// "file {path}" in path order.
  std::vector<std::pair<std::string, NoiseKind>> noise;
  /// The fields a normalizer rewrote with a match that held a line break.
  std::vector<std::string> across_lines;
  /// Some standard output or error of the two runs is not valid UTF-8.
  bool binary = false;
  /// The runs differ in a way no wildcard can express.
  bool unstable = false;
};

/// Merges the two runs' bytes of one field.
/// True when the two runs' texts of one field, as the normalizers in `rules` leave them, hold
/// dates or times (what the `timestamps` normalizer matches) and those differ between the runs:
/// their merge made only the changing digits `[..]`, which a later run no longer matches. Texts
/// that are not UTF-8 never hold any.
bool dates_differ(const CompareRules& rules, std::string_view first, std::string_view second);

/// True when the two runs' texts still differ once every date and time in them is replaced too.
bool differ_beyond_dates(const CompareRules& rules, std::string_view first,
                         std::string_view second);

MergedText merge_noisy_runs(const CompareRules& rules, std::string_view first,
                            std::string_view second);

/// Merges the two runs of a case whose input is `input` (its files are not written files).
MergedRuns merge_original_runs(const CompareRules& rules, const model::Input& input,
                               const OriginalRun& first, const OriginalRun& second);

/// Flushes the lines only one run printed into `output`: pairwise merged when both sides hold
/// as many, else one "..." line (never two in a row). Empties both lists.
void merge_pending_lines(std::vector<std::string>& output, std::vector<std::string_view>& first,
                         std::vector<std::string_view>& second);

/// One line merged from two: equal tokens kept, differing ones as "[..]".
std::string merge_line_tokens(std::string_view first, std::string_view second);

/// The tokens of a line: maximal runs of letters and digits (Unicode), or one other character.
std::vector<std::string_view> split_line_tokens(std::string_view line);

}  // namespace zelvane::app_record
