// The rounds of `fuzz`: fresh inputs drawn from a seed (or printed by the user's generator),
// those the recording already holds left out, the rest recorded from the original and replayed
// against the port, with the running totals, the mismatches and the kept lines of every round.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "harness/common/result_records.h"
#include "json/value.h"
#include "model/diff_outcome.h"
#include "model/manifest.h"
#include "recording/guided_inputs.h"
#include "recording/secret_scrub.h"

namespace zelvane::diffing {

/// Which fresh cases are appended to the recording.
enum class KeepCases : std::uint8_t { Mismatches, All, None };

/// The options of one fuzz run.
struct FuzzRequest {
  /// Seed of the first round; drawn from the clock when absent.
  std::optional<std::uint64_t> seed;
  /// Time budget; one round when absent.
  std::optional<std::chrono::nanoseconds> time;
  std::filesystem::path crate_dir;
  std::vector<std::string> node_args;
  /// Fresh cases per function (and scenarios per class) in each round.
  std::uint64_t cases = 0;
  /// Command that prints each round's inputs instead of the built-in generation.
  std::optional<std::string> generator;
  std::optional<std::filesystem::path> resolve_from;
  bool sandbox = false;
  KeepCases keep = KeepCases::None;
};

/// What the rounds share and update, owned by the fuzz command.
struct FuzzState {
  harness::FuzzOutcome outcome;
  /// Fresh inputs the rounds ran.
  std::uint64_t generated = 0;
  /// Rounds that had no fresh input.
  std::uint32_t empty_rounds = 0;
  /// Fresh inputs of rounds in which nothing could be recorded.
  std::uint64_t unrecorded = 0;
  /// Keys of the inputs recorded or already tried.
  std::unordered_set<std::string> known_keys;
  /// The recorded cases the built-in generation starts from.
  std::vector<json::Value> recorded;
  /// Kept lines, each followed by "\n".
  std::string kept_text;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  /// How long the longest round took.
  std::chrono::nanoseconds longest_round{0};
  /// The lines of the original no case ran yet, for a unit whose record runs guided ones: an
  /// input that reaches one is kept whatever `keep` says.
  recording::UnreachedLines unreached;
  /// The lines of `unreached` the kept inputs reached.
  recording::UnreachedLines kept_reached;
};

/// At most this many mismatches are kept over all rounds.
inline constexpr std::size_t kFuzzMismatches = 20;
/// A run with a time budget stops after this many rounds without a fresh input.
inline constexpr std::uint32_t kMaxEmptyRounds = 1000;

/// The non-blank lines of a cases.jsonl text that parse as JSON, each with its value, in order
/// (a trailing carriage return is dropped).
std::vector<std::pair<std::string_view, json::Value>> parseable_case_lines(std::string_view text);

/// The built-in generator's seed for round `round` of a run with `base_seed`.
std::uint64_t round_input_seed(std::uint64_t base_seed, std::uint64_t round);

/// One round: records the original on `inputs` into the crate's recording files, reads the
/// recording and, when it holds a case, replays it against the port with the unit's loosening.
/// Returns the recording's text and the comparison (all zero when nothing was recorded). The
/// round's work files are removed however it ends. With `unreached` lines (and `reaching` to
/// take them) the record is a guided one: `reaching` gets the recorded lines whose case reached
/// one, the marks taken off before the port runs.
std::pair<std::string, model::DiffOutcome> run_fuzz_round(
    const FuzzRequest& request, const model::Manifest& manifest,
    std::span<const json::Value> inputs, const recording::UnreachedLines& unreached = {},
    std::string* reaching = nullptr);

/// The lines of the original the crate's recording left unreached (its recorded coverage, less
/// what the line reports of its coverage folder say ran), for a unit whose record runs guided
/// ones; none otherwise.
recording::UnreachedLines recording_unreached_lines(const std::filesystem::path& crate_dir,
                                                    const model::Manifest& manifest);

/// Runs rounds until the budget is spent (one round without a budget), updating `state`.
/// Throws the first error of a round, or "fuzz was stopped: the call was cancelled".
void run_fuzz_rounds(const FuzzRequest& request, const model::Manifest& manifest, FuzzState& state);

/// Writes `current` + (a line feed when needed) + `kept` to `cases_file`; nothing when `kept`
/// is empty. Refuses, writing nothing, when a kept line holds the value of a secret-looking
/// variable of `environment`.
void append_kept_cases(const std::filesystem::path& cases_file, std::string_view current,
                       std::string_view kept, const std::vector<recording::EnvPair>& environment);

/// The error of a run in which none of `inputs` generated inputs could be recorded.
std::string nothing_recorded_error(const std::filesystem::path& crate_dir, std::uint64_t inputs,
                                   std::uint64_t seed);

}  // namespace zelvane::diffing
