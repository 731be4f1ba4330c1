// The answers of the whole-app commands: what `app record`, `app replay` and `app drift` found,
// and the verdict of one case run against a build, as plain records.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/at.h"
#include "model/diff_outcome.h"

namespace zelvane::model {

/// How the two runs of the original differ in one field.
enum class NoiseKind : std::uint8_t {
  Values = 0,  // parts of lines changed; they became "[..]"
  Order = 1,   // the same lines in another order
  Lines = 2,   // a different number of lines; a stretch became "..."
};

/// One field of a recorded case whose two runs of the original differed.
struct Noise {
  std::string case_;  // `case`
  /// "stdout", "stderr", "effects" or "file " followed by a path.
  std::string field;
  NoiseKind kind = NoiseKind::Values;

  bool operator==(const Noise&) const = default;
};

/// The answer of `app record`.
struct RecordOutcome {
  /// The note on the front door's trycmd test, when there is one.
  std::optional<std::string> trycmd_test;
  /// The cases folder.
  std::filesystem::path dir;
  /// The original's command words.
  std::vector<std::string> run;
  std::uint64_t cases = 0;
  std::uint64_t examples = 0;
  std::uint64_t inputs = 0;
  /// Given inputs that repeat an earlier case, each as "{label} ({existing case})".
  std::vector<std::string> duplicate_inputs;
  /// 1 when the no-arguments case was written.
  std::uint64_t no_args = 0;
  std::uint64_t traps = 0;
  std::uint64_t traps_dropped = 0;
  std::vector<std::string> noisy;
  std::vector<Noise> noise;
  std::vector<std::string> unstable;
  /// Noisy fields whose two runs differ in a date or time, each as "{case} ({field})".
  std::vector<std::string> dated;
  /// Fields holding a date or time that read as the moment of recording, made "[..]" although
  /// the two runs agreed on it, each as "{case} ({field})".
  std::vector<std::string> current_times;
  /// Whether the recording replaces dates and times with the `timestamps` normalizer: what
  /// `current_times` then names is in a form that normalizer does not read.
  bool timestamps_normalized = false;
  /// A server's cases whose effects differed between the two runs, recorded without a pace.
  std::vector<std::string> effects_differ;
  /// When every recorded case fails the same way: the last non-blank line of their stderr.
  std::optional<std::string> same_failure;
  std::vector<std::string> timed_out;
  /// Cases whose output went past the case limit, each as "{case} ({field})"; not recorded.
  std::vector<std::string> too_large;
  std::vector<std::string> recorded;
  std::vector<std::string> skipped_examples;
  std::vector<std::string> stale;
  std::vector<std::string> kept;

  bool operator==(const RecordOutcome&) const = default;
};

/// One difference of a replayed case.
struct Problem {
  /// "status", "stdout", "stderr", "effects", "removed files", "file {path}" or "recording".
  std::string field;
  /// The explanation, as a rule ending with a line break.
  std::string detail;
  std::optional<At> at;

  bool operator==(const Problem&) const = default;
};

/// One failing, skipped or removed case of a replay.
struct Failure {
  std::string case_;  // `case`
  std::vector<std::string> args;
  std::vector<Problem> problems;

  bool operator==(const Failure&) const = default;
};

/// How often the build fell back to the original.
struct Fallback {
  std::uint64_t cases = 0;
  std::uint64_t total = 0;
  /// cases / total (/ 1 when total is 0).
  double rate = 0;
  /// The cases that fell back, in case order.
  std::vector<std::string> names;

  bool operator==(const Fallback&) const = default;
};

/// The answer of `app replay`.
struct ReplayOutcome {
  std::vector<std::string> build;
  std::uint64_t passed = 0;
  /// All cases, skipped and removed ones included.
  std::uint64_t total = 0;
  std::uint64_t skipped = 0;
  /// Failing cases in case order, then removed cases.
  std::vector<Failure> failures;
  /// Present when some run reported its fallback state.
  std::optional<Fallback> fallback;
  /// `<cases folder>/replay-report.md`.
  std::filesystem::path report;
  std::vector<Group> groups;
  /// Case name to the fields that passed as `CaseVerdict::order_noise`, in case order.
  std::vector<std::pair<std::string, std::vector<std::string>>> order_noise;
};

/// One case that the drift check reports.
struct Drifted {
  std::string case_;  // `case`
  std::vector<std::string> args;
  std::vector<std::string> fields;
  /// "original changed, port still old", "port regression", ...
  std::string verdict;

  bool operator==(const Drifted&) const = default;
};

/// The answer of `app drift`.
struct DriftOutcome {
  std::optional<std::vector<std::string>> build;
  /// The original's replay's `order_noise`.
  std::vector<std::pair<std::string, std::vector<std::string>>> order_noise;
  std::uint64_t cases = 0;
  std::vector<Drifted> changed;
  std::vector<Drifted> failing;
  /// Documentation examples that no case records.
  std::vector<std::string> new_;  // `new`
  bool drifted = false;
  /// `<cases folder>/drift-report.md`.
  std::filesystem::path report;

  bool operator==(const DriftOutcome&) const = default;
};

/// What a build's fallback journal said about one run.
enum class FallbackState : std::uint8_t {
  Handled = 0,   // the journal exists and is empty: the build answered itself
  FellBack = 1,  // the journal is not empty
  Unknown = 2,   // no journal was written
};

/// The result of one case run against a build.
struct CaseVerdict {
  /// In the order found; empty when the case passes.
  std::vector<Problem> problems;
  FallbackState fallback = FallbackState::Unknown;
  /// The fields that the original, replayed on its own, printed in another order than recorded,
  /// and in yet another order when run again: their order is not fixed, so they passed.
  std::vector<std::string> order_noise;

  bool operator==(const CaseVerdict&) const = default;
};

}  // namespace zelvane::model
