// The files of raw little-endian floats that replay compares within the float tolerance: the
// `--float-file PATH=FORMAT` options and the widths of the saved formats.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zelvane::app_record {

/// The (path, format) pairs of `--float-file` values, in the order given: each value split at
/// its last "=", the path kept as written. Throws "--float-file `{}`: use PATH=f32le or
/// PATH=f64le" for a value without "=", and "float file format `{}`: use f32le or f64le" for a
/// format other than f32le or f64le.
std::vector<std::pair<std::string, std::string>> parse_float_file_options(
    const std::vector<std::string>& values);

/// The width in bytes of each saved float file's values, in path order: 4 for "f32le", 8 for
/// "f64le". Throws "float file format `{}`: use f32le or f64le" for any other format.
std::vector<std::pair<std::filesystem::path, std::uint8_t>> float_file_widths(
    const std::map<std::string, std::string>& float_files);

}  // namespace zelvane::app_record
