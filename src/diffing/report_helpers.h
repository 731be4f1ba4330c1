// Small helpers that the diff, the gate, `go`, the batch check and the held-out check share:
// the line of a batch check, the lines of failed gate checks, tool output made relative to a
// crate folder, the tests baseline's patterns, `--node-arg` options and an ordering of inputs.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/regex.h"
#include "json/value.h"
#include "model/diff_outcome.h"
#include "recording/check.h"

namespace zelvane::diffing {

/// One line for a batch-index check: "Batch check failed: {error}" for a check that failed as
/// a whole, "Batch {index} ({function}): failed to run: {error}", or "Batch {index}
/// ({function}): {passed}/{cases} cases match across {groups} group(s)" with " ({} failed)" and
/// ", {}/{} rank checks match" (and its own " ({} failed)") where they apply.
std::string format_batch_diff_line(const model::BatchDiff& batch);

/// "gate check `{name}` fails: {detail}" for each check that did not pass, in order.
std::vector<std::string> format_failed_gate_checks(std::span<const recording::Check> checks);

/// `text` without every written form of `folder` (as given and canonical, without trailing
/// separators, with or without a leading "/private") that a "/" or "\" follows, together with
/// that separator; longer forms first, forms of one character or none skipped.
std::string strip_folder_from_text(std::string_view text, const std::filesystem::path& folder);

/// Compiles each of four patterns; a pattern that does not compile is absent.
std::array<std::optional<Regex>, 4> compile_test_patterns(
    const std::array<std::string_view, 4>& patterns);

/// " --node-arg={option}" for each option in order, each quoted for a POSIX shell when it holds
/// other than safe characters; the empty text for none.
std::string node_arg_flags(std::span<const std::string> options);

/// Whether case `a` comes before case `b` among differing inputs: the compact JSON of its
/// "args" is shorter in bytes (a missing "args" written as null). Use with a stable sort.
bool shorter_args_first(const json::Value& a, const json::Value& b);

}  // namespace zelvane::diffing
