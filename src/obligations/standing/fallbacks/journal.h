// The lines of fallback journals and of the stored fallbacks file: reading them with every
// problem named, writing a stored line, one record per distinct entry, the check that no two
// entries share an id, and the reader of the stored file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "case_files/front_door_state.h"
#include "obligations/standing/fallbacks/entry.h"

namespace zelvane::obligations::standing {

inline constexpr std::string_view kStoredFallbacks = "rust/obligations-fallbacks.jsonl";

/// What a front door stands in for decides which lines its journal may hold.
using AppKind = app_record::FrontDoorKind;

/// One accepted line.
struct JournalLine {
  std::size_t line = 0;  // 1-based
  FallbackEntry entry;
  std::optional<std::uint16_t> status;
};

/// What one text held.
struct JournalReading {
  std::vector<JournalLine> lines;
  std::vector<std::string> problems;  // "{label}:{line}: {message}", in file order
  std::size_t skipped = 0;            // accepted `skipped` lines
};

/// Reads every line of `text`; a line with any problem yields no record. `truncated_allowed`
/// admits `truncated` lines (the stored file). Never fails.
JournalReading read_fallback_lines(std::string_view text, std::string_view path_label,
                                   AppKind app_kind, bool truncated_allowed);

/// One stored line, compact JSON without the line feed.
std::string stored_fallback_line(const FallbackRecord& record);

/// One record per distinct entry, in entry order; of two records of one entry the better one
/// stays (successful, then no status, then the smaller status; the earlier on a tie).
std::vector<FallbackRecord> distinct_fallbacks(const std::vector<FallbackRecord>& records);

/// A message for each later record whose entry differs from an earlier one of the same id.
std::vector<std::string> check_fallback_ids(const std::vector<FallbackRecord>& records);

/// The kind of the front door of the repository. Throws "rust/app/zelvane.json does not exist:
/// run `zelvane app front-door` first", "{} is not opened: {}", or "parsing {}" over the state's
/// error.
AppKind read_front_door_kind(const std::filesystem::path& repo);

/// The records of rust/obligations-fallbacks.jsonl (none when the file is missing). Throws "{}
/// is not opened: {}", the front door's kind error under "{} is there, and its lines are read as
/// the kind of the application", and "invalid {}:\n  - ..." with every problem.
std::vector<FallbackRecord> read_stored_fallbacks(const std::filesystem::path& repo);

/// The debug form of an entry used in messages: `Cli { args: ["a"], lossy: false, ... }`.
std::string debug_entry(const FallbackEntry& entry);

}  // namespace zelvane::obligations::standing
