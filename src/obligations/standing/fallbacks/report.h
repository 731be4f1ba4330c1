// The report of `obligations fallbacks` (schema "zelvane/fallbacks@1"): the counts of what the
// journals held, the fallbacks a recorded case would help with, those outside the registry, and
// what `--inputs` and `--write` did; its JSON and its text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace zelvane::obligations::standing {

inline constexpr std::string_view kFallbacksSchema = "zelvane/fallbacks@1";

/// One listed fallback.
struct FallbackRegistryItem {
  std::string id;
  std::string entry;
  std::optional<std::uint16_t> status;
  bool lossy = false;
  std::string note;
  std::vector<std::string> covers;
  std::optional<std::string> waived;  // the ADR of the waiver that lists it
};

/// An inputs line that needs a stdin or a body added by hand.
struct ByHand {
  std::string id;
  std::string todo;
};

/// A target for which no inputs line could be written.
struct NotWritten {
  std::string id;
  std::string why;
};

/// What `--inputs` did.
struct InputsOut {
  std::optional<std::string> path;  // present only when the file was created
  std::size_t written = 0;
  std::vector<ByHand> by_hand;
  std::vector<NotWritten> not_written;
};

/// What `--write` did.
struct StoredOut {
  std::string path;
  std::size_t total = 0;
  std::size_t added = 0;
};

struct FallbacksReport {
  std::string schema{kFallbacksSchema};
  std::string kind;  // "cli" or "http"
  std::size_t journals = 0;
  std::size_t lines = 0;
  std::size_t distinct = 0;
  std::size_t skipped = 0;
  std::vector<std::string> warnings;
  std::size_t refused = 0;
  std::size_t recorded = 0;
  std::size_t explained = 0;
  std::vector<FallbackRegistryItem> candidates;
  std::vector<FallbackRegistryItem> outside;
  std::optional<InputsOut> inputs;
  std::optional<StoredOut> stored;
};

/// The JSON form; optional values left out when absent.
json::Value to_json(const FallbacksReport& report);

/// The text form; ends with a line feed.
std::string render_fallbacks_text(const FallbacksReport& report);

}  // namespace zelvane::obligations::standing
