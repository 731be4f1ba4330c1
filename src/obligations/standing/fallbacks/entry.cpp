#include "obligations/standing/fallbacks/entry.h"

namespace zelvane::obligations::standing {

std::string_view fallback_kind_name(const FallbackEntry& entry) {
  static constexpr std::string_view kNames[] = {"cli", "http", "skipped", "truncated"};
  return kNames[entry.index()];
}

bool fallback_succeeded(const FallbackRecord& record) {
  if (!record.status) return false;
  if (std::holds_alternative<CliEntry>(record.entry)) return *record.status == 0;
  if (std::holds_alternative<HttpEntry>(record.entry))
    return *record.status >= 200 && *record.status <= 299;
  return false;
}

}  // namespace zelvane::obligations::standing
