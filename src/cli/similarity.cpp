/*
 * Scores how alike two byte strings are and picks the best-scoring candidate. Matching bytes are
 * paired within a window first, then the pairs are compared in order to count swaps.
 */
#include "cli/similarity.h"

#include <algorithm>
#include <vector>

namespace zelvane::cli {
namespace {

constexpr double kSuggestionThreshold = 0.7;

}  // namespace

double jaro_similarity(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  // Raising to 1 before subtracting keeps the unsigned value from wrapping: two one-byte texts get
  // window 0, two six-byte texts 2.
  const size_t window = std::max<size_t>(std::max(a.size(), b.size()) / 2, 1) - 1;
  std::vector<bool> a_matched(a.size()), b_matched(b.size());
  size_t matches = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const size_t from = i > window ? i - window : 0;
    const size_t to = std::min(b.size(), i + window + 1);
    for (size_t j = from; j < to; ++j) {
      if (!b_matched[j] && a[i] == b[j]) {
        a_matched[i] = b_matched[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;
  size_t transpositions = 0;
  size_t j = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    // Both sides carry equally many marks, so this stops before the end of `b`.
    while (!b_matched[j])
      ++j;
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  const double m = static_cast<double>(matches);
  // A swapped pair is counted at both its places: MARTHA and MARHTA count 2, so t is 1 and the
  // score (1 + 1 + 5/6) / 3 = 0.944.
  const double t = static_cast<double>(transpositions / 2);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - t) / m) /
         3.0;
}

std::optional<std::string_view> closest_match(std::string_view word,
                                              std::span<const std::string_view> candidates) {
  std::optional<std::string_view> best;
  double best_score = kSuggestionThreshold;
  for (const std::string_view candidate : candidates) {
    const double score = jaro_similarity(word, candidate);
    // Strictly greater, so the first of equals stays and exactly 0.7 is refused.
    if (score > best_score) {
      best_score = score;
      best = candidate;
    }
  }
  return best;
}

}  // namespace zelvane::cli
