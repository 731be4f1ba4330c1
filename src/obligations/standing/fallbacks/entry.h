// What a front door handed back to the original: the entries of its fallback journal lines and
// of the stored fallbacks file rust/obligations-fallbacks.jsonl, and the bounds a journal keeps.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelvane::obligations::standing {

/// The longest journal line, in bytes (65536 is read, 65537 is not).
inline constexpr std::uint64_t kMaxJournalLine = 64 * 1024;
/// A journal that holds this many bytes takes no more lines.
inline constexpr std::uint64_t kMaxJournalFile = 1024 * 1024;
/// The HTTP statuses a journal line may carry.
inline constexpr std::uint16_t kHttpStatusMin = 100;
inline constexpr std::uint16_t kHttpStatusMax = 999;

/// What is known of content that is never kept: its length and FNV-1a 64 digest (16 lowercase
/// hexadecimal digits).
struct Digest {
  std::uint64_t bytes = 0;
  std::string fnv;

  friend bool operator==(const Digest&, const Digest&) = default;
  friend std::strong_ordering operator<=>(const Digest&, const Digest&) = default;
};

/// The debug form of an optional digest: `None`, or `Some(Digest { bytes: 3, fnv: "..." })`, the
/// text quoted and escaped.
std::string render_debug(const std::optional<Digest>& digest);

/// A command line the front door passed to the original.
struct CliEntry {
  std::vector<std::string> args;
  bool lossy = false;           // an argument was not UTF-8 and is shown converted
  std::optional<Digest> stdin;  // the standard input, when the front door read it first

  friend bool operator==(const CliEntry&, const CliEntry&) = default;
  friend std::strong_ordering operator<=>(const CliEntry&, const CliEntry&) = default;
};

/// A request the front door passed to the original.
struct HttpEntry {
  std::string method;
  std::string path;            // the request target as received, path and query
  std::optional<Digest> body;  // absent for an empty body

  friend bool operator==(const HttpEntry&, const HttpEntry&) = default;
  friend std::strong_ordering operator<=>(const HttpEntry&, const HttpEntry&) = default;
};

/// A fallback whose line would have been too long (or a request path not starting with "/"):
/// only the size and digest of what would have been written are known.
struct SkippedEntry {
  std::uint64_t bytes = 0;
  std::string fnv;

  friend bool operator==(const SkippedEntry&, const SkippedEntry&) = default;
  friend std::strong_ordering operator<=>(const SkippedEntry&, const SkippedEntry&) = default;
};

/// A journal that reached its bound: the size and digest of its text. Only ever stored.
struct TruncatedEntry {
  std::uint64_t bytes = 0;
  std::string fnv;

  friend bool operator==(const TruncatedEntry&, const TruncatedEntry&) = default;
  friend std::strong_ordering operator<=>(const TruncatedEntry&, const TruncatedEntry&) = default;
};

/// One fallback; entries order by kind (in this order), then by their fields.
using FallbackEntry = std::variant<CliEntry, HttpEntry, SkippedEntry, TruncatedEntry>;

/// "cli", "http", "skipped" or "truncated".
std::string_view fallback_kind_name(const FallbackEntry& entry);

/// An entry and the original's outcome: the exit code (0-255) of a command line, always there;
/// the HTTP status of a request when the original answered; none for skipped and truncated.
struct FallbackRecord {
  FallbackEntry entry;
  std::optional<std::uint16_t> status;

  friend bool operator==(const FallbackRecord&, const FallbackRecord&) = default;
};

/// The display form of one argument: unchanged when it is made only of ASCII letters, digits
/// and "-_./=:@%+,", else in double quotes with escapes.
std::string quote_argument(std::string_view argument);

/// A command line that exited 0, or a request answered with a status from 200 to 299.
bool fallback_succeeded(const FallbackRecord& record);

}  // namespace zelvane::obligations::standing
