// The hand-written bindings of recorded cases to obligations, rust/obligations-bindings.toml:
// `[[bind]]` tables with `obligation`, `cases` and `reason`, checked strictly.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace zelvane::obligations::evidence {

inline constexpr std::string_view kBindingsFile = "rust/obligations-bindings.toml";

/// Obligation id to its bound case references (never empty).
using Bindings = std::map<std::string, std::set<std::string>>;

/// Reads the bindings file of the canonical repository root `root`; a missing file gives no
/// bindings. Each table must name an obligation of `obligation_ids`, cases of `existing_cases`
/// that are not in `skipped_cases`, and a reason. Throws "{} is not opened: {}" for a refused
/// file, "invalid {}: {}" for text that is not TOML, and "invalid {}:" followed by one line per
/// problem for anything else wrong.
Bindings read_bindings_file(const std::filesystem::path& root,
                            const std::set<std::string>& obligation_ids,
                            const std::set<std::string>& existing_cases,
                            const std::set<std::string>& skipped_cases);

}  // namespace zelvane::obligations::evidence
