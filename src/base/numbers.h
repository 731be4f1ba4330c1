// Numbers as Rust shows and reads them: `Display` and `Debug` of floats, and the strict parsing
// of Rust's `FromStr` for integers and floats, with Rust's error messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvane {

/// The shortest decimal digits that read back as a finite value: `value` = 0.`digits` ×
/// 10^`exponent`, with no leading or trailing zeros in `digits`. The sign is not included; zero
/// gives the digits "0" and exponent 1.
struct ShortestDigits {
  std::string digits;
  int exponent = 0;
};
ShortestDigits shortest_digits(double value);
ShortestDigits shortest_digits(float value);

/// Rust's `{}` of an f64: the shortest text that reads back as the value, never with an exponent
/// and without a fractional part for integral values ("1", "0.1", "0.000001",
/// "1000000000000000000000", "-0", "NaN", "inf", "-inf").
std::string display_f64(double value);
/// Rust's `{}` of an f32, with the shortest digits of the f32 value.
std::string display_f32(float value);
/// Rust's `{:.precision}`: the exact value rounded to `precision` fractional digits, a tie going to
/// the even digit ("0.125" to two digits is "0.12").
std::string display_f64(double value, size_t precision);
std::string display_f32(float value, size_t precision);
/// Rust's `{:?}` of an f64: as `{}` but with ".0" on integral values, and in exponent form
/// ("1e16", "1.5e-7") when the magnitude is at least 1e16 or below 1e-4 and not zero.
std::string debug_f64(double value);
std::string debug_f32(float value);

/// Reads a decimal integer as Rust's `FromStr` does: an optional `+` (or `-` for signed types),
/// then ASCII digits only. The throwing forms throw Error with Rust's message: "cannot parse
/// integer from empty string", "invalid digit found in string", "number too large to fit in
/// target type" or "number too small to fit in target type".
int64_t parse_i64(std::string_view text);
uint64_t parse_u64(std::string_view text);
uint32_t parse_u32(std::string_view text);
size_t parse_usize(std::string_view text);
/// The same readings, giving nothing where the throwing forms throw.
std::optional<int64_t> try_parse_i64(std::string_view text);
std::optional<uint64_t> try_parse_u64(std::string_view text);
std::optional<uint32_t> try_parse_u32(std::string_view text);
std::optional<size_t> try_parse_usize(std::string_view text);

/// Reads a float as Rust's `f64::from_str`: an optional sign, then "inf", "infinity" or "nan" in
/// any case, or decimal digits with an optional point (".5" and "5." are fine) and an optional
/// exponent; correctly rounded, overflowing to infinity. Throws Error "cannot parse float from
/// empty string" or "invalid float literal".
double parse_f64(std::string_view text);
std::optional<double> try_parse_f64(std::string_view text);

}  // namespace zelvane
