// The gate's rows about failures of the original: every function that fails in the original has
// a recorded failing case ("error cases"), and the port returns an error where the original
// does instead of unwrapping or panicking ("panics").
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>

#include "model/manifest.h"
#include "recording/check.h"

namespace zelvane::recording {

/// One unwrap, expect or panic in a port function that a failing exported function reaches.
struct PanicSite {
  /// The port file relative to the crate folder, "/" separated.
  std::string path;
  /// The innermost port function around it.
  std::string fn;
  /// The Rust name of the exported function `fn` is reached from.
  std::string exported;
  /// ".unwrap()", ".expect(", "panic!(", "unreachable!(", "todo!(" or "unimplemented!(".
  std::string construct;
  std::uint32_t line = 0;
};

/// The `fn` of every case line of `<crate>/cases.jsonl` that holds an `error` or `panic` key,
/// whatever its value. Empty when the file cannot be read. Never fails.
std::set<std::string> recorded_failing_functions(const std::filesystem::path& crate_dir);

/// The "error cases" row: each exported function that fails in the original has a recorded
/// failing case. Never fails.
Check check_error_cases(const std::filesystem::path& crate_dir, const model::Manifest& manifest);

/// The "panics" row: no unwrap, expect or panic in a port function reached from an exported
/// function that fails in the original, unless a `// INFALLIBLE: <why>` comment excuses it.
/// The exported functions named in `left_in_original` (source names), which stay in the original,
/// are not looked at from. Never fails.
Check check_error_paths_in_port(const std::filesystem::path& crate_dir,
                                const model::Manifest& manifest,
                                std::span<const std::string> left_in_original = {});

}  // namespace zelvane::recording
