// Folding the located mismatches of a run into distinct differences: one group per function,
// channel, path without array indexes and kind, named by a short hash that is stable across
// runs.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diffing/at.h"
#include "json/value.h"
#include "model/app_outcomes.h"
#include "model/diff_outcome.h"

namespace zelvane::diffing {

/// `path` with every run of digits right after a "[" removed, outside quoted keys:
/// "$.items[3].name" gives "$.items[].name", "$[\"x[2]\"][4]" gives "$[\"x[2]\"][]".
std::string normalize_group_path(std::string_view path);

/// The first 8 of the 16 hexadecimal digits of the FNV-1a hash of the function name, the
/// channel, the group path and the kind joined by NUL characters (an absent name or path as
/// the empty text).
std::string group_id(const std::optional<std::string>& fn, const At& at,
                     const std::optional<std::string>& group_path);

/// The distinct differences among `mismatches` (objects with "fn", "expected", "actual" and
/// normally "at"; a missing or unreadable "at" is located afresh), largest first, groups of
/// equal size in the order first met. Each group's example is its first mismatch.
std::vector<model::Group> group_mismatches(std::span<const json::Value> mismatches);

/// The distinct differences among the problems of a replay's failures, largest first: a
/// problem without `at` counts as kind "value" on its field; a failure counts once per group;
/// each group's example is the name of its first case.
std::vector<model::Group> group_app_failures(std::span<const model::Failure> failures);

}  // namespace zelvane::diffing
