// The inputs of the cases of one recording: reading the user's inputs file, telling two inputs
// apart, and giving each distinct input a stable, readable case name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/app_cases.h"

namespace zelvane::app_record {

/// Where a case comes from; part of its name when it has no explicit one.
inline constexpr std::string_view kExamplePrefix = "example";
inline constexpr std::string_view kInputPrefix = "input";
inline constexpr std::string_view kTrapPrefix = "trap";

/// The cases one recording has collected so far.
struct CollectedCases {
  std::vector<std::pair<std::string, model::Input>> cases;  // case name and input, in order
  std::map<std::string, std::string> by_key;                // input key to case name
  std::set<std::string> taken;                              // the names given so far
};

/// ASCII letters (lower-cased) and digits of `text`; every run of other characters becomes one
/// "-", never at the start. Cut to `byte_limit` bytes, then trailing "-" removed. May be empty.
std::string slugify(std::string_view text, std::size_t byte_limit);

/// The identity of an input: the compact JSON text of [args, stdin or null, env, files,
/// remove]. The name does not count. A text that is not UTF-8 is written as the array of its
/// byte values, so that two different byte strings never share a key.
std::string input_key(const model::Input& input);

/// `base` when it is not in `taken`, else the first free "{base}-{n}" for n = `number`,
/// `number` + 1, ...; the name returned is added to `taken`.
std::string unique_case_name(std::set<std::string>& taken, std::string_view base,
                             std::size_t number);

/// Adds `input` as a new case named after `explicit_name` (when its slug is not empty), else
/// "{prefix}-{number:03}" with the slug of the first argument appended when there is one. When
/// an earlier case has the same input, nothing is added and that case's name is returned.
std::optional<std::string> add_case(CollectedCases& collected, std::string_view prefix,
                                    std::size_t number,
                                    const std::optional<std::string>& explicit_name,
                                    model::Input input);

/// The most bytes an inputs file may hold: it is read whole.
inline constexpr std::uint64_t kMaxInputsFileBytes = std::uint64_t{256} << 20;

/// The inputs of an inputs file, one JSON object per line, in file order. A leading byte-order
/// mark and blank lines are passed over. Throws Error "reading {}" when the file cannot be
/// read, is not a regular file (a FIFO or a device is refused, not waited on) or holds more than
/// kMaxInputsFileBytes; "{path}:{line}: expected {...}" over the parse error of a bad line; and
/// "{path}:{line}: file `{}` must be a relative path inside the sandbox" (or "removed `{}`")
/// for a path that is not plain and relative.
std::vector<model::Input> read_inputs_file(const std::filesystem::path& path);

}  // namespace zelvane::app_record
