// Recording a Python unit: writes driver.py and the unit's source list into the crate's work
// folder, has the case runner run the driver over the inputs, and publishes the recorded lines
// as the crate's cases.jsonl.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/value.h"
#include "languages/python/driver/driver.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// What one Python recording prepared for the case runner.
struct PythonRecordSetup {
  std::filesystem::path crate_dir;  // whose manifest and pinned clock apply
  std::string interpreter;          // "python3" or "python"
  std::filesystem::path driver;     // <crate>/.zelvane/driver.py
  PythonCoverage coverage;          // report folder and the unit's source list
};

/// Runs the prepared driver over `inputs` through the case runner with the work folder
/// `work_dir`, leaving every recorded line in `out_path`. Throws the runner's errors.
using RunPythonCases = std::function<void(
    std::span<const json::Value> inputs, const std::filesystem::path& work_dir,
    const std::filesystem::path& out_path, const std::optional<std::filesystem::path>& sandbox,
    const PythonRecordSetup& setup)>;

/// Writes the unit's source files (the `file` of every export and class, de-duplicated, sorted
/// by text and joined onto the manifest's `root`) as a JSON array of strings to a fresh
/// `<crate>/.zelvane/<stem>-<pid>-<n>.json` and returns its path. Throws the file-system error.
std::filesystem::path write_unit_sources_json(const std::filesystem::path& crate_dir,
                                              const model::Manifest& manifest,
                                              std::string_view stem);

/// Records the Python unit of `crate_dir` on `inputs`: writes driver.py and the coverage source
/// list, runs `run_cases` with the work folder `.zelvane` and the output
/// `.zelvane/recording.jsonl`, and renames that file over `cases.jsonl`. The runner gets
/// "python3"; when that run fails and python3 does not answer `--version`, it runs again with
/// "python". Returns the path of
/// `cases.jsonl`. Throws the errors of reading the manifest, writing the files and the runner,
/// and "publishing {}" with the path of `cases.jsonl` when the rename fails. The source list is
/// removed on every path.
/// `unreached`, when given, makes the run a guided one (`RecordRequest::unreached`).
std::filesystem::path record_python(const std::filesystem::path& crate_dir,
                                    std::span<const json::Value> inputs,
                                    const std::optional<std::filesystem::path>& sandbox,
                                    const RunPythonCases& run_cases,
                                    const std::optional<std::filesystem::path>& unreached = {});

/// Runs the prepared driver over `inputs` through the case runner (`RunPythonCases`).
void run_python_cases(std::span<const json::Value> inputs, const std::filesystem::path& work_dir,
                      const std::filesystem::path& out_path,
                      const std::optional<std::filesystem::path>& sandbox,
                      const PythonRecordSetup& setup);

}  // namespace zelvane::harness
