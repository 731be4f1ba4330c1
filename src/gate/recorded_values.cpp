#include "gate/recorded_values.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "base/error.h"
#include "base/numbers.h"
#include "base/text.h"
#include "harness/common/value_coding.h"
#include "json/read.h"
#include "json/value.h"
#include "recording/case_files.h"
#include "recording/case_scan.h"

namespace zelvane::gate {
namespace {

namespace fs = std::filesystem;

__extension__ typedef unsigned __int128 Uint128;

std::uint64_t number_bits(double value) {
  return std::bit_cast<std::uint64_t>(value == 0.0 ? 0.0 : value);
}

void collect(const json::Value& value, RecordedValues& out);

void add_number(double value, RecordedValues& out) {
  out.numbers.insert(number_bits(value));
}

// A number written as text inside a marker ("$int", "$bigint", ...): the number it stands for.
void add_number_text(const json::Value& text, RecordedValues& out) {
  if (!text.is_string()) return;
  if (const std::optional<double> x = try_parse_f64(text.as_string())) add_number(*x, out);
}

// Adds what a marker object stands for. The marker's name and the texts that only code the value
// (the four `$num` words, type and class names, UTF-16 code units) are not recorded values; the
// numbers, strings and nested values the marker carries are. False when `value` is no marker.
bool collect_marker(const json::Value& value, RecordedValues& out) {
  const std::optional<std::string_view> name = harness::marker_name(value);
  if (!name) return false;
  const json::Object& object = value.as_object();
  const json::Value& payload = object.at(std::string(*name));
  if (*name == "$num") {
    if (payload.is_string()) {
      if (const std::optional<double> x = harness::num_marker_value(payload.as_string()))
        add_number(*x, out);
    }
  } else if (*name == "$float" || *name == "$int" || *name == "$bigint" || *name == "$decimal") {
    add_number_text(payload, out);
  } else if (*name == "$fraction" || *name == "$range") {
    if (payload.is_array()) {
      for (const json::Value& item : payload.as_array())
        add_number_text(item, out);
    }
  } else if (*name == "$typed" || *name == "$numpy") {
    if (const json::Value* values = payload.find("values")) collect(*values, out);
  } else if (*name == "$object") {
    // A JS escaped plain object carries its members (marker-shaped by construction, so they
    // are walked as they are); the other codecs write a class name here, with the object's
    // attributes or value beside it.
    if (payload.is_object()) {
      for (const auto& [key, member] : payload.as_object())
        collect(member, out);
    }
    for (const std::string_view key : {"attrs", "value"}) {
      if (const json::Value* member = value.find(key)) collect(*member, out);
    }
  } else if (*name == "$repr") {
    if (const json::Value* text = value.find("text")) collect(*text, out);
  } else if (*name == "$utf16" || *name == "$undefined" || *name == "$cycle" ||
             *name == "$function" || *name == "$error" || *name == "$resource" ||
             *name == "$unencodable") {
    // Coding only, a name, or an error text: nothing recorded.
  } else {
    // Strings that are the value itself (dates, paths, symbols, uuids, patterns) and containers
    // of coded values (maps, sets, tuples, dicts, hashes, byte lists).
    collect(payload, out);
  }
  return true;
}

// Adds the numbers and long strings of `value`, leaving out error texts of nested objects.
void collect(const json::Value& value, RecordedValues& out) {
  if (value.is_number()) {
    add_number(value.as_f64(), out);
  } else if (value.is_string()) {
    if (char_count(value.as_string()) > 7) out.strings.insert(value.as_string());
  } else if (value.is_array()) {
    for (const json::Value& item : value.as_array())
      collect(item, out);
  } else if (value.is_object()) {
    if (collect_marker(value, out)) return;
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
  RecordedValues values;
  recording::CaseScanOptions options;
  options.visit = [&](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (trim(line).empty()) return;
    json::Value parsed;
    try {
      parsed = json::parse(line);
    } catch (const Error&) {
      return;
    }
    if (!parsed.is_object()) return;
    for (const auto& [key, member] : parsed.as_object()) {
      if (key == "fn" || key == "class" || key == "module" || key == "error" ||
          key == "error_type") {
        continue;
      }
      collect(member, values);
    }
  };
  const std::optional<recording::CaseScan> scan =
      recording::try_scan_cases(recording::cases_path(crate_dir), options);
  if (!scan || !scan->valid_utf8 || scan->too_long_line) return std::nullopt;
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
