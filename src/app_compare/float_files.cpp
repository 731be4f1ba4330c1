/*
 * Turns command-line values into path and format pairs, and saved pairs into byte widths. Both
 * directions go through one format check, so they accept the same two formats.
 */
#include "app_compare/float_files.h"

#include "base/error.h"

namespace zelvane::app_record {

namespace {

std::uint8_t format_width(const std::string& format) {
  if (format == "f32le") return 4;
  if (format == "f64le") return 8;
  bail("float file format `{}`: use f32le or f64le", format);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_float_file_options(
    const std::vector<std::string>& values) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& value : values) {
    const std::size_t equals = value.rfind('=');
    if (equals == std::string::npos) bail("--float-file `{}`: use PATH=f32le or PATH=f64le", value);
    std::string format = value.substr(equals + 1);
    // Called only for its throw: the width is dropped, but a bad format stops here.
    format_width(format);
    pairs.emplace_back(value.substr(0, equals), std::move(format));
  }
  return pairs;
}

std::vector<std::pair<std::filesystem::path, std::uint8_t>> float_file_widths(
    const std::map<std::string, std::string>& float_files) {
  std::vector<std::pair<std::filesystem::path, std::uint8_t>> widths;
  // The map iterates in key order, which gives the result its path order.
  for (const auto& [path, format] : float_files)
    widths.emplace_back(path, format_width(format));
  return widths;
}

}  // namespace zelvane::app_record
