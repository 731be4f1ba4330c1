// Replaying recorded HTTP cases against a build: the comparison of each answer the build gave
// with its recording, and the tally of the replay's outcome.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_record/http_case_file.h"
#include "app_record/normalizers.h"
#include "http/http_input.h"
#include "model/app_outcomes.h"

namespace zelvane::app_record {

/// What the build did for one case's request.
struct HttpCaseAnswer {
  /// The build's response; absent when the request got none.
  std::optional<http::HttpResponse> response;
  /// Why there was no response.
  std::string error;
  /// The effects the request caused; absent when none were captured.
  std::optional<std::string> effects;
};

/// The differences between `answer` and the recording of `http_case`, in this order: no
/// response ("response"), else the status ("status"), each recorded header missing or not
/// matching ("header <name as recorded>"), each header the build added when `recorded` lists the
/// case ("header <name>"), the body ("body"); then a failed database dump and the effects
/// ("effects").
std::vector<model::Problem> http_case_problems(const CompareRules& rules,
                                               std::span<const std::string> recorded,
                                               const HttpCase& http_case,
                                               const HttpCaseAnswer& answer);

/// The outcome of a replay of `cases`, with `problems[i]` and `fallbacks[i]` those of `cases[i]`:
/// a failure per case with problems, a `Fallback` when any fallback is known, and `report` as the
/// report's path.
model::ReplayOutcome tally_http_replay(std::vector<std::string> build,
                                       std::span<const HttpCase> cases,
                                       std::span<const std::vector<model::Problem>> problems,
                                       std::span<const std::optional<bool>> fallbacks,
                                       std::filesystem::path report);

}  // namespace zelvane::app_record
