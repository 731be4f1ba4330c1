// Merging the two runs of the original for one case into the one expected result that is
// recorded: what varies between the runs becomes "[..]" or a "..." line, and is reported as
// noise by field; what no wildcard can express makes the case unstable.
#pragma once

#include <chrono>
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

/// True when `text` holds a token that looks made at random (an id, a key, a signature): a run
/// of at least 16 ASCII letters, digits, "-" and "_" that switches between letters and digits
/// at least four times. Two runs
/// that agree on one may have shared it by chance, so a further run is needed to tell.
bool holds_random_looking_token(std::string_view text);

/// True when some text field of the merged runs holds a random-looking token.
bool merged_runs_look_random(const MergedRuns& merged);

/// Folds a further run's text of one field into the merge of the first two: unchanged when the
/// further run matches it already, else merged with it again.
MergedText merge_further_run(const CompareRules& rules, MergedText merged,
                             std::string_view further);

/// Folds a third run of the case into the merge of its first two runs: each field the third
/// run does not match is merged again, its noise updated; an ending or written paths that differ
/// make the case unstable.
void merge_third_run(const CompareRules& rules, const model::Input& input, MergedRuns& merged,
                     const OriginalRun& third);

/// The moment a run's outputs are read, with the local zone's offset from UTC at it.
struct RunClock {
  std::chrono::system_clock::time_point now;
  std::chrono::seconds local_offset{0};
};

/// The clock now, with the local zone's offset.
RunClock run_clock_now();

/// Replaces by "[..]" each date or time in `text` (what the `timestamps` normalizer matches, and
/// the "29-Dec-2026 13:05" of directory listings) that reads as the moment of `clock`: a date with
/// a time within 36 hours of it (the zone is seldom written), or a time of day alone within 10
/// minutes of its time in UTC or in the local zone. Two runs in the same minute agree on such a
/// value, and a later run no longer does. Returns whether anything was replaced.
bool wildcard_current_times(std::string& text, const RunClock& clock);

/// `wildcard_current_times` over the text fields of the merged runs whose lines keep their
/// order; each field changed becomes values noise. Returns the fields changed, in noise order.
std::vector<std::string> wildcard_current_times_in_runs(MergedRuns& merged, const RunClock& clock);

/// Flushes the lines only one run printed into `output`: pairwise merged when both sides hold
/// as many, else one "..." line (never two in a row). Empties both lists.
void merge_pending_lines(std::vector<std::string>& output, std::vector<std::string_view>& first,
                         std::vector<std::string_view>& second);

/// One line merged from two: equal tokens kept, differing ones as "[..]".
std::string merge_line_tokens(std::string_view first, std::string_view second);

/// The tokens of a line: maximal runs of letters and digits (Unicode), or one other character. A
/// run that starts with a digit takes in a point or an exponent's sign between digits, so that a
/// number (`0.95`, `1e-05`) is one token.
std::vector<std::string_view> split_line_tokens(std::string_view line);

}  // namespace zelvane::app_record
