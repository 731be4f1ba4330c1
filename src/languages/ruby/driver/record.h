// Recording a Ruby unit: the case runner runs driver.rb over the inputs on the unit's own
// sources, and the recording is published as the crate's cases.jsonl.
#pragma once

#include <filesystem>
#include <optional>
#include <span>

#include "harness/drivers/shared_steps.h"
#include "harness/record_driver.h"
#include "json/value.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// Records the Ruby unit of `crate_dir` on `inputs` and returns the path of `cases.jsonl`.
/// Throws the runner's errors, "cannot encode recorded result for {}: ..." when a function
/// recorded no line (the previous cases.jsonl stays), and "publishing {}" when the rename fails.
/// `guided`, when given, is the request of a guided run (`RecordRequest::unreached`).
std::filesystem::path record_ruby(const std::filesystem::path& crate_dir,
                                  const model::Manifest& manifest,
                                  std::span<const json::Value> inputs,
                                  const std::optional<std::filesystem::path>& sandbox,
                                  const RunDriverCases& run_cases,
                                  const RecordRequest* guided = nullptr);

}  // namespace zelvane::harness
