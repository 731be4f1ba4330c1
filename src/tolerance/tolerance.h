// Float tolerance: checking the tolerance a user gives, and comparing two output texts number
// by number within it.
#pragma once

#include <string_view>
#include <vector>

namespace zelvane::tolerance {

/// Above this a tolerance forgives more than rounding and needs `--allow-large-tolerance`.
inline constexpr double kLargeTolerance = 1e-6;

/// Answers `value` when it is a usable tolerance: at least 0 and below 1, and at most
/// kLargeTolerance unless `allow_large`. Throws the refusal the user sees otherwise.
double float_tolerance_check(double value, bool allow_large);

/// A text cut into its number tokens and the pieces around them; `pieces` always holds one more
/// element than `numbers` (before the first number, between numbers, after the last).
struct NumberScan {
  std::vector<std::string_view> numbers;
  std::vector<std::string_view> pieces;
};

/// Cuts `text` into number tokens (`-?[0-9]+(\.[0-9]+)?([eE][+-]?[0-9]+)?`, starting only where
/// a digit does not follow a letter or `_`, and a `-` follows none of a letter, digit or `_`)
/// and the pieces between them. The slices point into `text`.
NumberScan scan_number_literal(std::string_view text);

/// True when `a` and `b` differ only in numbers that are within `tolerance` of each other,
/// relative to the larger magnitude and never less than absolute below 1. The texts around the
/// numbers must be equal, integers must be written the same, and numbers that are equal but
/// written differently (`1.0` and `1.00`) do not match, nor do values that overflow to infinity.
bool numbers_match_within_tolerance(std::string_view a, std::string_view b, double tolerance);

}  // namespace zelvane::tolerance
