// The Swift driver program compiled with swiftc against the unit's own module sources or the
// crate's Swift wrapper, the port's library installed beside that wrapper, and recording, diff
// and bench through the Swift case loop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/scratch.h"
#include "harness/common/protocol.h"
#include "harness/common/result_records.h"
#include "json/value.h"
#include "model/manifest.h"

namespace zelvane::harness {

enum class SwiftSide { Original, Rust };

/// A compiled driver in a temporary folder of its own, removed with it.
struct SwiftDriverBuild {
  std::unique_ptr<ScratchDir> folder;
  std::filesystem::path program;
};

/// The module folder of a unit file: up to the component after the first "Sources" when two
/// components follow it, else the file's folder ("" for a file at the root).
std::string swift_module_folder(std::string_view path);

/// The first of `lib<name>.dylib`, `lib<name>.so`, `<name>.dll` in `<crate>/swift`.
std::optional<std::filesystem::path> swift_built_library_path(
    const std::filesystem::path& crate_dir, const model::Manifest& manifest);

/// Builds the port and copies its library into `<crate>/swift`; returns the copy's path.
std::filesystem::path build_swift_extension(const std::filesystem::path& crate_dir,
                                            const model::Manifest& manifest);

/// Compiles the driver for one side. Throws "no Swift sources to compile for `{unit}`", "the
/// Swift wrapper is missing (run `zelvane refresh`)", the start error of the compiler and
/// "swiftc (driver with ...) failed (...)".
SwiftDriverBuild build_swift_driver(const std::filesystem::path& crate_dir,
                                    const model::Manifest& manifest, SwiftSide side);

/// Records the inputs on the original; returns the path of `cases.jsonl`.
std::filesystem::path record_swift(const std::filesystem::path& crate_dir,
                                   const model::Manifest& manifest,
                                   std::span<const json::Value> inputs,
                                   const std::optional<std::filesystem::path>& sandbox);

/// Replays `cases.jsonl` on the port through the Rust-side driver.
DriverSummary swift_driver_diff(const std::filesystem::path& crate_dir,
                                const model::Manifest& manifest);

/// Times the original and then the port on the recorded cases that are not traps.
std::vector<BenchRow> bench_swift(const std::filesystem::path& crate_dir,
                                  const model::Manifest& manifest, std::uint64_t min_ms);

/// Whether a recorded case and the driver's result for it agree.
bool swift_case_passes(const json::Value& expected, const json::Value& actual);

}  // namespace zelvane::harness
