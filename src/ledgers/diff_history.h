// The diff history of a unit crate (.zelvane/diff-history.jsonl): how many recorded cases each
// recent version of the port matched, and the trend with its stall verdict computed from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "model/diff_outcome.h"

namespace zelvane::ledgers {

/// The most lines the history keeps.
inline constexpr std::size_t kDiffHistoryLines = 10;

/// Adds this run to `history_file` under the key `port` and returns the trend. Lines of
/// another `total` and lines that are not JSON are dropped; a line of the same port as the last
/// one replaces it; at most the last 10 stay. The file is replaced atomically. Never fails: an
/// unreadable file counts as empty and a failed write is ignored.
model::Trend update_diff_trend(const std::filesystem::path& history_file, std::string_view port,
                               std::uint64_t passed, std::uint64_t total);

/// `update_diff_trend` of the crate's history file, keyed by the FNV-1a digest of
/// `<crate>/src/port.rs`; none, and no file touched, when port.rs cannot be read. Called with
/// the crate's recording lock held.
std::optional<model::Trend> record_diff_history(const std::filesystem::path& crate_dir,
                                                std::uint64_t passed, std::uint64_t total);

}  // namespace zelvane::ledgers
