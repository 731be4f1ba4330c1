// The built-in table of Rust crates for the libraries each source language imports, and the
// lookups the analysis makes in it.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::crates {

/// How well the crates replace a library.
enum class CrateFit : std::uint8_t { Good, Partial, None };

/// "good", "partial" or "none".
std::string_view fit_name(CrateFit fit);

/// One entry of a language's section.
struct CrateEntry {
  std::vector<std::string> names;     // matched whole
  std::vector<std::string> prefixes;  // matched as the start of a name
  std::string crates;
  CrateFit fit = CrateFit::Good;
  std::string note;
  bool tooling = false;
};

/// The table: section key ("ts", "python", "c", ...) to its entries in file order.
using CratesTable = std::map<std::string, std::vector<CrateEntry>, std::less<>>;

/// Parses the table text (tab-separated, see templates/crates.tsv); throws Error with the
/// offending line on malformed input.
CratesTable read_crates_table(std::string_view text);

/// The built-in table, parsed once per process on first use.
const CratesTable& crates_table();

/// A view of the entry a name matched.
struct CrateMatch {
  std::string_view crates;
  std::string_view note;
  std::size_t index = 0;  // position within its section
  CrateFit fit = CrateFit::Good;
  bool tooling = false;
};

/// The first entry of `section` whose names hold `name` exactly or one of whose prefixes begins
/// it; none when the section or a match is missing.
std::optional<CrateMatch> lookup_crate_entry(std::string_view section, std::string_view name);

/// The longest prefix of `section` (not ending in ".") that `name` begins with; the later one
/// on equal length; none when no prefix takes part.
std::optional<std::string_view> longest_known_prefix(std::string_view section,
                                                     std::string_view name);

}  // namespace zelvane::crates
