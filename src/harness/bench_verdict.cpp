/*
 * Sums up bench rows as one overall speed ratio and a sentence of advice. bench_verdict sets
 * failing rows aside, sorts the others into faster, slower or neither, and averages their speedups
 * geometrically; advice_for then picks the wording from those results, so it has to run last.
 * format_speed_ratio turns a ratio into text on its own.
 */
#include "harness/bench_verdict.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/text.h"

namespace zelvane::harness {
namespace {

// From 1.1 up a function counts as faster and below 0.9 as slower; 0.9 itself and what lies
// between are ties.
constexpr double kFaster = 1.1;
constexpr double kSlower = 0.9;
// A floor that keeps the logarithm and the reciprocal of a zero speedup finite.
constexpr double kSmallest = 1e-9;

std::string ratio_text(double value, std::string_view word) {
  // One decimal would show 1.04 as "1.0x", so ratios below 1.05 get two; 1.05 is where one decimal
  // starts to round to 1.1.
  return value >= 1.05 ? fmt::format("{:.1f}x {}", value, word)
                       : fmt::format("{:.2f}x {}", value, word);
}

// The order of the tests matters: each return narrows what the later ones may assume, so
// `slower.front()` is reached only with a non-empty list.
std::string advice_for(const Verdict& verdict, std::size_t kept, Language language) {
  if (kept == 0) {
    return verdict.left_out.empty()
               ? "Nothing to compare: record cases that do not throw first."
               : "Nothing to compare: no function matches all its recorded cases yet. Run `diff`.";
  }
  const std::vector<std::string>& slower = verdict.slower;
  if (slower.empty()) {
    if (verdict.faster.size() == kept)
      return "Ship it: every function is faster in Rust, call included.";
    if (kept == 1) return "Ship it: the function is not slower in Rust; it ties.";
    return "Ship it: no function is slower in Rust; some only tie.";
  }
  // Decided before the overall speedup is looked at, because for C the advice concerns the slower
  // code itself and not the cost of crossing languages.
  if (language == Language::C) {
    if (slower.size() == 1) {
      return fmt::format(
          "No call overhead in C: {} is slower as Rust code. Profile and optimize it, or keep it "
          "in C.",
          slower.front());
    }
    return fmt::format(
        "No call overhead in C: these are slower as Rust code. Profile and optimize them, or keep "
        "them in C: {}.",
        join(slower, ", "));
  }
  // Some functions are slower here, but the mean still reaches the faster mark, so the advice
  // splits the unit instead of turning it down.
  if (verdict.speedup >= kFaster) {
    if (slower.size() == 1) {
      return fmt::format(
          "Ship the faster functions. Keep the slower one in the original (`bridge --keep`) or "
          "move its callers to Rust too: {}.",
          slower.front());
    }
    return fmt::format(
        "Ship the faster functions. Keep the slower ones in the original (`bridge --keep`) or "
        "move their callers to Rust too: {}.",
        join(slower, ", "));
  }
  if (kept == 1) {
    return "Do not ship this unit for speed: calling across costs more than the work this "
           "function does. Port a bigger unit (this function together with its callers), so one "
           "call does more work.";
  }
  return "Do not ship this unit for speed: calling across costs more than the work these "
         "functions do. Port a bigger unit (these functions together with their callers), so one "
         "call does more work.";
}

}  // namespace

Verdict bench_verdict(std::span<const BenchRow> rows, Language language) {
  Verdict verdict;
  std::size_t kept = 0;
  double log_sum = 0;
  for (const BenchRow& row : rows) {
    if (row.failing) {
      verdict.left_out.push_back(row.fn);
      continue;
    }
    ++kept;
    // NaN compares false both ways, so a speedup that is not a number is in neither list.
    if (row.speedup >= kFaster) verdict.faster.push_back(row.fn);
    if (row.speedup < kSlower) verdict.slower.push_back(row.fn);
    // A NaN counts as the smallest speedup and pulls the mean down hard, where a plain logarithm
    // would turn the whole mean into NaN.
    const double speedup = std::isnan(row.speedup) ? kSmallest : std::max(row.speedup, kSmallest);
    log_sum += std::log(speedup);
  }
  // The geometric mean lets opposite ratios cancel: 2.0 and 0.5 give 1.0, where an arithmetic mean
  // would give 1.25. With no rows kept it is a neutral 1.0.
  verdict.speedup = kept == 0 ? 1.0 : std::exp(log_sum / static_cast<double>(kept));
  verdict.advice = advice_for(verdict, kept, language);
  return verdict;
}

// Ratios below 1 are inverted, so 0.5 reads "2.0x slower". NaN fails the first comparison and is
// shown as slower, with the floor in its place.
std::string format_speed_ratio(double ratio) {
  if (ratio >= 1) return ratio_text(ratio, "faster");
  const double slower = 1 / (std::isnan(ratio) ? kSmallest : std::max(ratio, kSmallest));
  return ratio_text(slower, "slower");
}

}  // namespace zelvane::harness
