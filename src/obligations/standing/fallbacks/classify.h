// What the evidence makes of each distinct fallback: refused by the original, recorded,
// explained by the registry of declared commands and routes, or outside it.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "obligations/standing/fallbacks/entry.h"

namespace zelvane::obligations::standing {

/// The original's outcome was a failure (only judged when refusals count).
struct FallbackRefused {
  friend bool operator==(const FallbackRefused&, const FallbackRefused&) = default;
};
/// A recorded case has it.
struct FallbackRecorded {
  friend bool operator==(const FallbackRecorded&, const FallbackRecorded&) = default;
};
/// The registry reads it: `why` is "a command line the registry reads" or "route {}"; `covers`
/// the open obligation ids a case recorded from it would cover, sorted, empty unless asked for.
struct FallbackExplained {
  std::string why;
  std::vector<std::string> covers;
  friend bool operator==(const FallbackExplained&, const FallbackExplained&) = default;
};
/// Nothing explains it; `note` says why.
struct FallbackOutside {
  std::string note;
  friend bool operator==(const FallbackOutside&, const FallbackOutside&) = default;
};

using FallbackVerdict =
    std::variant<FallbackRefused, FallbackRecorded, FallbackExplained, FallbackOutside>;

/// One distinct fallback with its id ("fallback:{kind}#{16 hex digits}") and verdict.
struct ClassifiedFallback {
  std::string id;
  FallbackEntry entry;
  std::optional<std::uint16_t> status;
  FallbackVerdict verdict;
};

}  // namespace zelvane::obligations::standing

namespace zelvane::obligations::evidence {
struct FallbackRegistry;
struct RecordedCaseSources;
}  // namespace zelvane::obligations::evidence

namespace zelvane::obligations {
struct Ledger;
}  // namespace zelvane::obligations

namespace zelvane::obligations::standing {

/// One classified fallback per record, in order: its id, and its verdict against the registry
/// (refused only when `count_refusals`). An explained command line or request gets as `covers`
/// the ids of `open_ids` a case recorded from it would cover, sorted; none when `open_ids` is
/// empty. Cannot fail.
std::vector<ClassifiedFallback> classify_fallbacks(const evidence::FallbackRegistry& registry,
                                                   const evidence::RecordedCaseSources& sources,
                                                   const Ledger& ledger,
                                                   const std::set<std::string>& open_ids,
                                                   const std::vector<FallbackRecord>& records,
                                                   bool count_refusals);

}  // namespace zelvane::obligations::standing
