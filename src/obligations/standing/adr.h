// The architecture decision records of rust/DECISIONS.md: splitting the file into records,
// reading a record's number, choosing the next id, the text a decision command appends and the
// checks that the appended text reads back as written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::obligations::standing {

inline constexpr std::string_view kDecisionsMd = "rust/DECISIONS.md";

/// One record: the heading "## ADR-<digits>" and the lines that belong to it.
struct AdrRecord {
  std::uint64_t number = 0;  // saturates at the largest value
  std::size_t line = 0;      // 1-based line of the heading
  std::string text;          // the heading and its lines, each ending with a line feed
};

/// The records of a text and whether it ends inside a code block that is not closed.
struct AdrRecords {
  std::vector<AdrRecord> records;
  bool open_block = false;
};

/// Splits `text` into records, in file order.
AdrRecords parse_adr_records(std::string_view text);

/// The text of rust/DECISIONS.md, or nothing when it does not exist. Throws "{} is not
/// opened: {}" when the guarded read refuses it.
std::optional<std::string> read_decisions_md(const std::filesystem::path& root);

/// The records of rust/DECISIONS.md; none for a missing file. Throws as read_decisions_md.
std::vector<AdrRecord> read_adr_records(const std::filesystem::path& root);

/// The number of an id "ADR-<0-9 digits>", or nothing for any other text.
std::optional<std::uint64_t> parse_adr_number(std::string_view text);

/// "ADR-{:03}" with one more than the highest record number of `current` (ADR-001 for none).
std::string next_adr_id(const std::optional<std::string>& current);

/// Today's date in UTC, YYYY-MM-DD.
std::string today_utc_date();

/// The whole new file text with one record appended to `current` (or to "# Decisions" for a
/// missing file).
std::string compose_decisions_text(const std::optional<std::string>& current, std::string_view id,
                                   std::string_view title, std::string_view date,
                                   std::string_view context, std::string_view decision,
                                   std::string_view consequences);

/// Throws when `next` would not read back with exactly one new record `id` that quotes each of
/// `cited` between backticks, or when `current` ends inside an open code block. The messages
/// end in "nothing was written".
void check_adr_append(const std::optional<std::string>& current, std::string_view next,
                      std::string_view id, std::span<const std::string> cited);

}  // namespace zelvane::obligations::standing
