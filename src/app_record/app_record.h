// `app record` for a command-line application: collect the cases (the documentation's examples,
// the user's inputs, the semantic traps), run the original twice on each, merge the runs, and
// write the cases, the index and the configuration into the cases folder in one step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app_compare/noise.h"
#include "app_compare/original_run.h"
#include "app_record/http_record_options.h"
#include "case_files/trycmd_case.h"
#include "model/app_cases.h"
#include "model/app_outcomes.h"

namespace zelvane::app_record {

/// What `app record` is asked to do.
struct AppRecordOptions {
  std::filesystem::path repo;
  /// The words that run the original; empty: the saved ones.
  std::vector<std::string> run;
  std::optional<std::filesystem::path> inputs;
  /// Built-in normalizer names and `name=regex` pairs.
  std::vector<std::string> normalize;
  std::optional<std::string> name;
  bool traps = true;
  std::optional<std::uint64_t> timeout;
  /// Record a command-line application even when the saved cases are of a server.
  bool no_http = false;
  /// The server options (`--http`, `--port`, `--arg`, ...); `http.http` false when `no_http`.
  HttpRecordOptions http;
  /// The paths copied into every run's folder; none: the saved ones.
  std::optional<std::vector<std::string>> fresh;
  std::optional<double> float_tolerance;
  /// `PATH=FORMAT` values of raw-float files; empty: the saved ones.
  std::vector<std::string> float_files;
  /// The effect sinks and database commands the options ask for, laid over the saved ones.
  std::optional<model::EffectsConfig> effects;
  bool sandbox = false;
};

/// How a recorded case ended, as far as telling whether every case failed alike needs it: its
/// status, the size and digest of its standard error, and that error's last non-blank line.
struct FailureShape {
  std::optional<process::ExitStatus> status;
  std::size_t stderr_size = 0;
  std::uint64_t stderr_digest = 0;
  std::string last_line;

  friend bool operator==(const FailureShape&, const FailureShape&) = default;
};

/// The shape of a case whose two runs merged into `merged`.
FailureShape failure_shape(const MergedRuns& merged);

/// Records the original. Nothing is written to the cases folder until every case has run and
/// passed the checks; then the cases, the index and the configuration replace the folder's
/// earlier content in one step. Throws the errors of the steps (bad options, no command, a run
/// that failed, wildcard text the original prints itself, secret values in a case) and, after
/// everything was written, the text of the timed-out cases. `case_texts`, when given, receives
/// the text of each case file written (`<case>.toml`), by case name.
model::RecordOutcome app_record(const AppRecordOptions& options,
                                std::map<std::string, std::string>* case_texts = nullptr);

/// The fields of `noise` whose kind is values or lines and whose text in `first` or `second`
/// already holds wildcard syntax, in noise order.
std::vector<std::string> wildcard_noise_fields(
    const std::vector<std::pair<std::string, model::NoiseKind>>& noise, const OriginalRun& first,
    const OriginalRun& second);

/// When at least two cases were recorded and all ended the same way with the same non-zero
/// exit code and the same standard error: the last non-blank line of that error, trimmed.
std::optional<std::string> same_failure_line(std::span<const FailureShape> cases);

/// What a case file stores of the merged runs.
RecordedResult recorded_result(const MergedRuns& merged);

}  // namespace zelvane::app_record
