// The C# driver: built with the .NET SDK once per side (the original's project sources, or those
// and the crate's C# wrapper), started on recorded cases by reflection through a targets file;
// recording, diff, bench and the build step that installs the port's library beside the wrapper.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/common/protocol.h"
#include "harness/common/result_records.h"
#include "harness/drivers/shared_steps.h"
#include "json/value.h"
#include "model/manifest.h"
#include "process/command.h"

namespace zelvane::harness {

enum class CSharpSide { Original, Rust };

struct CSharpDriverBuild {
  std::filesystem::path dll;
  CSharpSide side = CSharpSide::Original;
};

/// {"<fn>": {"original", "rust", "method"}} for every export, in manifest order.
json::Value csharp_driver_targets(std::span<const model::ExportedFn> exports);

/// The target framework of the installed SDK ("net8.0"); none without an answer from
/// `dotnet --version`. Asked once per process.
std::optional<std::string> dotnet_target_framework();

std::optional<std::filesystem::path> csharp_built_library_path(
    const std::filesystem::path& crate_dir, const model::Manifest& manifest);

std::filesystem::path build_csharp_extension(const std::filesystem::path& crate_dir,
                                             const model::Manifest& manifest);

CSharpDriverBuild build_csharp_driver(const std::filesystem::path& crate_dir,
                                      const model::Manifest& manifest, CSharpSide side);

process::Command csharp_driver_command(const std::filesystem::path& crate_dir,
                                       const model::Manifest& manifest,
                                       const CSharpDriverBuild& driver, std::string_view mode,
                                       const std::filesystem::path& cases,
                                       const std::filesystem::path& output, std::uint64_t min_ms);

/// Runs a prepared `dotnet` command to its end; throws "running {label} (is `dotnet` on PATH?)"
/// or "{label} failed ({status}):\n{last 30 non-blank lines}".
void run_dotnet_command(process::Command command, std::string_view label);

std::filesystem::path record_csharp(const std::filesystem::path& crate_dir,
                                    const model::Manifest& manifest,
                                    std::span<const json::Value> inputs,
                                    const std::optional<std::filesystem::path>& sandbox,
                                    const RunDriverCases& run_cases);

DriverSummary csharp_driver_diff(const std::filesystem::path& crate_dir,
                                 const model::Manifest& manifest);

std::vector<BenchRow> bench_csharp(const std::filesystem::path& crate_dir,
                                   const model::Manifest& manifest, std::uint64_t min_ms);

}  // namespace zelvane::harness
