/*
 * Names, renders and judges single fallback entries, each function working from its argument
 * alone.
 */
#include "obligations/standing/fallbacks/entry.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"

namespace zelvane::obligations::standing {

std::string_view fallback_kind_name(const FallbackEntry& entry) {
  // The order must follow the alternatives of FallbackEntry, because index() picks the word and
  // stored lines carry it as their `kind`.
  static constexpr std::string_view kNames[] = {"cli", "http", "skipped", "truncated"};
  return kNames[entry.index()];
}

std::string render_debug(const std::optional<Digest>& digest) {
  if (!digest) return "None";
  return fmt::format("Some(Digest {{ bytes: {}, fnv: {} }})", digest->bytes,
                     debug_quote(digest->fnv));
}

std::string quote_argument(std::string_view argument) {
  static constexpr std::string_view kPlain = "-_./=:@%+,";
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kPlain.find(c) != std::string_view::npos;
  };
  // all_of holds for an empty argument, so without the first test an empty one would print as
  // nothing.
  if (!argument.empty() && std::ranges::all_of(argument, plain)) return std::string(argument);
  return debug_quote(argument);
}

bool fallback_succeeded(const FallbackRecord& record) {
  // A request that got no answer has no status and counts as unsuccessful.
  if (!record.status) return false;
  if (std::holds_alternative<CliEntry>(record.entry)) return *record.status == 0;
  if (std::holds_alternative<HttpEntry>(record.entry))
    return *record.status >= 200 && *record.status <= 299;
  return false;
}

}  // namespace zelvane::obligations::standing
