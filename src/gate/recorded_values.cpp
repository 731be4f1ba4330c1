#include "gate/recorded_values.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "base/error.h"
#include "base/numbers.h"
#include "base/text.h"
#include "harness/common/utilities.h"
#include "json/read.h"
#include "json/value.h"

namespace zelvane::gate {
namespace {

namespace fs = std::filesystem;

__extension__ typedef unsigned __int128 Uint128;

std::uint64_t number_bits(double value) {
  return std::bit_cast<std::uint64_t>(value == 0.0 ? 0.0 : value);
}

// Adds the numbers and long strings of `value`, leaving out error texts of nested objects.
void collect(const json::Value& value, RecordedValues& out) {
  if (value.is_number()) {
    out.numbers.insert(number_bits(value.as_f64()));
  } else if (value.is_string()) {
    if (char_count(value.as_string()) > 7) out.strings.insert(value.as_string());
  } else if (value.is_array()) {
    for (const json::Value& item : value.as_array())
      collect(item, out);
  } else if (value.is_object()) {
    for (const auto& [key, member] : value.as_object()) {
      if (key != "error" && key != "error_type") collect(member, out);
    }
  }
}

bool is_power_of_two(Uint128 n) {
  return n != 0 && (n & (n - 1)) == 0;
}

bool near(double x, double constant) {
  return std::fabs(x - constant) / constant <= 1e-6;
}

}  // namespace

bool RecordedValues::has_number(double value) const {
  return numbers.contains(number_bits(value));
}

std::optional<RecordedValues> read_recorded_values(const fs::path& crate_dir) {
  const std::optional<std::string> text = harness::read_utf8_file(crate_dir / "cases.jsonl");
  if (!text) return std::nullopt;
  RecordedValues values;
  for (std::string_view line : split_on(*text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (trim(line).empty()) continue;
    json::Value parsed;
    try {
      parsed = json::parse(line);
    } catch (const Error&) {
      continue;
    }
    if (!parsed.is_object()) continue;
    for (const auto& [key, member] : parsed.as_object()) {
      if (key == "fn" || key == "class" || key == "module" || key == "error" ||
          key == "error_type") {
        continue;
      }
      collect(member, values);
    }
  }
  return values;
}

std::size_t significant_digits(std::string_view text) {
  text = text.substr(0, text.find_first_of("eE"));
  std::string digits;
  for (const char c : text)
    if (c >= '0' && c <= '9') digits += c;
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  return digits.find_last_not_of('0') - first + 1;
}

bool is_common_constant(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (text.empty()) return false;
    Uint128 n = 0;
    const Uint128 most = ~static_cast<Uint128>(0);
    for (const char c : text) {
      const auto digit = static_cast<unsigned>(c - '0');
      if (n > (most - digit) / 10) return false;
      n = n * 10 + digit;
    }
    Uint128 rest = n;
    while (rest != 0 && rest % 10 == 0)
      rest /= 10;
    return rest == 1 || is_power_of_two(n) || n == most || is_power_of_two(n + 1) ||
           (n > 0 && is_power_of_two(n - 1));
  }
  const std::optional<double> x = try_parse_f64(text);
  if (!x) return false;
  constexpr std::array<double, 6> kLimits = {
      1.7976931348623157e308, 2.2250738585072014e-308, 2.220446049250313e-16,
      3.4028234663852886e38,  1.1754943508222875e-38,  1.1920928955078125e-7,
  };
  return std::any_of(kLimits.begin(), kLimits.end(), [&](double c) { return near(*x, c); });
}

bool is_recorded_number(std::string_view text, const RecordedValues& values) {
  if (significant_digits(text) < 5 || is_common_constant(text)) return false;
  const std::optional<double> x = try_parse_f64(text);
  return x && values.has_number(*x);
}

}  // namespace zelvane::gate
