// Replaying recorded HTTP cases against a build: the build started as a server and sent every
// case's request, each answer compared with its recording, and the replay's outcome tallied.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_compare/normalizers.h"
#include "app_run/server_runner.h"
#include "case_files/http_case_file.h"
#include "model/app_cases.h"
#include "model/app_outcomes.h"

namespace zelvane::app_record {

/// The differences between `answer` and the recording of `http_case`, in this order: no
/// response ("response"), else the status ("status"), each recorded header missing or not
/// matching ("header <name as recorded>"), each header the build added when `recorded` lists the
/// case ("header <name>"), the body ("body"); then a failed database dump and the effects
/// ("effects").
std::vector<model::Problem> http_case_problems(const CompareRules& rules,
                                               std::span<const std::string> recorded,
                                               const HttpCase& http_case,
                                               const ServerReply& answer);

/// The outcome of a replay of `cases`, with `problems[i]` and `fallbacks[i]` those of `cases[i]`:
/// a failure per case with problems, a `Fallback` when any fallback is known, and `report` as the
/// report's path.
model::ReplayOutcome tally_http_replay(std::vector<std::string> build,
                                       std::span<const HttpCase> cases,
                                       std::span<const std::vector<model::Problem>> problems,
                                       std::span<const std::optional<bool>> fallbacks,
                                       std::filesystem::path report);

/// Replays the HTTP cases of the repository's cases folder (only the one named `case_name` when
/// given) against `build` started as a server, on `port`, the saved port or a free one, each
/// request bounded by `timeout`. Throws the errors of `read_http_case_dir`, "no case named {};
/// the cases are: {}", "no {}: record again to snapshot the fresh files" (fresh files configured
/// but no snapshot) or the missing snapshot of one `--fresh` path (`checked_fresh_snapshot`),
/// and the server's start errors; nothing is started before the first two. A server that wrote
/// its fresh copy with no `--db-dump` saved gets `unchecked_fresh_note` on standard error. When
/// `build` is the `original` itself, the cases that differ only in order are settled by
/// `settle_http_order_noise` (their fields are the outcome's `order_noise`).
model::ReplayOutcome replay_http_cases(const std::filesystem::path& repository,
                                       const model::Config& config, const CompareRules& rules,
                                       const std::vector<std::string>& build,
                                       std::optional<std::uint16_t> port,
                                       const std::optional<std::string>& case_name,
                                       std::chrono::seconds timeout, bool original);

}  // namespace zelvane::app_record
