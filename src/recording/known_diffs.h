// known-diffs.jsonl: the differences between the port and the original that the port is meant
// to have, each with its reason; its reader, the rule by which an entry covers a failing case,
// and how the entries change a diff report.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "model/diff_outcome.h"
#include "paths/crate_layout.h"

namespace zelvane::recording {

using model::DiffOutcome;

inline constexpr std::string_view kKnownDiffsFile = paths::CrateLayout::kKnownDiffsFile;
/// The one value `when` may take: every failing case whose recorded value holds an integer
/// outside the signed 64-bit range.
inline constexpr std::string_view kIntBeyondI64 = "int-beyond-i64";

/// One entry of known-diffs.jsonl: the whole object its line holds (`fn`, `args` and `actual`, or
/// `fn` and `when`; `reason`; other members are kept and ignored).
struct KnownDiff {
  json::Object entry;
};

/// The entries of `<crate>/known-diffs.jsonl` in file order; none when the file is absent or not
/// UTF-8 text. Blank lines and lines beginning with "//" are skipped. Throws, for the first bad
/// line, "{path}:{n}: not JSON" over the reader's error, or "{path}:{n}: an entry needs `fn`"
/// and the other messages of a malformed entry.
std::vector<KnownDiff> read_known_diffs(const std::filesystem::path& crate_dir);

/// Whether `entry` covers the failing case `failing` (an object of a diff report's mismatches).
bool known_diff_matches(const KnownDiff& entry, const json::Value& failing);

/// Whether `value` holds an `$int` marker whose integer lies outside the signed 64-bit range.
bool value_has_int_beyond_i64(const json::Value& value);

/// Takes the failing cases that some entry covers out of `outcome`, sets `accepted` to their
/// number, moves them from `failed` to `passed`, and lists the unused entries in `stale_known`.
/// With no entries the outcome is returned unchanged.
DiffOutcome apply_known_diffs_to_outcome(DiffOutcome outcome,
                                         const std::vector<KnownDiff>& entries);

/// The summary of an entry: `fn`, `when`, `reason` for a class entry, else `fn`, `args`,
/// `reason`; null where the entry lacks the member.
json::Value parse_known_diff_entry(const KnownDiff& entry);

/// A one-line label of an entry or a case: "{fn} when {when}", or "{fn}({args})" with the
/// compact JSON of `args`, else of `case`, else null; the name is "?" when `fn` is no string.
std::string case_label(const json::Value& object);

/// A known difference as `report` shows it.
struct Intended {
  std::string function;
  /// "every input, when {when}", or the compact JSON of `args` ("null" without them).
  std::string args;
  std::string reason;

  bool operator==(const Intended&) const = default;
};

/// The Intended record of an entry.
Intended intended_from_known_diff(const KnownDiff& entry);

}  // namespace zelvane::recording
