// The Ruby driver: driver.rb and targets.json written into a crate's work folder, and the
// command that runs them on the unit's own sources or, on the rust side, with the crate's Ruby
// wrapper loaded after them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "json/value.h"
#include "model/manifest.h"
#include "process/command.h"

namespace zelvane::harness {

class BenchCount;

/// Which code a driver run calls: the unit's own Ruby sources, or the port through the wrapper.
enum class RubySide { Original, Rust };

/// Each export's name to its [receiver, method].
json::Value ruby_driver_targets(std::span<const model::ExportedFn> exports);

/// The text of driver.rb: the shared codec, then the driver program.
std::string ruby_driver_text();

/// Writes driver.rb and targets.json into `<crate>/.zelvane` and returns the command of one run.
/// Throws the file-system errors and, on the rust side, the error of resolving the wrapper.
process::Command write_ruby_driver(const std::filesystem::path& crate_dir,
                                   const model::Manifest& manifest, std::string_view mode,
                                   const std::filesystem::path& cases,
                                   const std::filesystem::path& output, std::uint64_t min_ms,
                                   RubySide side);

/// Runs the driver to its end, showing `count` while it runs when one is given. Throws "running
/// ruby driver ({mode})" over a failed start and "ruby driver ({mode}) failed ({status}):\n{last
/// 30 lines of stderr}".
void run_ruby_driver(const std::filesystem::path& crate_dir, const model::Manifest& manifest,
                     std::string_view mode, const std::filesystem::path& cases,
                     const std::filesystem::path& output, std::uint64_t min_ms, RubySide side,
                     BenchCount* count = nullptr);

}  // namespace zelvane::harness
