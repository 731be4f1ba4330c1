// Two gate rows that guard the recording rather than the port: "recording" (the recording is
// the one `record` wrote, from the original as it is, and did not shrink since the last passing
// gate) and "accepted diffs" (entries of known-diffs.jsonl added since then, or accepting more
// than a tenth of the cases, need `--accept-known-diffs`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gate/report.h"
#include "gate/tests_baseline.h"
#include "model/manifest.h"

namespace zelvane::gate {

/// What the user accepted on the gate's command line about the recording.
struct RecordingAcceptance {
  bool accept_smaller_recording = false;
  std::optional<std::uint64_t> accept_dropped;
};

/// The count of dropped inputs the user accepts: `--accept-dropped`, else the count the last
/// passing gate accepted.
std::optional<std::uint64_t> accepted_dropped(const RecordingAcceptance& acceptance,
                                              const std::optional<TestCounts>& baseline);

/// The note of a recording that never held the calls of the app's own tests, for a language
/// whose tests `record --from-tests` can capture; nothing otherwise.
std::optional<std::string> app_calls_note(const std::filesystem::path& crate_dir,
                                          const model::Manifest& manifest);

/// The "recording" row; nothing when the crate has no cases.jsonl. Adds its notes to `notes`.
std::optional<Check> check_recording_state(const std::filesystem::path& crate_dir,
                                           const model::Manifest& manifest,
                                           const RecordingAcceptance& acceptance,
                                           std::vector<std::string>& notes);

/// The "accepted diffs" row for a replay that accepted `accepted` of `total` cases through
/// known-diffs.jsonl; nothing when the file holds no entry.
std::optional<Check> check_known_diffs(const std::filesystem::path& crate_dir,
                                       std::uint64_t accepted, std::uint64_t total,
                                       std::optional<std::uint64_t> accept_known_diffs);

}  // namespace zelvane::gate
