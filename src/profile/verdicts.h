// The hot functions of a profile: which entries of the function table took a noticeable share
// of the run, with their numbers, callers and unit, and one verdict each on whether porting
// them can help.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/exported_fn.h"
#include "model/language.h"
#include "model/report.h"
#include "profile/report.h"
#include "profile/stats.h"

namespace zelvane::profile {

/// An exported function of a hot file with the reason the bridge keeps it in the source
/// language, if any.
struct ExportedWithNote {
  model::ExportedFn function;
  std::optional<std::string> note;
};

/// The exported functions of the hot files, by repository path.
using ExportsMap = std::unordered_map<std::string, std::vector<ExportedWithNote>>;

/// The sentence that ends the child-process advice and the Markdown's child-process section.
inline constexpr std::string_view kChildProcessFix =
    "Porting code will not speed this up: keep one long-lived process open, batch the "
    "commands, or call the API directly.";

/// One `Hot` row per entry of `table` in a repository file that took at least 1 % of
/// `total_ms`, in the table's order, each with its verdict. `analysis` is absent when the
/// analysis failed. Never fails.
std::vector<Hot> hot_rows(const FunctionTable& table, double total_ms,
                          const std::filesystem::path& root,
                          const std::optional<model::Report>& analysis, const ExportsMap& exports,
                          Language language);

/// Whether `path`, as the function table keys it, names a file of the repository: a relative
/// path is one, an absolute one is not.
bool is_repository_path(const std::filesystem::path& root, std::string_view path);

/// A file's top-level pseudo-function: Python's "<module>", or a Node module's anonymous
/// function at line 1.
bool is_top_level(std::string_view name, uint32_t line);

/// ", N calls" when `calls` is given, else "".
std::string calls_suffix(std::optional<uint64_t> calls);

/// The advice for an exported function whose calls need no batching.
std::string exported_advice(const std::filesystem::path& root, double total_ms, double total_pct,
                            std::string_view name, std::string_view unit);

}  // namespace zelvane::profile
