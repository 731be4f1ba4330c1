// The values a unit's recording holds, and the tests that tell a telling number from a common
// one, for the checks that look for recorded answers written into a port.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zelvane::gate {

/// The recorded strings of at least 8 characters and every recorded number. Both sets iterate
/// in a fixed order, so whatever is built from them does not change from run to run.
struct RecordedValues {
  std::set<std::string, std::less<>> strings;
  /// The bit patterns of the numbers as 64-bit floats, negative zero stored as zero.
  std::set<std::uint64_t> numbers;

  /// Whether `value` (negative zero taken as zero) is a recorded number.
  bool has_number(double value) const;
};

/// The values of `<crate>/cases.jsonl`, function, class, module and error texts left out;
/// nothing when the file cannot be read as text. Lines that are not JSON objects are skipped.
std::optional<RecordedValues> read_recorded_values(const std::filesystem::path& crate_dir);

/// The digits of `text` before any exponent, without leading and trailing zeros.
std::size_t significant_digits(std::string_view text);

/// Whether a number written `text` is too common to show a recorded answer: a power of ten or
/// two, one off a power of two, or near a limit of the float types.
bool is_common_constant(std::string_view text);

/// A number text that counts as a recorded number: 5 significant digits or more, not common,
/// read as a 64-bit float found among `values.numbers`.
bool is_recorded_number(std::string_view text, const RecordedValues& values);

}  // namespace zelvane::gate
