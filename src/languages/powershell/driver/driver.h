// The PowerShell driver: driver.ps1 and targets.json written into a crate's work folder and run
// with pwsh on the unit's own scripts (its kill switch set to the original) or on the crate's
// PowerShell wrapper; recording, diff, bench and the build step that installs the port's
// library beside the wrapper.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "harness/common/protocol.h"
#include "harness/common/result_records.h"
#include "harness/drivers/shared_steps.h"
#include "json/value.h"
#include "model/manifest.h"
#include "process/command.h"

namespace zelvane::harness {

enum class PwshSide { Original, Rust };

std::optional<std::filesystem::path> powershell_built_library_path(
    const std::filesystem::path& crate_dir, const model::Manifest& manifest);

process::Command write_pwsh_driver(const std::filesystem::path& crate_dir,
                                   const model::Manifest& manifest, std::string_view mode,
                                   const std::filesystem::path& cases,
                                   const std::filesystem::path& output, std::uint64_t min_ms,
                                   PwshSide side);

void run_pwsh_driver(const std::filesystem::path& crate_dir, const model::Manifest& manifest,
                     std::string_view mode, const std::filesystem::path& cases,
                     const std::filesystem::path& output, std::uint64_t min_ms, PwshSide side);

std::filesystem::path build_pwsh_extension(const std::filesystem::path& crate_dir,
                                           const model::Manifest& manifest);

std::filesystem::path record_pwsh(const std::filesystem::path& crate_dir,
                                  const model::Manifest& manifest,
                                  std::span<const json::Value> inputs,
                                  const std::optional<std::filesystem::path>& sandbox,
                                  const RunDriverCases& run_cases);

DriverSummary powershell_driver_diff(const std::filesystem::path& crate_dir,
                                     const model::Manifest& manifest);

std::vector<BenchRow> bench_pwsh(const std::filesystem::path& crate_dir,
                                 const model::Manifest& manifest, std::uint64_t min_ms);

}  // namespace zelvane::harness
