// Recording a PHP unit: the case runner runs driver.php over the inputs on the original's
// sources, and the recording is published as the crate's cases.jsonl.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "harness/case_runner.h"
#include "harness/record_driver.h"
#include "json/value.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// The case runner a recording hands its inputs to (`run_cases_php` in use).
using RunPhpCases = std::function<void(
    std::span<const json::Value> inputs, const std::filesystem::path& work_dir,
    const std::filesystem::path& out_path, const std::optional<std::filesystem::path>& sandbox,
    const BuildDriverCommand& build_driver_command)>;

/// Records the PHP unit of `crate_dir` on `inputs` and returns the path of `cases.jsonl`. Throws
/// the runner's errors, "cannot encode recorded result for {}: ..." when a function recorded no
/// line (the previous cases.jsonl stays), and "publishing {}" when the rename fails.
/// `guided`, when given, is the request of a guided run (`RecordRequest::unreached`).
std::filesystem::path record_php(const std::filesystem::path& crate_dir,
                                 const model::Manifest& manifest,
                                 std::span<const json::Value> inputs,
                                 const std::optional<std::filesystem::path>& sandbox,
                                 const RunPhpCases& run_cases,
                                 const RecordRequest* guided = nullptr);

/// Starts the first run of the PHP record driver of `crate_dir` before its inputs are known
/// (`start_driver_early`); none when it cannot be started.
std::shared_ptr<EarlyDriver> start_php_record_early(const std::filesystem::path& crate_dir,
                                                    const model::Manifest& manifest);

}  // namespace zelvane::harness
