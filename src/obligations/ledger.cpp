#include "obligations/ledger.h"

#include <fmt/format.h>

namespace zelvane::obligations {
namespace {

constexpr std::string_view kFamilySpellings[] = {"export", "command", "flag",
                                                 "route",  "env",     "error-path"};
constexpr std::string_view kFamilyIdPrefixes[] = {
    "export:", "command:", "flag:", "route:", "env:", "error:"};
constexpr std::string_view kCompletenessSpellings[] = {"complete", "enumerated", "partial",
                                                       "unknown", "none-found"};

}  // namespace

std::string_view family_spelling(Family family) {
  return kFamilySpellings[static_cast<std::size_t>(family)];
}

std::string_view family_id_prefix(Family family) {
  return kFamilyIdPrefixes[static_cast<std::size_t>(family)];
}

std::string_view completeness_spelling(Completeness completeness) {
  return kCompletenessSpellings[static_cast<std::size_t>(completeness)];
}

std::variant<Family, std::string> parse_family(std::string_view text) {
  for (Family family : kFamilies)
    if (family_spelling(family) == text) return family;
  return fmt::format("unknown family `{}` (one of {})", text, fmt::join(kFamilySpellings, ", "));
}

std::variant<Completeness, std::string> parse_completeness(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kCompletenessSpellings); ++i)
    if (kCompletenessSpellings[i] == text) return static_cast<Completeness>(i);
  return fmt::format("unknown state `{}` (one of {})", text,
                     fmt::join(kCompletenessSpellings, ", "));
}

bool not_fully_enumerated(Completeness completeness) {
  return completeness == Completeness::Partial || completeness == Completeness::Unknown;
}

bool rests_on_detectors(Completeness completeness) {
  return completeness == Completeness::Enumerated || completeness == Completeness::NoneFound;
}

}  // namespace zelvane::obligations
