// Recording a Ruby unit: the case runner runs driver.rb over the inputs on the unit's own
// sources, and the recording is published as the crate's cases.jsonl.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "harness/case_runner.h"
#include "json/value.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// The case runner a recording hands its inputs to (`run_cases_ruby` in use; the C# and
/// PowerShell recordings take the same shape).
using RunRubyCases = std::function<void(
    std::span<const json::Value> inputs, const std::filesystem::path& work_dir,
    const std::filesystem::path& out_path, const std::optional<std::filesystem::path>& sandbox,
    const BuildDriverCommand& build_driver_command)>;

/// Records the Ruby unit of `crate_dir` on `inputs` and returns the path of `cases.jsonl`.
/// Throws the runner's errors, "cannot encode recorded result for {}: ..." when a function
/// recorded no line (the previous cases.jsonl stays), and "publishing {}" when the rename fails.
std::filesystem::path record_ruby(const std::filesystem::path& crate_dir,
                                  const model::Manifest& manifest,
                                  std::span<const json::Value> inputs,
                                  const std::optional<std::filesystem::path>& sandbox,
                                  const RunRubyCases& run_cases);

}  // namespace zelvane::harness
