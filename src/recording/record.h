// The record command: the original's exported functions run on generated and given inputs
// through the language's driver, kept as the unit's recording unless inputs were silently lost
// or a secret of the environment leaked into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/common/result_records.h"
#include "harness/inputs/unit_inputs.h"
#include "model/manifest.h"

namespace zelvane::recording {

/// What `record` is asked to do.
struct RecordOptions {
  std::filesystem::path crate_dir;
  /// Generated cases per function.
  std::uint64_t count = 200;
  /// Extra cases: JSON lines of {"fn": name, "args": [...]}.
  std::optional<std::filesystem::path> inputs;
  /// Import the original from this JS module instead of the TS source.
  std::optional<std::filesystem::path> module;
  std::optional<std::filesystem::path> resolve_from;
  std::vector<std::string> node_args;
  bool sandbox = false;
};

/// Throws Error when the manifest's original is not where its root says (the crate was copied or
/// the repository moved since `bridge`): `doing` is what it is needed for ("record").
void require_original_in_place(const model::Manifest& manifest, std::string_view doing);

/// The nested-data operations of generated inputs: JSON text and base64 JSON inside strings.
harness::NestedOps nested_ops();

/// Records the unit on this machine under the recording lock. `allow_dropped` inputs may be left
/// out (or more, by `ZELVANE_ALLOW_DROPPED`); beyond that the previous cases.jsonl is put back
/// and the error lists the lost inputs.
harness::RecordOutcome record_cases(const RecordOptions& options, std::uint64_t allow_dropped);

/// Records a Java or Kotlin unit on a connected Android device (`device`, or the only one
/// connected) under the recording lock; the previous cases.jsonl stays until the new one is
/// complete.
harness::RecordOutcome record_cases_android(const RecordOptions& options,
                                            const std::optional<std::string>& device);

/// "{n} of {g} generated inputs are not in the recording, ..." with the first 20 inputs, and the
/// closing paragraph when `closing` is set.
std::string dropped_inputs_message(std::uint64_t generated,
                                   std::span<const harness::DroppedCase> dropped,
                                   bool closing = true);

/// The inputs left out because they do not fit the original's parameter types, and the rest, each
/// in the original order.
std::pair<std::vector<harness::DroppedCase>, std::vector<harness::DroppedCase>>
split_inapplicable_inputs(std::span<const harness::DroppedCase> dropped);

/// The allowance of `ZELVANE_ALLOW_DROPPED`: digits after an optional "+", fitting 64 bits; 0
/// for any other value or when unset.
std::uint64_t allow_dropped_from_env(std::optional<std::string_view> value);

}  // namespace zelvane::recording
