// Whether a unit's recording can be trusted: it exists and holds cases, it is what `record`
// wrote, it was recorded from the original as it is now and under the comparison settings in
// force, and nothing was dropped beyond what was accepted. Also the records shown beside a
// verdict: how the comparison is loosened and what a recording holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "model/manifest.h"
#include "recording/case_scan.h"

namespace zelvane::recording {

/// The findings about a recording. Problems make it untrusted; notes are only shown.
struct Verification {
  std::vector<std::string> problems;
  std::vector<std::string> notes;
  /// The non-blank lines of cases.jsonl; 0 when it cannot be read.
  std::uint64_t cases = 0;
  std::optional<std::uint64_t> generated;
  std::optional<std::uint64_t> dropped;
  /// The other generated inputs left out, as recorded-from.json counts them (0 when a recording
  /// made before it counted them does not say): those that did not fit the parameter types,
  /// those the original ran too long on, and those whose result was too large to record.
  std::uint64_t inapplicable = 0;
  std::uint64_t timed_out = 0;
  std::uint64_t too_large = 0;
  /// recorded-from.json is missing or lacks its fingerprint, and zelvane.json marks the
  /// recording as made by an older version.
  bool legacy = false;
  /// The recording was put back from the copy an interrupted `fuzz` left, so an earlier pass
  /// over cases.jsonl no longer holds.
  bool restored = false;
};

/// What a caller asks of the verification.
struct VerifyOptions {
  /// The number of dropped cases the caller accepts; absent counts as 0.
  std::optional<std::uint64_t> accept_dropped;
  /// Every exported function and class needs a recorded case.
  bool require_case_per_export = false;
};

/// How the comparison of a unit is loosened.
struct Loosening {
  std::optional<double> float_tolerance;
  bool ignore_key_order = false;
  bool messages = false;
  std::uint64_t unchecked_messages = 0;
  std::uint64_t known_diffs = 0;
  std::uint64_t dropped = 0;
};

/// What a recording holds, as `go` reports it.
struct RecordingFacts {
  std::uint64_t cases = 0;
  std::optional<std::uint64_t> generated;
  std::optional<std::uint64_t> captured;
  std::uint64_t threw = 0;
};

/// Checks the recording files of `crate_dir` against `manifest` (already read by the caller).
/// Never fails: unreadable files become problems. May put back the files an interrupted `fuzz`
/// left, printing its notice on standard error.
/// `known` is a pass over cases.jsonl the caller already made (see `scan_for_verdicts`); it is
/// used unless the file was put back from a `fuzz` copy or the pass hashed another number of
/// lines than recorded-from.json now names. Otherwise the file is read here, once.
Verification verify_recording(const std::filesystem::path& crate_dir,
                              const model::Manifest& manifest, const VerifyOptions& options,
                              const CaseScan* known = nullptr);

/// The pass over `<crate>/cases.jsonl` that the verification and the comparison summary take:
/// the counts, the recorded errors and the hash of the lines recorded-from.json names. Refuses
/// what `check_recording_file` refuses; nothing when the file is missing.
std::optional<CaseScan> scan_for_verdicts(const std::filesystem::path& crate_dir);

/// The JSON objects of the records, every member written (absent counts as null).
json::Value verification_to_json(const Verification& verification);
json::Value loosening_to_json(const Loosening& loosening);
/// `generated` and `captured` are left out when absent; no facts at all give null.
json::Value recording_facts_to_json(const std::optional<RecordingFacts>& facts);

/// The one problem `diff` reports when zelvane.json cannot be read: `error` is the failure with
/// its causes joined by ": ".
std::string unreadable_manifest_problem(std::string_view error);

}  // namespace zelvane::recording
