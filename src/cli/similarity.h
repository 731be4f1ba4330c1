// How close a misspelt word is to the words the parser knows, for "a similar ... exists" tips.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace zelvane::cli {

/// The Jaro similarity of two texts, from 0 (nothing in common) to 1 (equal), by bytes.
double jaro_similarity(std::string_view a, std::string_view b);

/// The candidate most similar to `word` when its similarity is above 0.7 (the first of equals
/// wins); none otherwise.
std::optional<std::string_view> closest_match(std::string_view word,
                                              std::span<const std::string_view> candidates);

}  // namespace zelvane::cli
