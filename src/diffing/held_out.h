// The gate's held-out check: inputs the recording does not hold (fresh ones drawn from a new
// seed, and recorded ones with exactly one argument changed, both kept inside the original's
// declared parameter types) run through the original and the port; every difference fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "model/language.h"
#include "model/manifest.h"

namespace zelvane::diffing {

/// The options of one held-out run.
struct HeldOutRequest {
  /// Drawn from the clock when absent.
  std::optional<std::uint64_t> seed;
  std::filesystem::path crate_dir;
  std::vector<std::string> node_args;
  /// Fresh inputs per function, and the most perturbed inputs per function.
  std::uint64_t cases = 0;
};

/// What a held-out run found.
struct HeldOutOutcome {
  std::vector<std::string> missing;
  /// The known differences in use, when some were accepted.
  std::vector<json::Value> known_diffs;
  /// The differing inputs, shortest arguments first.
  std::vector<json::Value> failures;
  std::uint64_t seed = 0;
  std::uint64_t fresh = 0;
  std::uint64_t fresh_failed = 0;
  std::uint64_t perturbed = 0;
  std::uint64_t perturbed_failed = 0;
  std::uint64_t accepted = 0;
  /// Generated inputs whose arguments do not fit the declared parameter types.
  std::uint64_t left_out = 0;
  /// The recorded lines of the inputs that reached lines of the original no recorded case ran,
  /// for a unit whose record runs guided ones.
  std::vector<json::Value> reaching;
};

/// Runs the held-out check of a built unit under its recording lock; the recording is left as
/// it was (or, when it cannot be put back, its restore copy is kept and the check fails).
HeldOutOutcome run_held_out_check(const HeldOutRequest& request);

/// The note that the check does not apply: none for a unit of a language whose `fuzz` runs here
/// (`LanguageFacts::fuzzed`) unless it is bound by wasm-bindgen, which cannot be built here.
std::optional<std::string> kwargs_language_error(Language language, model::BindingKind binding);

/// "{fn}({args}): expected {expected}, got {actual}" of one failure.
std::string describe_held_out_case(const json::Value& failure);

}  // namespace zelvane::diffing
