// The batch index check: every custom batch index a port declares in `src/port.rs`, run by a
// generated cargo test over the unit's recorded cases, one report per index.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/diff_outcome.h"
#include "process/process.h"

namespace zelvane::diffing {

/// One record per custom batch index of the crate, in manifest order, each with an `error` when
/// the check could not produce its numbers; empty when the crate has none. Never fails.
std::vector<model::BatchDiff> run_batch_index_check(const std::filesystem::path& crate_dir,
                                                    std::optional<double> float_tolerance,
                                                    bool ignore_key_order);

/// The check itself, to be run under the crate's batch lock. Throws when it produced no usable
/// result (the messages say why).
std::vector<model::BatchDiff> check_custom_batch_indexes(const std::filesystem::path& crate_dir,
                                                         std::optional<double> float_tolerance,
                                                         bool ignore_key_order);

/// `lib.name`, else `package.name` of the crate's Cargo.toml, else `fallback`; "-" becomes "_".
std::string library_crate_name(const std::filesystem::path& crate_dir, std::string_view fallback);

/// Whether the crate's `serde_json` dependency enables the "unbounded_depth" feature.
bool wants_unbounded_depth(const std::filesystem::path& crate_dir);

/// The last 25 non-blank lines of `bytes` (decoded lossily), untrimmed, joined with "\n".
std::string tail_nonblank_lines(std::string_view bytes);

/// The tails of standard error and standard output ("{err}\n--- stdout ---\n{out}"), one of
/// them when the other is blank, or "(no output)".
std::string failure_output_text(const process::CapturedOutput& output);

}  // namespace zelvane::diffing
